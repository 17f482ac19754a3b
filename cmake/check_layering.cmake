# The DLL's folders in layers, from the top: a file includes only from its
# own folder and the folders below it, so the code reads from the exports
# down; and every export is defined in exports/. The platform layer is one
# layer: its interface platform/platform.h, and one folder per platform
# below it (platform/posix/, platform/win32/) that only its own files and
# the other files of that folder include. A layer whose code differs by
# platform keeps the Linux counterparts of its Windows-only files in a
# folder of its own (discovery/posix/, pin/posix/), part of that layer. Run as `cmake -DSOURCE_DIR=... -P check_layering.cmake`; every
# include that goes up or sideways is named, and the run fails.
set(_layers exports discovery pin dispatch platform support include)

set(_bad 0)
foreach(folder IN LISTS _layers)
  list(FIND _layers ${folder} rank)
  file(GLOB _files ${SOURCE_DIR}/${folder}/*.cpp ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.rc
       ${SOURCE_DIR}/${folder}/posix/*.cpp ${SOURCE_DIR}/${folder}/posix/*.h)
  if(folder STREQUAL "platform")
    file(GLOB _files ${SOURCE_DIR}/platform/*.h ${SOURCE_DIR}/platform/*/*.cpp ${SOURCE_DIR}/platform/*/*.h)
  endif()
  foreach(file IN LISTS _files)
    file(STRINGS ${file} _includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS _includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" target "${line}")
      # "x.h" is the file's own folder; "dir/x.h" is from the repository root.
      string(FIND "${target}" "/" slash)
      if(slash EQUAL -1)
        continue()
      endif()
      string(SUBSTRING "${target}" 0 ${slash} to)
      # A platform's own folder: only from within that folder.
      if(target MATCHES "^platform/([^/]+)/")
        file(RELATIVE_PATH rel ${SOURCE_DIR} ${file})
        if(NOT rel MATCHES "^platform/${CMAKE_MATCH_1}/")
          message("${rel}: includes \"${target}\", which is another platform's own")
          math(EXPR _bad "${_bad} + 1")
        endif()
      endif()
      list(FIND _layers ${to} to_rank)
      if(to_rank EQUAL -1 OR to_rank LESS rank)
        file(RELATIVE_PATH rel ${SOURCE_DIR} ${file})
        message("${rel}: includes \"${target}\", which is not below ${folder}/")
        math(EXPR _bad "${_bad} + 1")
      endif()
    endforeach()
    if(NOT folder STREQUAL "exports")
      file(STRINGS ${file} _exports REGEX "^SKF_EXPORT ")
      if(_exports)
        file(RELATIVE_PATH rel ${SOURCE_DIR} ${file})
        message("${rel}: defines an export outside exports/")
        math(EXPR _bad "${_bad} + 1")
      endif()
    endif()
  endforeach()
endforeach()
if(_bad GREATER 0)
  message(FATAL_ERROR "${_bad} place(s) against the layers: ${_layers}")
endif()
message("includes follow the layers: ${_layers}")
