# Release packaging: the per-user archive kelvo-time-VERSION-linux-ARCH.tar.gz
# (the installation tree with install.sh at its root; the same file is the
# self-update archive that scripts/sign-release signs) and a .deb for a system
# installation under /usr. `make dist` builds both into dist/.

set(KELVO_DIST_DIR ${CMAKE_SOURCE_DIR}/dist CACHE PATH "Where the dist target writes the release files")
set(kelvo_platform linux-${CMAKE_SYSTEM_PROCESSOR})
set(kelvo_archive ${KELVO_DIST_DIR}/kelvo-time-${KELVO_VERSION}-${kelvo_platform}.tar.gz)

# The .desktop file starts the agent through PATH (/usr/bin for the .deb);
# install.sh writes the absolute path of the per-user installation into its copy.
set(EXEC kelvo-time)
# Desktop file and icons are named after the application id: notification
# servers and software centres look the app up by that id.
configure_file(${CMAKE_SOURCE_DIR}/config/com.norrel.kelvo-time.desktop.in
               ${CMAKE_BINARY_DIR}/packaging/${KELVO_APP_ID}.desktop @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/${KELVO_APP_ID}.desktop DESTINATION share/applications)
foreach(pair "32x32;32x32" "128x128;128x128" "256x256;128x128@2x")
  list(GET pair 0 size)
  list(GET pair 1 file)
  install(FILES ${CMAKE_SOURCE_DIR}/config/icons/${file}.png
          DESTINATION share/icons/hicolor/${size}/apps RENAME ${KELVO_APP_ID}.png)
endforeach()

# Release information for the package's documents; SOURCE_DATE_EPOCH, when
# set, fixes the date for a reproducible build.
set(KELVO_MAINTAINER "${KELVO_AUTHOR} <kelvo-time@norrel.example>" CACHE STRING
    "Maintainer of the .deb: a name and an e-mail address")
string(TIMESTAMP KELVO_RELEASE_DATE "%Y-%m-%d" UTC)
string(TIMESTAMP KELVO_RELEASE_DATE_RFC2822 "%a, %d %b %Y %H:%M:%S +0000" UTC)
string(TIMESTAMP KELVO_COPYRIGHT_YEAR "%Y" UTC)
set(kelvo_pkg ${CMAKE_BINARY_DIR}/packaging)

# AppStream metadata, so software centres list the app.
configure_file(${CMAKE_SOURCE_DIR}/config/com.norrel.kelvo-time.metainfo.xml.in
               ${kelvo_pkg}/${KELVO_APP_ID}.metainfo.xml @ONLY)
install(FILES ${kelvo_pkg}/${KELVO_APP_ID}.metainfo.xml DESTINATION share/metainfo)

# Manual page, copyright and changelog, compressed as Debian's policy wants
# (gzip -9n: no name or time stamp inside).
configure_file(${CMAKE_SOURCE_DIR}/config/kelvo-time.1.in ${kelvo_pkg}/kelvo-time.1 @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/config/changelog.in ${kelvo_pkg}/changelog @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/config/copyright.in ${kelvo_pkg}/copyright @ONLY)
foreach(doc kelvo-time.1 changelog)
  add_custom_command(OUTPUT ${kelvo_pkg}/${doc}.gz
    COMMAND gzip -9nc ${kelvo_pkg}/${doc} > ${kelvo_pkg}/${doc}.gz
    DEPENDS ${kelvo_pkg}/${doc} VERBATIM)
endforeach()
add_custom_target(kelvo_release_docs ALL DEPENDS ${kelvo_pkg}/kelvo-time.1.gz ${kelvo_pkg}/changelog.gz)
install(FILES ${kelvo_pkg}/kelvo-time.1.gz DESTINATION share/man/man1)
install(FILES ${kelvo_pkg}/changelog.gz ${kelvo_pkg}/copyright DESTINATION share/doc/kelvo-time)

