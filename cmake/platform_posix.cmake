# The Linux build's products: the POSIX platform layer (platform/posix/),
# korvan-companion, and the router's version script, checked against the
# public header. The tests are in platform_posix_tests.cmake.
include(${CMAKE_SOURCE_DIR}/cmake/exports.cmake)
include(${CMAKE_SOURCE_DIR}/cmake/exports_posix.cmake)

file(GLOB KORVAN_PLATFORM_POSIX_SOURCES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/posix/*.cpp)
add_library(korvan_platform STATIC ${KORVAN_PLATFORM_POSIX_SOURCES})
target_include_directories(korvan_platform PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/include)
set_target_properties(korvan_platform PROPERTIES POSITION_INDEPENDENT_CODE ON)
target_link_libraries(korvan_platform PUBLIC ${CMAKE_DL_LIBS} pthread)


# The doctor's diagnosis of the module list and its search of a library's
# dependencies, as the dynamic loader searches them (its reader of ELF
# files is pure logic, in korvan_pure).
add_library(korvan_cli_posix STATIC ${CMAKE_SOURCE_DIR}/tools/korvan-cli/posix/elf_search.cpp
                                    ${CMAKE_SOURCE_DIR}/tools/korvan-cli/posix/module_check.cpp)
target_link_libraries(korvan_cli_posix PUBLIC korvan_pure korvan_platform)

# korvan-companion for Linux.
add_executable(korvan-companion ${CMAKE_SOURCE_DIR}/companion/posix/companion_main.cpp)
target_link_libraries(korvan-companion korvan_platform)

# The router's exports: exactly the functions that the public header
# declares, which are the ones the Windows DLL exports by name.
set(KORVAN_VERSION_SCRIPT ${CMAKE_BINARY_DIR}/generated/libskf_korvan.map)
korvan_write_product_version_script(${KORVAN_VERSION_SCRIPT})
file(READ ${CMAKE_SOURCE_DIR}/include/SKF_USBKeyAPI_Korvan.h _header_text)
string(REGEX MATCHALL "ULONG WINAPI [A-Za-z_0-9]+\\(" _declared "${_header_text}")
string(REGEX REPLACE "ULONG WINAPI ([A-Za-z_0-9]+)\\(" "\\1" _declared "${_declared}")
set(_scripted ${KORVAN_PRODUCT_EXPORT_NAMES})
list(SORT _declared)
list(SORT _scripted)
if(NOT _declared STREQUAL _scripted)
  message(FATAL_ERROR "the version script's names differ from the functions the public header declares:\n"
                      "script: ${_scripted}\nheader: ${_declared}")
endif()
list(LENGTH _scripted KORVAN_SCRIPTED_EXPORTS)
message(STATUS "libskf_korvan.so exports ${KORVAN_SCRIPTED_EXPORTS} functions (${KORVAN_VERSION_SCRIPT})")

# The router itself.
include(${CMAKE_SOURCE_DIR}/cmake/router_posix.cmake)

# korvan-cli for Linux: the commands of the Windows tool from the same
# sources, with what differs in tools/korvan-cli/posix/. korvan-cli-test is
# the same program with every fixed place under a folder of the build
# (cli-root), as the router's test build has them, for the tests; it is
# never packaged.
if(NOT TARGET korvan_pure)
  add_library(korvan_pure STATIC ${KORVAN_PURE_SOURCES})
  target_include_directories(korvan_pure PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_BINARY_DIR}/generated)
endif()
set(_cli ${CMAKE_SOURCE_DIR}/tools/korvan-cli)
add_library(korvan_cli_commands OBJECT ${_cli}/main.cpp ${_cli}/cmd_device.cpp ${_cli}/cmd_log.cpp
            ${_cli}/cmd_objects.cpp ${_cli}/cmd_pin.cpp ${_cli}/cmd_wait.cpp ${_cli}/posix/system.cpp
            ${_cli}/posix/cmd_doctor.cpp)
target_link_libraries(korvan_cli_commands PUBLIC korvan_cli_posix korvan_pure korvan_platform)
target_compile_definitions(korvan_cli_commands PRIVATE KORVAN_CLI_VERSION="${PROJECT_VERSION}")
set(KORVAN_CLI_TEST_ROOT ${CMAKE_BINARY_DIR}/cli-root)
foreach(_variant korvan-cli korvan-cli-test)
  add_executable(${_variant} $<TARGET_OBJECTS:korvan_cli_commands> ${_cli}/posix/places.cpp)
  target_link_libraries(${_variant} korvan_cli_posix korvan_pure korvan_platform pthread)
endforeach()
target_compile_definitions(korvan-cli-test PRIVATE KORVAN_TEST_ROOT="${KORVAN_CLI_TEST_ROOT}")
if(KORVAN_PACKAGE_BUILD)
  set_target_properties(korvan-cli-test PROPERTIES EXCLUDE_FROM_ALL ON)
endif()
