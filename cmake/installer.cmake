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

# The Windows Installer packages, KorvanSKF-<version>-x64.msi (both DLLs)
# and KorvanSKF-<version>-x86.msi, from installer/korvan.wxs; their custom
# actions are a 32-bit DLL of this build ("msi-packages" target, made by scripts/build
# after the 64-bit build, like the installer).
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  find_program(KORVAN_WIXL wixl REQUIRED)
  find_program(KORVAN_MSIBUILD msibuild REQUIRED)
  find_program(KORVAN_MSIDUMP msidump REQUIRED)
  add_library(korvan-msi-actions SHARED ${PROJECT_SOURCE_DIR}/installer/msi_actions.cpp
              ${PROJECT_SOURCE_DIR}/installer/setting_check.cpp ${PROJECT_SOURCE_DIR}/tools/korvan-cli/pe_machine.cpp
              ${PROJECT_SOURCE_DIR}/tools/korvan-cli/messages.cpp)
  set_target_properties(korvan-msi-actions PROPERTIES PREFIX "")
  target_link_libraries(korvan-msi-actions PRIVATE korvan_core msi advapi32 user32)
  target_link_options(korvan-msi-actions PRIVATE -Wl,--kill-at)
  set(_cmds "")
  foreach(_arch x64 x86)
    set(_msi ${CMAKE_BINARY_DIR}/KorvanSKF-${PROJECT_VERSION}-${_arch}.msi)
    list(APPEND _cmds COMMAND ${CMAKE_COMMAND} -DWIXL=${KORVAN_WIXL} -DMSIBUILD=${KORVAN_MSIBUILD} -DMSIDUMP=${KORVAN_MSIDUMP}
              -DSCRIPT=${PROJECT_SOURCE_DIR}/installer/korvan.wxs
              -DNAMES=${PROJECT_SOURCE_DIR}/support/names.h -DVERSION=${PROJECT_VERSION} -DARCH=${_arch}
              -DBUILD=${CMAKE_BINARY_DIR} -DBUILD64=${CMAKE_BINARY_DIR}/x64
              -DACTIONS=$<TARGET_FILE:korvan-msi-actions> -DOUT=${_msi}
              -P ${PROJECT_SOURCE_DIR}/cmake/make_msi.cmake)
  endforeach()
  add_custom_target(msi-packages ${_cmds} COMMENT "Windows Installer packages KorvanSKF-${PROJECT_VERSION}-x64.msi, -x86.msi")
  add_dependencies(msi-packages korvan-msi-actions SKF_USBKeyAPI_Korvan ${KORVAN_SHIPPED_PROGRAMS})
endif()