# A release install drops the sections Debian's own strip drops too.
install(CODE [[
  if(CMAKE_INSTALL_CONFIG_NAME STREQUAL "Release")
    execute_process(COMMAND strip --strip-unneeded --remove-section=.comment --remove-section=.note
                            "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin/kelvo-time" COMMAND_ERROR_IS_FATAL ANY)
  endif()
]])

configure_file(${CMAKE_SOURCE_DIR}/scripts/install.sh.in ${CMAKE_BINARY_DIR}/packaging/install.sh @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_PACKAGE_NAME kelvo-time)
set(CPACK_PACKAGE_VERSION ${KELVO_VERSION})
set(CPACK_PACKAGE_VENDOR ${KELVO_AUTHOR})
set(CPACK_PACKAGE_CONTACT "${KELVO_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tray agent for attendance and time tracking with Norrel ERP")
set(CPACK_PACKAGE_DESCRIPTION "Kelvo Time lives in the tray: employees sign in with their Norrel
account, punch attendance (office, remote, out), start and stop timers on
their assigned tasks and see today's tracked total. Punches and timer stops
made while the ERP cannot be reached wait on the computer and are sent once
it is back.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY kelvo-time)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_OUTPUT_FILE_PREFIX ${KELVO_DIST_DIR})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KELVO_MAINTAINER}")
# Depends with the minimum versions dpkg-shlibdeps reads from the libraries
# the agent links, so an older system cannot install a package that cannot run.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# PAC files need libproxy's JavaScript runner; KDE's proxy settings its KDE module.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring, xdg-utils, libproxy1-plugin-webkit, libproxy1-plugin-kconfig")
include(CPack)

# Archive: a stripped install into a staging tree plus install.sh and the list
# of the archive's files (install.files, which install.sh installs and nothing
# else), packed with bin/kelvo-time at the archive's root as the updater
# expects. Its desktop file and metadata pass the desktop's own checkers, or
# the target fails.
set(kelvo_stage ${CMAKE_BINARY_DIR}/packaging/stage)
add_custom_target(dist-stage
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${kelvo_stage}
  COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix ${kelvo_stage} --strip
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/packaging/install.sh ${kelvo_stage}/install.sh
  COMMAND ${CMAKE_COMMAND} -DSTAGE=${kelvo_stage} -DLIST=install.files -P ${CMAKE_SOURCE_DIR}/cmake/ArchiveFileList.cmake
  DEPENDS kelvo-time kelvo_release_docs
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  VERBATIM)
add_custom_target(dist-archive
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KELVO_DIST_DIR}
  COMMAND desktop-file-validate ${kelvo_stage}/share/applications/${KELVO_APP_ID}.desktop
  COMMAND appstreamcli validate --no-net ${kelvo_stage}/share/metainfo/${KELVO_APP_ID}.metainfo.xml
  COMMAND tar --sort=name --owner=0 --group=0 --numeric-owner -czf ${kelvo_archive} -C ${kelvo_stage} .
  COMMAND ${CMAKE_COMMAND} -E echo "dist: ${kelvo_archive}"
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  VERBATIM)
add_dependencies(dist-archive dist-stage)

# The .deb, checked by Debian's package checker: errors and warnings fail.
# `make dist` builds it in a build of its own without the self-update.
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE kelvo_deb_arch OUTPUT_STRIP_TRAILING_WHITESPACE)
set(kelvo_deb ${KELVO_DIST_DIR}/kelvo-time_${KELVO_VERSION}_${kelvo_deb_arch}.deb)
add_custom_target(dist-deb
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KELVO_DIST_DIR}
  COMMAND cpack --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake
  COMMAND lintian --fail-on error,warning ${kelvo_deb}
  COMMAND ${CMAKE_COMMAND} -E echo "dist: ${kelvo_deb}"
  DEPENDS kelvo-time kelvo_release_docs
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  VERBATIM)
