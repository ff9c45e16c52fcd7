# Builds a plug-in, a MODULE named NAME.so that a host opens with dlopen:
#   zelk_add_plugin_module(NAME name [SOURCES file...] [OBJECTS target...]
#                          [LIBS library...] [VERSION_SCRIPT file] [SONAME name]
#                          [DEFAULT_VISIBILITY])
# It gets the project's settings and hidden visibility, so only what the code
# marks for export leaves the file; a VERSION_SCRIPT then names what may be
# global. The object libraries in OBJECTS are compiled for the plug-in and
# take its visibility and position-independent code. DEFAULT_VISIBILITY is
# for the deliberately faulty plug-ins that must export more than they mark.
function(zelk_add_plugin_module)
  cmake_parse_arguments(PARSE_ARGV 0 arg "DEFAULT_VISIBILITY" "NAME;VERSION_SCRIPT;SONAME"
                        "SOURCES;OBJECTS;LIBS")
  if(NOT arg_NAME OR arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "zelk_add_plugin_module: NAME is required; unknown: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  set(object_libraries)
  set(objects)
  foreach(library IN LISTS arg_OBJECTS)
    get_target_property(aliased ${library} ALIASED_TARGET)
    if(aliased)
      set(library ${aliased})
    endif()
    list(APPEND object_libraries ${library})
    list(APPEND objects $<TARGET_OBJECTS:${library}>)
  endforeach()

  add_library(${arg_NAME} MODULE ${arg_SOURCES} ${objects})
  zelk_target_settings(${arg_NAME})
  set_target_properties(${arg_NAME} PROPERTIES PREFIX "" SUFFIX ".so")
  set_target_properties(${arg_NAME} ${object_libraries} PROPERTIES POSITION_INDEPENDENT_CODE ON
                        ZELK_HOST_PROCESS_ABI ON)
  if(NOT arg_DEFAULT_VISIBILITY)
    set_target_properties(${arg_NAME} ${object_libraries} PROPERTIES
      CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  endif()
  # On 32-bit ARM the stack protector's canary, __stack_chk_guard, lives in
  # the loader: a protected plug-in would name ld-linux-armhf.so.3 as NEEDED,
  # which the host contract does not allow.
  if(ZELK_HARDENING AND CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
    foreach(compiled IN LISTS arg_NAME object_libraries)
      target_compile_options(${compiled} PRIVATE -fno-stack-protector)
    endforeach()
  endif()
  target_link_libraries(${arg_NAME} PRIVATE ${arg_LIBS})
  if(arg_VERSION_SCRIPT)
    get_filename_component(script "${arg_VERSION_SCRIPT}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    target_link_options(${arg_NAME} PRIVATE "LINKER:--version-script=${script}")
    set_property(TARGET ${arg_NAME} APPEND PROPERTY LINK_DEPENDS "${script}")
  endif()
  if(arg_SONAME)
    target_link_options(${arg_NAME} PRIVATE "LINKER:-soname,${arg_SONAME}")
  endif()
endfunction()
