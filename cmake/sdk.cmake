# The SDK for application developers: the public header, import libraries
# for MinGW (libSKF_USBKeyAPI_Korvan.dll.a) and MSVC (SKF_USBKeyAPI_Korvan.lib)
# made from the DLL's module-definition file (cmake/exports.cmake makes it
# from the entry point list), and the check that the header
# declares every export with the argument bytes that the libraries carry.
set(KORVAN_EXPORTS_DEF ${CMAKE_BINARY_DIR}/generated/SKF_USBKeyAPI_Korvan.def)
set(KORVAN_HEADER ${PROJECT_SOURCE_DIR}/include/SKF_USBKeyAPI_Korvan.h)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${KORVAN_HEADER})

# The exports as "NAME@BYTES @ORDINAL": stdcall names, so that a caller
# compiled against the header links; the DLL's names are undecorated (-k).
file(STRINGS ${KORVAN_EXPORTS_DEF} _def_lines REGEX "=")
set(KORVAN_EXPORT_NAMES "")
set(_imp "LIBRARY SKF_USBKeyAPI_Korvan.dll\nEXPORTS\n")
foreach(line ${_def_lines})
  if(line MATCHES "^ *([A-Za-z_0-9]+) *= *[A-Za-z_0-9]+(@[0-9]+)? +(@[0-9]+)")
    list(APPEND KORVAN_EXPORT_NAMES ${CMAKE_MATCH_1})
    string(APPEND _imp "    ${CMAKE_MATCH_1}${CMAKE_MATCH_2} ${CMAKE_MATCH_3}\n")
  endif()
endforeach()
set(KORVAN_IMPORT_DEF ${CMAKE_BINARY_DIR}/sdk/SKF_USBKeyAPI_Korvan.def)
file(CONFIGURE OUTPUT ${KORVAN_IMPORT_DEF} CONTENT "${_imp}" @ONLY)

# A function the header declares that the DLL does not export would leave
# an application with a link error: none may.
file(READ ${KORVAN_HEADER} _header_text)
string(REGEX MATCHALL "ULONG WINAPI [A-Za-z_0-9]+\\(" _declared "${_header_text}")
foreach(d ${_declared})
  string(REGEX REPLACE "ULONG WINAPI ([A-Za-z_0-9]+)\\(" "\\1" name "${d}")
  if(NOT name IN_LIST KORVAN_EXPORT_NAMES)
    message(FATAL_ERROR "include/SKF_USBKeyAPI_Korvan.h declares ${name}, which the DLL does not export")
  endif()
endforeach()

if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(KORVAN_DLLTOOL_MACHINE i386)
else()
  set(KORVAN_DLLTOOL_MACHINE i386:x86-64)
endif()
find_program(KORVAN_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED)
set(KORVAN_IMPLIB_MINGW ${CMAKE_BINARY_DIR}/lib/libSKF_USBKeyAPI_Korvan.dll.a)
set(KORVAN_IMPLIB_MSVC ${CMAKE_BINARY_DIR}/lib/SKF_USBKeyAPI_Korvan.lib)
add_custom_command(OUTPUT ${KORVAN_IMPLIB_MINGW} ${KORVAN_IMPLIB_MSVC}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/lib
  COMMAND ${CMAKE_DLLTOOL} -d ${KORVAN_IMPORT_DEF} -D SKF_USBKeyAPI_Korvan.dll -k
          -l ${KORVAN_IMPLIB_MINGW}
  COMMAND ${KORVAN_LLVM_DLLTOOL} -m ${KORVAN_DLLTOOL_MACHINE} -d ${KORVAN_IMPORT_DEF}
          -D SKF_USBKeyAPI_Korvan.dll -k -l ${KORVAN_IMPLIB_MSVC}
  DEPENDS ${KORVAN_IMPORT_DEF}
  COMMENT "Import libraries of SKF_USBKeyAPI_Korvan.dll")
add_custom_target(korvan_import_libs ALL DEPENDS ${KORVAN_IMPLIB_MINGW} ${KORVAN_IMPLIB_MSVC})

# The DLL as an application's build sees it: the header and the import
# library, nothing of the DLL's own code.
add_library(korvan_sdk INTERFACE)
target_include_directories(korvan_sdk INTERFACE ${PROJECT_SOURCE_DIR}/include)
target_link_libraries(korvan_sdk INTERFACE ${KORVAN_IMPLIB_MINGW})
add_dependencies(korvan_sdk korvan_import_libs SKF_USBKeyAPI_Korvan)

# The header compiled as C89 and as C++, each program declaring and linking
# every export through the MinGW import library (sdk/header_check.c).
set(_table "")
foreach(name ${KORVAN_EXPORT_NAMES})
  string(APPEND _table "  {\"${name}\", (FARPROC)${name}},\n")
endforeach()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/sdk/exports_table.inc CONTENT "${_table}" @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/sdk/header_check.c ${CMAKE_BINARY_DIR}/sdk/header_check.cpp COPYONLY)
add_executable(sdk-check-c sdk/header_check.c)
set_source_files_properties(sdk/header_check.c PROPERTIES COMPILE_OPTIONS "-std=c89;-pedantic-errors;-Werror")
add_executable(sdk-check-cxx ${CMAKE_BINARY_DIR}/sdk/header_check.cpp)
set_source_files_properties(${CMAKE_BINARY_DIR}/sdk/header_check.cpp PROPERTIES
  COMPILE_OPTIONS "-std=c++98;-pedantic-errors;-Werror")
foreach(t sdk-check-c sdk-check-cxx)
  target_include_directories(${t} PRIVATE ${CMAKE_BINARY_DIR}/sdk)
  target_link_libraries(${t} PRIVATE korvan_sdk)
endforeach()

# The sample, built here against the header and the MinGW import library as
# an application's build would; tests/packaging builds it again against an
# installed tree through the CMake package.
add_executable(list-tokens ${PROJECT_SOURCE_DIR}/samples/list_tokens.c)
target_link_libraries(list-tokens PRIVATE korvan_sdk)
