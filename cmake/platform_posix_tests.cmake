# The tests of the Linux build: the test vendor as shared libraries,
# test_platform under the address and undefined-behaviour sanitizers, and
# test_platform_binding, the loader's symbol binding, under the
# undefined-behaviour sanitizer alone (the address sanitizer's runtime
# refuses the binding that test is about; it is a program of its own without
# GoogleTest, which is built with that sanitizer).
include(${CMAKE_SOURCE_DIR}/cmake/router_test_build.cmake)

file(GLOB _platform_tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/native/platform/*.cpp)
add_executable(test_platform ${_platform_tests})
target_link_libraries(test_platform korvan_platform korvan_cli_posix GTest::gtest_main)
target_compile_definitions(test_platform PRIVATE KORVAN_BINARY_DIR="${CMAKE_BINARY_DIR}"
                                         KORVAN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
add_dependencies(test_platform test_vendor test_vendor_noopt test_vendor_nolate test_vendor_borrow
                 test_vendor_origin)
add_test(NAME platform COMMAND test_platform)

add_executable(test_platform_binding ${CMAKE_SOURCE_DIR}/tests/native/platform/binding/loader_binding_test.cpp
                                     ${CMAKE_SOURCE_DIR}/platform/posix/library.cpp)
set_property(TARGET test_platform_binding PROPERTY COMPILE_OPTIONS ${KORVAN_UBSAN_ONLY})
set_property(TARGET test_platform_binding PROPERTY LINK_OPTIONS ${KORVAN_UBSAN_ONLY})
# Its SKF_EnumDev stands for the router's export in the global scope.
set_target_properties(test_platform_binding PROPERTIES ENABLE_EXPORTS ON)
target_include_directories(test_platform_binding PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/include)
target_link_libraries(test_platform_binding ${CMAKE_DL_LIBS})
target_compile_definitions(test_platform_binding PRIVATE KORVAN_BINARY_DIR="${CMAKE_BINARY_DIR}")
add_dependencies(test_platform_binding test_vendor_selfcall)
add_test(NAME platform_binding COMMAND test_platform_binding)

add_dependencies(test_platform korvan-companion)
target_compile_definitions(test_platform PRIVATE KORVAN_COMPANION_BUILT="$<TARGET_FILE:korvan-companion>")

# The router's tests against its test build, once per routing mode (the
# router reads the mode once per process): forwarding, enumeration and
# routing over two test-vendor copies, the PIN cache and prompt, the device
# wait and the log. Both runs make the one test root afresh, so they never
# run at the same time.
file(GLOB _router_tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/native/router/*.cpp)
list(REMOVE_ITEM _router_tests ${CMAKE_SOURCE_DIR}/tests/native/router/router_env.cpp)
korvan_add_router_test(test_router ${_router_tests})
# It stops the companion that the PIN tests started.
target_link_libraries(test_router korvan_platform)
foreach(_mode first all)
  add_test(NAME router-${_mode} COMMAND test_router ${_mode})
  set_tests_properties(router-${_mode} PROPERTIES RESOURCE_LOCK korvan-native-test-root)
endforeach()

# korvan-cli for Linux, run as a program (its test build), against the
# test vendor and a test build of the router of its own root.
korvan_add_router(skf_korvan_clitest KORVAN_TEST_ROOT="${KORVAN_CLI_TEST_ROOT}"
                  KORVAN_TEST_COMPANION="$<TARGET_FILE:korvan-companion>")
add_executable(test_cli_linux ${CMAKE_SOURCE_DIR}/tests/native/cli/cli_test.cpp)
target_link_libraries(test_cli_linux GTest::gtest_main)
target_compile_definitions(test_cli_linux PRIVATE KORVAN_BINARY_DIR="${CMAKE_BINARY_DIR}"
                                          KORVAN_CLI_TEST_ROOT="${KORVAN_CLI_TEST_ROOT}")
target_compile_definitions(test_cli_linux PRIVATE KORVAN_CLI_ROUTER="$<TARGET_FILE:skf_korvan_clitest>")
add_dependencies(test_cli_linux korvan-cli-test skf_korvan_clitest test_vendor test_vendor_nolate test_vendor_origin)
add_test(NAME cli_linux COMMAND test_cli_linux)
