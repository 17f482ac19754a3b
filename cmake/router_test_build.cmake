# The test build of the router and what its tests load, for the native
# build and for the ThreadSanitizer build: the test vendor as shared
# libraries, libskf_korvan_test.so, and korvan_add_router_test for a test
# program against it. Needs platform_posix.cmake (the router's sources, the
# companion) and GoogleTest.
set(KORVAN_UBSAN_ONLY -Wall -Wextra -g -fsanitize=undefined -fno-omit-frame-pointer -fno-sanitize-recover=all)
add_subdirectory(${CMAKE_SOURCE_DIR}/test_vendor ${CMAKE_BINARY_DIR}/test_vendor)

# The test build of the router (libskf_korvan_test.so), below
# KORVAN_TEST_ROOT (router_posix.cmake).
korvan_add_test_router()

# A test program of the router's test build: the sources given and the
# tests' shared environment (tests/native/router/router_env.cpp), which
# knows the test root and where the test vendor's copies are.
function(korvan_add_router_test name)
  add_executable(${name} ${ARGN})
  target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/native/router/router_env.cpp)
  target_link_libraries(${name} skf_korvan_test GTest::gtest ${CMAKE_DL_LIBS} pthread)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE KORVAN_BINARY_DIR="${CMAKE_BINARY_DIR}"
                                             KORVAN_TEST_ROOT="${KORVAN_TEST_ROOT}")
  add_dependencies(${name} test_vendor korvan-companion)
endfunction()
