# The router for Linux, libskf_korvan.so: the sources of
# router_posix_sources.cmake, exporting exactly the functions of the
# version script. KORVAN_VERSION_SCRIPT comes from platform_posix.cmake.

include(${CMAKE_SOURCE_DIR}/cmake/router_posix_sources.cmake)

# One build of the router as target `name`; extra compile definitions for
# the test build.
function(korvan_add_router name)
  add_library(${name} SHARED ${KORVAN_ROUTER_POSIX_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/include
                             ${CMAKE_BINARY_DIR}/generated)
  target_compile_options(${name} PRIVATE -fvisibility=hidden -fvisibility-inlines-hidden -Werror=format)
  target_link_libraries(${name} PRIVATE ${CMAKE_DL_LIBS} pthread)
  target_link_options(${name} PRIVATE -Wl,--version-script=${KORVAN_VERSION_SCRIPT} -Wl,--no-undefined)
  set_target_properties(${name} PROPERTIES LINK_DEPENDS ${KORVAN_VERSION_SCRIPT})
  if(ARGN)
    target_compile_definitions(${name} PRIVATE ${ARGN})
  endif()
endfunction()

# The router as shipped: libskf_korvan.so.1 (its soname) and the link
# libskf_korvan.so that applications are built against.
korvan_add_router(skf_korvan)
set_target_properties(skf_korvan PROPERTIES OUTPUT_NAME skf_korvan VERSION ${PROJECT_VERSION} SOVERSION 1)

# The test build of the router, skf_korvan_test: the same sources, every
# fixed place (the settings, the module list, the log's system folder, the
# companion's runtime folder, pinentry's folder) below KORVAN_TEST_ROOT
# (set here: build/.../test-root), the settings owned by whoever runs the
# tests, and the companion of this build.
function(korvan_add_test_router)
  set(KORVAN_TEST_ROOT ${CMAKE_BINARY_DIR}/test-root PARENT_SCOPE)
  korvan_add_router(skf_korvan_test KORVAN_TEST_ROOT="${CMAKE_BINARY_DIR}/test-root"
                    KORVAN_TEST_COMPANION="$<TARGET_FILE:korvan-companion>")
  add_dependencies(skf_korvan_test korvan-companion)
endfunction()
