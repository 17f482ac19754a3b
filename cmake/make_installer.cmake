# Runs makensis on installer/korvan.nsi (cmake -P). The registry names come
# from support/names.h, their one home; the 64-bit DLL goes in when the
# 64-bit build has made it.
#   -DMAKENSIS= -DSCRIPT= -DNAMES= -DVERSION= -DBUILD= -DBUILD64= -DOUT=
file(STRINGS ${NAMES} _lines REGEX "^#define [A-Z_]+ \".*\"$")
set(_defs "")
foreach(_l ${_lines})
  if(_l MATCHES "^#define ([A-Z_]+) \"(.*)\"$")
    set(_name ${CMAKE_MATCH_1})
    string(REPLACE "\\\\" "\\" _value "${CMAKE_MATCH_2}")
    list(APPEND _defs "-D${_name}=${_value}")
  endif()
endforeach()
if(BUILD64 AND EXISTS ${BUILD64}/SKF_USBKeyAPI_Korvan.dll)
  list(APPEND _defs "-DBUILD64=${BUILD64}")
endif()
# The installer of another version made here before goes: one installer
# beside the build, the current one.
get_filename_component(_dir ${OUT} DIRECTORY)
file(GLOB _old ${_dir}/SKF_USBKeyAPI_Korvan-*-setup.exe)
list(REMOVE_ITEM _old ${OUT})
if(_old)
  file(REMOVE ${_old})
endif()
execute_process(
  COMMAND ${MAKENSIS} -V2 -NOCD "-DVERSION=${VERSION}" "-DBUILD=${BUILD}" "-DOUTFILE=${OUT}" ${_defs} ${SCRIPT}
  RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "makensis failed")
endif()
