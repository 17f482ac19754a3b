# Runs wixl on installer/korvan.wxs for one architecture (cmake -P). The
# registry names come from support/names.h, as for the NSIS installer.
#   -DWIXL= -DMSIBUILD= -DMSIDUMP= -DSCRIPT= -DNAMES= -DVERSION= -DARCH=x64|x86 -DBUILD= -DBUILD64=
#   -DACTIONS= -DOUT=
include(${CMAKE_CURRENT_LIST_DIR}/header_defines.cmake)
korvan_header_defines(_names ${NAMES})
set(_defs "")
foreach(_d ${_names})
  string(REGEX REPLACE "^-D" "" _d "${_d}")
  list(APPEND _defs -D "${_d}")
endforeach()
# A package of another version made here before goes.
get_filename_component(_dir ${OUT} DIRECTORY)
file(GLOB _old ${_dir}/KorvanSKF-*-${ARCH}.msi)
list(REMOVE_ITEM _old ${OUT})
if(_old)
  file(REMOVE ${_old})
endif()
# wixl takes the files by paths relative to where it runs: the 32-bit build.
file(RELATIVE_PATH _build64 ${BUILD} ${BUILD64})
file(RELATIVE_PATH _actions ${BUILD} ${ACTIONS})
execute_process(
  COMMAND ${WIXL} -a ${ARCH} -D Arch=${ARCH} -D Version=${VERSION} -D Build=. -D Build64=${_build64}
          -D Actions=${_actions} ${_defs} -o ${OUT} ${SCRIPT}
  WORKING_DIRECTORY ${BUILD}
  RESULT_VARIABLE _rc)
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "wixl failed")
endif()
# wixl leaves out IncludeMaximum: set, the same version installed again
# (each build has a product code of its own) replaces the one installed,
# and one copy stays. The Upgrade table is taken out, changed, put back.
set(_tables ${OUT}.tables)
file(REMOVE_RECURSE ${_tables})
file(MAKE_DIRECTORY ${_tables})
execute_process(COMMAND ${MSIDUMP} -d ${_tables} ${OUT} OUTPUT_QUIET RESULT_VARIABLE _rc)
if(_rc EQUAL 0)
  file(READ ${_tables}/Upgrade.idt _upgrade)
  string(REPLACE "\t256\t\tOLDERFOUND" "\t768\t\tOLDERFOUND" _upgrade "${_upgrade}")
  file(WRITE ${_tables}/Upgrade.idt "${_upgrade}")
  execute_process(COMMAND ${MSIBUILD} ${OUT} -i ${_tables}/Upgrade.idt RESULT_VARIABLE _rc)
endif()
file(REMOVE_RECURSE ${_tables})
if(NOT _rc EQUAL 0)
  message(FATAL_ERROR "the Upgrade table could not be changed")
endif()
