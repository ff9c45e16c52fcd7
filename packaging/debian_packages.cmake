# Debian packages of the three install components (cpack -G DEB in the build
# directory; tools/build_packages.sh does it for amd64 and armhf).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zelk-loop-t-b)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
# Native packages: the project packages itself, so no Debian revision, and
# the changelog is changelog.gz (Debian policy 12.7).
set(zelk_deb_version "${PROJECT_VERSION}")
# The project's list, not a person: a site that builds its own packages sets its own.
set(ZELK_PACKAGE_MAINTAINER "zelk_loop_t_b maintainers <zelk-loop-t-b@lists.example.org>"
    CACHE STRING "the Maintainer field of the Debian packages")
set(CPACK_PACKAGE_CONTACT "${ZELK_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL plugin host debug)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# loophost finds its runtime through its RUNPATH, inside the package.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS "${CMAKE_INSTALL_PREFIX}/${ZELK_HOST_LIBRARY_DIR}")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# The changelog's newest entry is the version the packages get.
file(STRINGS debian/changelog zelk_changelog_head LIMIT_COUNT 1)
if(NOT zelk_changelog_head MATCHES "^zelk-loop-t-b \\(${zelk_deb_version}\\) ")
  message(FATAL_ERROR "packaging/debian/changelog begins '${zelk_changelog_head}', "
                      "not an entry for version ${zelk_deb_version}")
endif()
set(zelk_changelog "${CMAKE_CURRENT_BINARY_DIR}/changelog.gz")
add_custom_command(OUTPUT "${zelk_changelog}"
  COMMAND gzip -9nc "${CMAKE_CURRENT_SOURCE_DIR}/debian/changelog" > "${zelk_changelog}"
  DEPENDS debian/changelog VERBATIM)
add_custom_target(debian_changelog ALL DEPENDS "${zelk_changelog}")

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
    "loop device plug-in for a monitoring host, over BACnet/IP
The device-driver plug-in zelk_loop_t_b.so alone, what a controller's
monitoring host loads: each loop device polls seven analog inputs of a
BACnet/IP field device every 5 s, and hands the host live reports, history
and alarms.")
set(CPACK_DEBIAN_HOST_PACKAGE_NAME loophost)
set(CPACK_DEBIAN_HOST_DESCRIPTION
    "desk host and service for the loop device plug-in
loophost loads device-driver plug-ins and runs their devices against BACnet/IP
field devices, keeping history in SQLite or PostgreSQL; with its host
runtime, the simulated field device bacnet_sim, a hardened systemd service
(disabled until /etc/loophost/loop.json exists and it is enabled) and an
example configuration.")
# The demo and the examples run the plug-in; the maintainer scripts make the
# service's user; the unit reloads with /bin/kill.
set(CPACK_DEBIAN_HOST_PACKAGE_DEPENDS "zelk-loop-t-b (= ${zelk_deb_version}), adduser, procps")
set(CPACK_DEBIAN_HOST_PACKAGE_CONTROL_EXTRA
    "${CMAKE_CURRENT_SOURCE_DIR}/debian/postinst;${CMAKE_CURRENT_SOURCE_DIR}/debian/prerm;${CMAKE_CURRENT_SOURCE_DIR}/debian/postrm")
# A file under /etc is the administrator's to change (Debian policy 10.7.2).
if(IS_ABSOLUTE "${ZELK_LOGROTATE_DIR}")
  file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/conffiles" "${ZELK_LOGROTATE_DIR}/loophost\n")
  list(APPEND CPACK_DEBIAN_HOST_PACKAGE_CONTROL_EXTRA "${CMAKE_CURRENT_BINARY_DIR}/conffiles")
endif()
set(CPACK_DEBIAN_DEBUG_PACKAGE_NAME zelk-loop-t-b-dbg)
set(CPACK_DEBIAN_DEBUG_DESCRIPTION
    "debug info of the loop device plug-in and loophost
The debug info split off the installed zelk_loop_t_b.so, loophost, its
host runtime, its PostgreSQL module and bacnet_sim; gdb finds it through
their .gnu_debuglink.")
set(CPACK_DEBIAN_DEBUG_PACKAGE_SECTION debug)
set(CPACK_DEBIAN_DEBUG_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_DEBUG_PACKAGE_DEPENDS
    "zelk-loop-t-b (= ${zelk_deb_version}), loophost (= ${zelk_deb_version})")

# Every package carries its copyright and changelog (Debian policy 12.5, 12.7).
foreach(component IN LISTS CPACK_COMPONENTS_ALL)
  string(TOUPPER ${component} upper)
  install(FILES debian/copyright "${zelk_changelog}"
          DESTINATION "${CMAKE_INSTALL_DATADIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME}"
          COMPONENT ${component})
endforeach()

include(CPack)
