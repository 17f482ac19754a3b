# Native build of the pure logic, tested with sanitizers.
include(${CMAKE_SOURCE_DIR}/cmake/config_key.cmake)
# The Linux binaries as shipped and their Debian packages, without
# sanitizers or tests (scripts/build makes them in build/linux).
option(KORVAN_PACKAGE_BUILD "Release binaries of the Linux build and their Debian packages only" OFF)
# A build for another processor (cmake/linux-aarch64.cmake): the same
# binaries and packages, with what the build machine's suite runs of it
# under the emulator.
if(CMAKE_CROSSCOMPILING)
  include(${CMAKE_SOURCE_DIR}/cmake/cross_posix.cmake)
  return()
endif()
if(KORVAN_PACKAGE_BUILD)
  include(${CMAKE_SOURCE_DIR}/cmake/package_posix.cmake)
  return()
endif()
# KORVAN_TSAN: a build of its own (build/native-tsan) with ThreadSanitizer,
# which cannot share a binary with AddressSanitizer: the concurrent test of
# the router's core, and the router's test build under many threads.
option(KORVAN_TSAN "Build the concurrent core test with ThreadSanitizer" OFF)
if(KORVAN_TSAN)
  set(_san -fsanitize=thread -fno-omit-frame-pointer)
else()
  set(_san -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
endif()
option(KORVAN_FUZZ "Build the fuzz targets instead of the tests (needs clang)" OFF)
if(KORVAN_FUZZ)
  # Coverage feedback from the code under test, but not from the DES
  # engine: its branches follow key and data bits that the fuzzer cannot
  # aim at, and counting them makes each run several times slower.
  list(APPEND _san -fsanitize=fuzzer-no-link
       -fsanitize-coverage-ignorelist=${CMAKE_SOURCE_DIR}/fuzz/coverage-ignore.txt)
endif()
add_compile_options(-Wall -Wextra -g ${_san})
add_link_options(${_san})
add_library(korvan_pure STATIC ${KORVAN_PURE_SOURCES})
target_include_directories(korvan_pure PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
enable_testing()
include(${CMAKE_SOURCE_DIR}/cmake/googletest.cmake)
if(KORVAN_TSAN)
  add_executable(test_concurrency ${CMAKE_SOURCE_DIR}/tests/native/concurrent_core_test.cpp)
  target_link_libraries(test_concurrency korvan_pure GTest::gtest_main)
  add_test(NAME native-tsan COMMAND test_concurrency)
  include(${CMAKE_SOURCE_DIR}/cmake/platform_posix.cmake)
  include(${CMAKE_SOURCE_DIR}/cmake/router_test_build.cmake)
  file(GLOB _tsan_router_tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/native/router/tsan/*.cpp)
  korvan_add_router_test(test_router_tsan ${_tsan_router_tests})
  foreach(_mode first all)
    add_test(NAME router-tsan-${_mode} COMMAND test_router_tsan ${_mode})
    set_tests_properties(router-tsan-${_mode} PROPERTIES RESOURCE_LOCK korvan-tsan-test-root
                         ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1 second_deadlock_stack=1")
  endforeach()
  return()
endif()
# The encoder of Config.ini values, for the round-trip tests.
add_subdirectory(${CMAKE_SOURCE_DIR}/tools/korvan-config ${CMAKE_BINARY_DIR}/tools/korvan-config)
# The fuzz targets, with clang: a build of their own (scripts/fuzz).
if(KORVAN_FUZZ)
  add_subdirectory(${CMAKE_SOURCE_DIR}/fuzz ${CMAKE_BINARY_DIR}/fuzz)
  return()
endif()
# The platform layer for Linux and the test vendor as shared libraries.
include(${CMAKE_SOURCE_DIR}/cmake/platform_posix.cmake)
include(${CMAKE_SOURCE_DIR}/cmake/platform_posix_tests.cmake)
# The sample application against the test build of the router, for the
# demo's Linux part.
if(TARGET skf_korvan_test)
  add_executable(list-tokens ${CMAKE_SOURCE_DIR}/samples/list_tokens.c)
  target_include_directories(list-tokens PRIVATE ${CMAKE_SOURCE_DIR}/include)
  target_link_libraries(list-tokens skf_korvan_test)
endif()
file(GLOB _native_tests CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/native/*.cpp)
if(_native_tests)
  add_executable(test_native ${_native_tests})
  target_link_libraries(test_native korvan_pure korvan_config_encode GTest::gtest_main)
  # Some tests read a source file, such as the public header.
  target_compile_definitions(test_native PRIVATE KORVAN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  add_test(NAME native COMMAND test_native)
endif()
# The public header as a C99 application includes it.
add_library(korvan_header_c OBJECT ${CMAKE_SOURCE_DIR}/tests/native/skf_header_c.c)
target_include_directories(korvan_header_c PRIVATE ${CMAKE_SOURCE_DIR}/include)
target_compile_options(korvan_header_c PRIVATE -std=c99 -pedantic-errors -Werror)
