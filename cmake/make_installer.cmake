# Runs makensis on installer/korvan.nsi (cmake -P). The registry names come
# from support/names.h, their one home, and the companion's from
# companion/companion.h beside it; the module list's limits from
# discovery/module_list_split.h. The 64-bit DLL goes in when the 64-bit
# build has made it.
#   -DMAKENSIS= -DSCRIPT= -DNAMES= -DVERSION= -DBUILD= -DBUILD64= -DOUT=
include(${CMAKE_CURRENT_LIST_DIR}/header_defines.cmake)
korvan_header_defines(_defs ${NAMES})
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
