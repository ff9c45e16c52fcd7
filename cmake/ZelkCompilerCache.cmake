# A compiler cache, when one is installed: rebuilding a preset from a warm
# cache costs a fraction of a build. Never required; a launcher given by the
# caller (-DCMAKE_CXX_COMPILER_LAUNCHER=...) wins, and ZELK_CCACHE=OFF (or
# CCACHE_DISABLE=1 in the environment) builds without it.
option(ZELK_CCACHE "Compile through ccache when it is installed" ON)
if(ZELK_CCACHE AND NOT CMAKE_CXX_COMPILER_LAUNCHER)
  find_program(ZELK_CCACHE_PROGRAM ccache)
  if(ZELK_CCACHE_PROGRAM)
    set(CMAKE_CXX_COMPILER_LAUNCHER "${ZELK_CCACHE_PROGRAM}")
  endif()
endif()
