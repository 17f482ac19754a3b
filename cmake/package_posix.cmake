# The Linux binaries as shipped, hardened and without sanitizers, and the
# Debian packages made from them ("deb" target, into build/linux/deb).
add_compile_options(-Wall -Wextra -O2 -fstack-protector-strong -D_FORTIFY_SOURCE=2)
add_link_options(-Wl,-z,relro,-z,now)
include(${CMAKE_SOURCE_DIR}/cmake/platform_posix.cmake)
include(${CMAKE_SOURCE_DIR}/cmake/version.cmake)
# A cross build's toolchain file names the packages' architecture.
set(_deb_arch_env)
if(KORVAN_DEB_ARCH)
  set(_deb_arch_env KORVAN_DEB_ARCH=${KORVAN_DEB_ARCH} CC=${CMAKE_C_COMPILER} STRIP=${CMAKE_STRIP})
endif()
add_custom_target(deb ALL
  COMMAND ${CMAKE_COMMAND} -E env "KORVAN_COPYRIGHT=${KORVAN_COPYRIGHT}" ${_deb_arch_env}
          bash ${CMAKE_SOURCE_DIR}/installer/debian/make-deb ${CMAKE_BINARY_DIR}/deb ${PROJECT_VERSION}
          ${CMAKE_SOURCE_DIR} $<TARGET_FILE:korvan-companion> $<TARGET_FILE:skf_korvan>
  DEPENDS korvan-companion skf_korvan
  COMMENT "Debian packages in ${CMAKE_BINARY_DIR}/deb"
  VERBATIM)
add_dependencies(deb korvan-cli)  # make-deb takes it from beside the companion

# The platform layer's costs (bench-platform), over a release build of the
# test vendor, whose two copies the fresh root's package check also loads
# (tests/fresh/deb-in-root); neither is packaged.
add_subdirectory(${CMAKE_SOURCE_DIR}/test_vendor ${CMAKE_BINARY_DIR}/test_vendor EXCLUDE_FROM_ALL)
add_executable(bench-platform EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/tools/bench-platform/bench_platform.cpp)
target_link_libraries(bench-platform korvan_platform)
add_dependencies(bench-platform test_vendor korvan-companion)

# The routing bench (bench-routing-posix, docs/performance.md): the router
# as released, rooted at a bench folder of its own (its settings, module
# list and log below KORVAN_BENCH_ROOT, owned by whoever runs it), loaded
# as an application loads it, and the same core linked into the bench for
# the log writer's floor and the enumeration in a process of its own.
# Neither is packaged.
set(KORVAN_BENCH_ROOT ${CMAKE_BINARY_DIR}/bench-root)
korvan_add_router(skf_korvan_bench KORVAN_TEST_ROOT="${KORVAN_BENCH_ROOT}")
set_target_properties(skf_korvan_bench PROPERTIES EXCLUDE_FROM_ALL ON)
add_library(korvan_router_bench STATIC EXCLUDE_FROM_ALL ${KORVAN_ROUTER_POSIX_SOURCES})
target_include_directories(korvan_router_bench PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/include
                           ${CMAKE_BINARY_DIR}/generated)
target_compile_definitions(korvan_router_bench PUBLIC KORVAN_TEST_ROOT="${KORVAN_BENCH_ROOT}")
target_link_libraries(korvan_router_bench PUBLIC ${CMAKE_DL_LIBS} pthread)
add_executable(bench-routing-posix EXCLUDE_FROM_ALL ${CMAKE_SOURCE_DIR}/tools/bench-routing/bench_routing_posix.cpp)
target_link_libraries(bench-routing-posix korvan_router_bench)
target_compile_definitions(bench-routing-posix PRIVATE KORVAN_BENCH_ROUTER="$<TARGET_FILE:skf_korvan_bench>")
add_dependencies(bench-routing-posix skf_korvan_bench test_vendor)
