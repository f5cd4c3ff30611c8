# cmake -DSTAGE=DIR -DLIST=NAME -P ArchiveFileList.cmake
# Writes DIR/NAME: the archive's own files, one path (relative to DIR) a line,
# sorted, the list itself among them. install.sh installs exactly these, so
# whatever else lies beside the unpacked archive stays where it is.
file(GLOB_RECURSE entries RELATIVE ${STAGE} LIST_DIRECTORIES false ${STAGE}/*)
list(REMOVE_ITEM entries ${LIST})
list(APPEND entries ${LIST})
list(SORT entries)
set(text "")
foreach(entry IN LISTS entries)
  if(IS_SYMLINK ${STAGE}/${entry} OR entry MATCHES "\n")
    message(FATAL_ERROR "${STAGE}/${entry}: the archive holds regular files with one-line names only")
  endif()
  string(APPEND text "${entry}\n")
endforeach()
file(WRITE ${STAGE}/${LIST} "${text}")
