# The settings every target of this project is built with: C++17 without
# compiler extensions and the project's warnings, per target so that a
# project embedding this one keeps its own.
option(ZELK_WARNINGS_AS_ERRORS "Turn compiler warnings into errors (CI turns this on)" OFF)
option(ZELK_HARDENING "Build with Debian's hardening flags: stack protector, _FORTIFY_SOURCE, full RELRO" ON)

# What dpkg-buildflags gives with hardening=+all (PIE is the compilers' default).
# glibc's checked functions need the optimiser, and the sanitizers replace them.
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
  set(zelk_fortify "")
else()
  set(zelk_fortify "$<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>")
endif()

function(zelk_target_settings target)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    # Nothing of its own to compile: its users need C++17 for its headers.
    target_compile_features(${target} INTERFACE cxx_std_17)
    return()
  endif()
  target_compile_features(${target} PUBLIC cxx_std_17)
  set_target_properties(${target} PROPERTIES CXX_EXTENSIONS OFF)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Waddress-of-packed-member)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # get_providers returns a C++ vector under C linkage: that is the host's contract.
    target_compile_options(${target} PRIVATE -Wno-return-type-c-linkage)
  endif()
  if(ZELK_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  # 64-bit file offsets and time_t on 32-bit targets too (no-ops on 64-bit
  # ones), so that files past 2 GiB and times past 2038 work. A plug-in
  # keeps the C library's 32-bit time_t: it runs in a host process that may
  # be built so (ZELK_HOST_PROCESS_ABI, set by zelk_add_plugin_module). Its
  # file offsets never leave it, so it takes 64-bit ones, whose entry points
  # its glibc floor (2.34) already has; the ABI check proves that no type of
  # its boundary changes between the settings.
  target_compile_definitions(${target} PRIVATE _FILE_OFFSET_BITS=64
    "$<$<NOT:$<BOOL:$<TARGET_PROPERTY:ZELK_HOST_PROCESS_ABI>>>:_TIME_BITS=64>")
  if(ZELK_HARDENING)
    target_compile_options(${target} PRIVATE -fstack-protector-strong)
    target_compile_definitions(${target} PRIVATE ${zelk_fortify})
    # Plug-ins bind every symbol at load too: hosts open them with RTLD_NOW.
    target_link_options(${target} PRIVATE "LINKER:-z,relro" "LINKER:-z,now")
  endif()
endfunction()

# A library of this project: TARGET of TYPE from the sources that follow,
# linked by others by its namespaced ALIAS, with the settings above.
function(zelk_add_library target alias type)
  add_library(${target} ${type} ${ARGN})
  add_library(${alias} ALIAS ${target})
  zelk_target_settings(${target})
  set_property(GLOBAL APPEND PROPERTY ZELK_LIBRARIES ${target})
endfunction()

# The project's libraries are added bottom up, so one that links a library
# added after it links a layer above its own. The include check finds such
# a link only once a header of it is used; this finds it at configure time.
function(zelk_check_layer_links)
  get_property(libraries GLOBAL PROPERTY ZELK_LIBRARIES)
  set(faults "")
  foreach(library IN LISTS libraries)
    list(FIND libraries ${library} own)
    get_target_property(links ${library} LINK_LIBRARIES)
    get_target_property(interface ${library} INTERFACE_LINK_LIBRARIES)
    set(linked "")
    foreach(link IN LISTS links interface)
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
      list(APPEND linked "${link}")
    endforeach()
    list(REMOVE_DUPLICATES linked)
    foreach(link IN LISTS linked)
      if(NOT TARGET "${link}")
        continue()
      endif()
      get_target_property(aliased ${link} ALIASED_TARGET)
      if(aliased)
        set(link ${aliased})
      endif()
      list(FIND libraries ${link} other)
      if(other GREATER own)
        string(APPEND faults "\n  ${library} links ${link}")
      endif()
    endforeach()
  endforeach()
  if(faults)
    message(FATAL_ERROR "a library links one added after it, a layer above its own:${faults}")
  endif()
endfunction()
