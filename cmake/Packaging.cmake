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

configure_file(${CMAKE_SOURCE_DIR}/scripts/install.sh.in ${CMAKE_BINARY_DIR}/packaging/install.sh @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_PACKAGE_NAME kelvo-time)
set(CPACK_PACKAGE_VERSION ${KELVO_VERSION})
set(CPACK_PACKAGE_VENDOR ${KELVO_AUTHOR})
set(CPACK_PACKAGE_CONTACT "${KELVO_AUTHOR}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Kelvo Time desktop agent")
set(CPACK_PACKAGE_INSTALL_DIRECTORY kelvo-time)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_OUTPUT_FILE_PREFIX ${KELVO_DIST_DIR})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KELVO_AUTHOR}")
# The shared libraries the agent links, by their Debian package names.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libgtk-3-0, libwebkit2gtk-4.1-0, libjavascriptcoregtk-4.1-0, libayatana-appindicator3-1, libsecret-1-0, \
libnotify4, libgdk-pixbuf-2.0-0, libx11-6, libxss1, libglib2.0-0, libsqlite3-0, libcurl4, libbrotli1, libsodium23, \
libarchive13, libstdc++6 (>= 12), libgcc-s1, libc6")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring, xdg-utils")
include(CPack)

# Archive: a stripped install into a staging tree plus install.sh, packed with
# bin/kelvo-time at the archive's root as the updater expects.
set(kelvo_stage ${CMAKE_BINARY_DIR}/packaging/stage)
add_custom_target(dist
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${kelvo_stage}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${KELVO_DIST_DIR}
  COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix ${kelvo_stage} --strip
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_BINARY_DIR}/packaging/install.sh ${kelvo_stage}/install.sh
  COMMAND tar --sort=name --owner=0 --group=0 --numeric-owner -czf ${kelvo_archive} -C ${kelvo_stage} .
  COMMAND cpack --config ${CMAKE_BINARY_DIR}/CPackConfig.cmake
  COMMAND ${CMAKE_COMMAND} -E echo "dist: ${kelvo_archive}"
  DEPENDS kelvo-time
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
  VERBATIM)
