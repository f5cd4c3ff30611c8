# Compiler caching for every build of the project (test, sanitizer, fuzz,
# release): a clean clone rebuilds from the cache in minutes. Paths are hashed
# relative to the checkout, so clones in other folders share the cache.
# Include before project() so the launcher applies to every language.
find_program(KELVO_CCACHE ccache)
if(KELVO_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  get_filename_component(_kelvo_ccache_base ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
  set(_kelvo_ccache ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${_kelvo_ccache_base} CCACHE_NOHASHDIR=1 ${KELVO_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${_kelvo_ccache} CACHE STRING "")
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_kelvo_ccache} CACHE STRING "")
endif()
