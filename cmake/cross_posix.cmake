# The Linux build for another processor (cmake/linux-aarch64.cmake, into
# build/linux-aarch64): the binaries as shipped, hardened and without
# sanitizers, their Debian packages for that architecture, and what the
# build machine's suite runs of it (tests/CMakeLists.txt): the router's
# test build with two copies of the test vendor, and a small test program
# that loads them under the emulator. The public header's static checks are
# compiled for that processor too.
include(${CMAKE_SOURCE_DIR}/cmake/package_posix.cmake)

korvan_add_test_router()
add_executable(router_cross_test ${CMAKE_SOURCE_DIR}/tests/native/cross/router_cross_test.cpp)
target_include_directories(router_cross_test PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/include)
target_compile_definitions(router_cross_test PRIVATE KORVAN_BINARY_DIR="${CMAKE_BINARY_DIR}"
                                             KORVAN_TEST_ROOT="${KORVAN_TEST_ROOT}")
target_link_libraries(router_cross_test ${CMAKE_DL_LIBS})
# The test vendor's build makes the two makers' copies, libvendor_a.so and
# libvendor_b.so.
add_dependencies(router_cross_test skf_korvan_test test_vendor)

# The widths, handle size and structure layouts that the public header
# promises, as this processor's compilers see them, in C++ and in C99.
add_library(korvan_header_abi OBJECT ${CMAKE_SOURCE_DIR}/tests/native/skf_header_test.cpp)
target_include_directories(korvan_header_abi PRIVATE ${CMAKE_SOURCE_DIR})
add_library(korvan_header_abi_c OBJECT ${CMAKE_SOURCE_DIR}/tests/native/skf_header_c.c)
target_include_directories(korvan_header_abi_c PRIVATE ${CMAKE_SOURCE_DIR}/include)
target_compile_options(korvan_header_abi_c PRIVATE -std=c99 -pedantic-errors -Werror)

# Runs a program of this build on the build machine, under the emulator of
# the toolchain file.
list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " KORVAN_EMULATOR)
configure_file(${CMAKE_SOURCE_DIR}/tests/native/cross/cross-run.in ${CMAKE_BINARY_DIR}/cross-run @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                WORLD_READ WORLD_EXECUTE)
