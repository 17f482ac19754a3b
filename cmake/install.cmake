# cmake --install BUILD --prefix DIR lays out what a deployer and an
# application developer get: bin/ (the DLL, the companion, the tools),
# include/ (the header), lib/ (the import libraries) and lib/cmake/KorvanSKF
# (the CMake package).
include(CMakePackageConfigHelpers)

# The programs that ship beside the DLL.
set(KORVAN_SHIPPED_PROGRAMS korvan-companion korvan-cli korvan-config)

install(TARGETS SKF_USBKeyAPI_Korvan ${KORVAN_SHIPPED_PROGRAMS} RUNTIME DESTINATION bin)
install(FILES ${KORVAN_HEADER} DESTINATION include)
install(FILES ${KORVAN_IMPLIB_MINGW} ${KORVAN_IMPLIB_MSVC} DESTINATION lib)

set(_pkg ${CMAKE_BINARY_DIR}/sdk/cmake)
configure_file(${PROJECT_SOURCE_DIR}/cmake/KorvanSKFConfig.cmake.in ${_pkg}/KorvanSKFConfig.cmake @ONLY)
write_basic_package_version_file(${_pkg}/KorvanSKFConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${_pkg}/KorvanSKFConfig.cmake ${_pkg}/KorvanSKFConfigVersion.cmake
  DESTINATION lib/cmake/KorvanSKF)
