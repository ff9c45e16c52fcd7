# Debian packages of the three install components (cpack -G DEB in the build
# directory; tools/build_packages.sh does it for amd64 and armhf).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zelk-loop-t-b)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_CONTACT "zelk_loop_t_b maintainers <maintainers@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Loop device plug-in for a monitoring host, over BACnet/IP")
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL plugin host debug)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# loophost finds its runtime through its RUNPATH, inside the package.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${CMAKE_INSTALL_PREFIX}/${ZELK_HOST_LIBRARY_DIR}")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)

# The packages' architecture; the installed-tree test expects it too.
if(NOT CMAKE_CROSSCOMPILING)
  execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE zelk_architecture
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^arm" AND CMAKE_LIBRARY_ARCHITECTURE STREQUAL "arm-linux-gnueabihf")
  set(zelk_architecture armhf)
else()
  message(FATAL_ERROR "no Debian architecture known for ${CMAKE_SYSTEM_PROCESSOR}")
endif()
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${zelk_architecture})
set(ZELK_DEB_ARCHITECTURE ${zelk_architecture} CACHE INTERNAL "the Debian architecture of this build")

set(CPACK_DEBIAN_PLUGIN_PACKAGE_NAME zelk-loop-t-b)
set(CPACK_DEBIAN_PLUGIN_DESCRIPTION
    "Loop device plug-in zelk_loop_t_b.so\nThe device-driver plug-in alone, for a controller's monitoring host.")
set(CPACK_DEBIAN_HOST_PACKAGE_NAME loophost)
set(CPACK_DEBIAN_HOST_DESCRIPTION
    "Desk host for the loop device plug-in\nloophost, its host runtime, the simulated field device bacnet_sim,\na systemd unit and an example configuration.")
# The demo and the examples run the plug-in.
set(CPACK_DEBIAN_HOST_PACKAGE_DEPENDS "zelk-loop-t-b (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEBUG_PACKAGE_NAME zelk-loop-t-b-dbg)
set(CPACK_DEBIAN_DEBUG_DESCRIPTION
    "Debug info of the loop device plug-in and loophost\nSplit off the installed binaries; gdb finds it through their .gnu_debuglink.")
set(CPACK_DEBIAN_DEBUG_PACKAGE_SECTION debug)
set(CPACK_DEBIAN_DEBUG_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_DEBUG_PACKAGE_DEPENDS "zelk-loop-t-b (= ${PROJECT_VERSION})")

include(CPack)
