# The native build has no resource compiler: this turns the STRINGTABLE of quenmarl.rc (with the
# ids of resource.h) into C++ initialisers, so LoadStringResource gives the same texts in both builds.
#   quenmarl_generate_string_table(<output .inc>)
# The file is written at configure time and again whenever either input changes.

function(quenmarl_generate_string_table output)
  set(rc ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/quenmarl.rc)
  set(header ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/resource.h)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${rc} ${header})

  file(READ ${header} header_text)
  string(REGEX MATCHALL "#define[ \t]+IDS_[A-Z0-9_]+[ \t]+[0-9]+" defines "${header_text}")
  foreach(define IN LISTS defines)
    string(REGEX REPLACE "#define[ \t]+(IDS_[A-Z0-9_]+)[ \t]+([0-9]+)" "\\1;\\2" pair "${define}")
    list(GET pair 0 name)
    list(GET pair 1 value)
    set(id_${name} ${value})
  endforeach()

  file(READ ${rc} rc_text)
  string(FIND "${rc_text}" "\nSTRINGTABLE" start)
  if(start EQUAL -1)
    message(FATAL_ERROR "quenmarl.rc has no STRINGTABLE")
  endif()
  string(SUBSTRING "${rc_text}" ${start} -1 table)
  string(FIND "${table}" "\nEND" stop)
  string(SUBSTRING "${table}" 0 ${stop} table)
  # A ';' inside a text would split the CMake list below.
  if(table MATCHES ";")
    message(FATAL_ERROR "string-table.cmake cannot carry ';' in a text of quenmarl.rc")
  endif()
  string(REPLACE "\n" ";" lines "${table}")

  set(out "// Generated from res/quenmarl.rc by res/string-table.cmake. Do not edit.\n")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[ \t]*(IDS_[A-Z0-9_]+)[ \t]+\"(.*)\"[ \t]*$")
      set(name ${CMAKE_MATCH_1})
      set(text "${CMAKE_MATCH_2}")
      if(NOT DEFINED id_${name})
        message(FATAL_ERROR "${name} is used in quenmarl.rc but not defined in resource.h")
      endif()
      # Resource scripts write a quote as two quotes; C++ as backslash-quote. Other escapes agree.
      string(REPLACE "\"\"" "\\\"" text "${text}")
      string(APPEND out "{${id_${name}}, L\"${text}\"},\n")
    endif()
  endforeach()
  file(CONFIGURE OUTPUT ${output} CONTENT "${out}" @ONLY)
endfunction()
