# The shared names of the C headers, as "-DNAME=value" for the installers'
# tools: every `#define NAME "text"` (also L"text"), its C escapes undone,
# and every `#define NAME number`, of support/names.h, companion/companion.h
# and discovery/module_list_split.h (found from NAMES, support/names.h).
function(korvan_header_defines out names)
  get_filename_component(_src ${names} DIRECTORY)
  get_filename_component(_src ${_src} DIRECTORY)
  set(_defs "")
  foreach(_h ${names} ${_src}/companion/companion.h ${_src}/discovery/module_list_split.h)
    file(STRINGS ${_h} _lines REGEX "^#define [A-Z_0-9]+ ")
    foreach(_l ${_lines})
      if(_l MATCHES "^#define ([A-Z_0-9]+) L?\"(.*)\"$")
        string(REPLACE "\\\\" "\\" _value "${CMAKE_MATCH_2}")
        list(APPEND _defs "-D${CMAKE_MATCH_1}=${_value}")
      elseif(_l MATCHES "^#define ([A-Z_0-9]+) ([0-9]+)( .*)?$")
        list(APPEND _defs "-D${CMAKE_MATCH_1}=${CMAKE_MATCH_2}")
      endif()
    endforeach()
  endforeach()
  set(${out} ${_defs} PARENT_SCOPE)
endfunction()
