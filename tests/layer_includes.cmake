# Fails when a file of a layer includes a project header from above its
# layer. The layers share one include root (the project's), so the compiler
# would accept such an include; the libraries' links follow the same table.
#   cmake -DSOURCE_DIR=<tree> -DGROUP=bacnet|host -P layer_includes.cmake
# Each layer's folder (its files, not its sub-folders) and the includes it may
# have, as patterns of the quoted name.

# Headers of lower, non-host libraries, named without a folder.
set(bare "[^/]+$")

set(bacnet_layers bacnet/codec bacnet/transport bacnet/client bacnet/host_adapter simulator)
# The codec stays pure: of the project-level libraries it takes only the
# UTF-8 check, which makes no system call either.
set("may_bacnet/codec" "bacnet/codec/" "utf8_check\\.h$")
set("may_bacnet/transport" "bacnet/codec/" "bacnet/transport/")
set("may_bacnet/client" "bacnet/codec/" "bacnet/transport/" "bacnet/client/")
# The host runtime's headers (host_services.h and the rest) are named
# without a folder.
set("may_bacnet/host_adapter" "bacnet/codec/" "bacnet/transport/" "bacnet/client/" "bacnet/host_adapter/"
    "${bare}")
# The simulator's own headers are named without a folder.
set(may_simulator "bacnet/codec/" "bacnet/transport/" "${bare}")

# The host program, bottom up.
set(host_layers log text record modules config health history/summaries history history/sqlite history/postgres
    history/open plugins output commission binding mqtt process run report cli query trial commands loophost)
foreach(layer IN LISTS host_layers)
  set(host_${layer} "host_program/${layer}/[^/]+$")
endforeach()
set(may_log ${host_log})
set(may_text ${host_text})
set(may_record ${host_record} ${host_text})
set(may_modules ${host_modules})
set(may_config ${host_config} ${host_modules} "bacnet/")
set(may_health ${host_health} ${host_record} ${host_text} "bacnet/")
set(may_history/summaries ${host_history/summaries} ${host_record} ${host_text})
set(may_history ${host_history} ${host_history/summaries} ${host_health} ${host_record} ${host_text})
set(may_history/sqlite ${host_history/sqlite} ${host_history} ${host_history/summaries} ${host_record} ${host_text})
set(may_history/postgres ${host_history/postgres} ${host_history} ${host_history/summaries} ${host_record}
    ${host_modules} ${host_text})
set(may_history/open ${host_history/open} ${host_history/sqlite} ${host_history/postgres} ${host_history}
    ${host_modules})
set(may_plugins ${host_plugins} ${host_config})
set(may_output ${host_output} ${host_record} ${host_text})
set(may_mqtt ${host_mqtt} ${host_output} ${host_history} ${host_health} ${host_record} ${host_config} ${host_text}
    "bacnet/")
# Binding reads the names and units as the commissioning reads them, and
# hands them to the records' labels.
set(may_binding ${host_binding} ${host_commission} ${host_history} ${host_record} ${host_config} ${host_text}
    "bacnet/")
set(may_process ${host_process})
# The run layer reaches history through the writer and the store it opens,
# never a store's own files.
set(may_run ${host_run} ${host_process} ${host_binding} ${host_commission} ${host_mqtt} ${host_output} ${host_plugins} ${host_history/open} ${host_history} ${host_health}
    ${host_record} ${host_config} ${host_text} "bacnet/")
# The report reads history through the reader's interface only, and shows
# units by the codec's table of their symbols.
set(may_report ${host_report} ${host_history} ${host_history/summaries} ${host_record} ${host_text}
    "bacnet/codec/")
set(may_cli ${host_cli})
set(may_query ${host_query} ${host_cli} ${host_output} ${host_history/open} ${host_history}
    ${host_history/summaries} ${host_record} ${host_text})
set(may_commission ${host_commission} ${host_config} ${host_text} "bacnet/")
set(may_trial ${host_trial} ${host_run} ${host_process} ${host_plugins} ${host_config})
set(may_commands "host_program/" "bacnet/")
set(may_loophost ${host_loophost} ${host_commands} ${host_cli} ${host_plugins} ${host_process})

if(GROUP STREQUAL "bacnet")
  set(layers ${bacnet_layers})
  set(root "")
elseif(GROUP STREQUAL "host")
  set(layers ${host_layers})
  set(root "host_program/")
  # Lower libraries' headers, named without a folder, serve every host layer,
  # and every host layer tells through the logger.
  foreach(layer IN LISTS layers)
    list(APPEND "may_${layer}" "${bare}" ${host_log})
  endforeach()
else()
  message(FATAL_ERROR "GROUP must be bacnet or host")
endif()

set(faults "")
foreach(layer IN LISTS layers)
  set(folder "${root}${layer}")
  file(GLOB files "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
  foreach(file IN LISTS files)
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*$" "\\1" header "${line}")
      set(allowed FALSE)
      foreach(pattern IN LISTS "may_${layer}")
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
endforeach()
if(faults)
  message(FATAL_ERROR "includes from above the file's layer:${faults}")
endif()
