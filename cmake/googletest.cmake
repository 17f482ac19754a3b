# GoogleTest for the test programs, built from the sources of Debian's
# googletest package, the same way on every machine: a prebuilt libgtest-dev
# is never looked for, so having it installed or not changes nothing.
# Newer sources define GTest::gtest and GTest::gtest_main themselves, older
# ones only gtest and gtest_main; both names work either way.
set(KORVAN_GOOGLETEST_DIR /usr/src/googletest CACHE PATH "GoogleTest sources")
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(${KORVAN_GOOGLETEST_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
foreach(_gtest_target gtest gtest_main)
  if(NOT TARGET GTest::${_gtest_target})
    add_library(GTest::${_gtest_target} ALIAS ${_gtest_target})
  endif()
endforeach()
