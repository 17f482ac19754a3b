# The installer, SKF_USBKeyAPI_Korvan-<version>-setup.exe beside the DLL.
# scripts/build makes it last ("installer" target), after the 64-bit build,
# whose DLL it takes along when there is one.
find_program(KORVAN_MAKENSIS makensis REQUIRED)
set(KORVAN_INSTALLER ${CMAKE_BINARY_DIR}/SKF_USBKeyAPI_Korvan-${PROJECT_VERSION}-setup.exe)
add_custom_target(installer
  COMMAND ${CMAKE_COMMAND} -DMAKENSIS=${KORVAN_MAKENSIS} -DSCRIPT=${PROJECT_SOURCE_DIR}/installer/korvan.nsi
          -DNAMES=${PROJECT_SOURCE_DIR}/support/names.h -DVERSION=${PROJECT_VERSION}
          -DBUILD=${CMAKE_BINARY_DIR} -DBUILD64=${CMAKE_BINARY_DIR}/x64 -DOUT=${KORVAN_INSTALLER}
          -P ${PROJECT_SOURCE_DIR}/cmake/make_installer.cmake
  BYPRODUCTS ${KORVAN_INSTALLER}
  COMMENT "Installer ${KORVAN_INSTALLER}")
add_dependencies(installer SKF_USBKeyAPI_Korvan ${KORVAN_SHIPPED_PROGRAMS})
