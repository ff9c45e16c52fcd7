# Fails when a file of the BACnet layers or of the simulator includes a
# project header from above its layer. The layers share one include root, so
# the compiler would accept such an include.
#   cmake -DSOURCE_DIR=<project root> -P layer_includes.cmake
set(codec_may "bacnet/codec/")
set(transport_may "bacnet/codec/" "bacnet/transport/")
# The simulator's own headers are named without a folder.
set(simulator_may "bacnet/codec/" "bacnet/transport/" "[^/]+$")
set(folders codec bacnet/codec transport bacnet/transport simulator simulator)

set(faults "")
while(folders)
  list(POP_FRONT folders layer folder)
  file(GLOB files "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
  foreach(file IN LISTS files)
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*$" "\\1" header "${line}")
      set(allowed FALSE)
      foreach(pattern IN LISTS ${layer}_may)
        if(header MATCHES "^${pattern}")
          set(allowed TRUE)
        endif()
      endforeach()
      if(NOT allowed)
        file(RELATIVE_PATH name "${SOURCE_DIR}" "${file}")
        string(APPEND faults "\n  ${name} includes \"${header}\"")
      endif()
    endforeach()
  endforeach()
endwhile()
if(faults)
  message(FATAL_ERROR "includes from above the file's layer:${faults}")
endif()
