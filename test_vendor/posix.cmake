# The test vendor as Linux shared libraries: the same source, each
# variant's exports chosen by a version script made from the entry point
# list, as the .def files are on Windows.
add_library(tv_helper SHARED tv_helper.cpp)
set_target_properties(tv_helper PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/vendor_dep)

# omit: kinds of names to leave out (OPT, EXT) and exported names.
function(tv_variant name omit)
  set(_script ${CMAKE_CURRENT_BINARY_DIR}/${name}.map)
  korvan_write_vendor_version_script(${_script} "${omit}" "${TV_CONTROL}")
  add_library(${name} SHARED test_vendor.cpp)
  set_target_properties(${name} PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}
                        LINK_DEPENDS ${_script})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE SKF_TYPES_ONLY)
  target_link_options(${name} PRIVATE -Wl,--version-script=${_script} -Wl,-z,defs)
endfunction()

tv_variant(test_vendor "")
tv_variant(test_vendor_noopt "OPT;EXT")
tv_variant(test_vendor_std "EXT")
tv_variant(test_vendor_nolate "SKF_GetContainerType")
tv_variant(test_vendor_dep "")
target_compile_definitions(test_vendor_dep PRIVATE TV_WITH_HELPER)
target_link_libraries(test_vendor_dep PRIVATE tv_helper)
set_target_properties(test_vendor_dep PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/vendor_dep)

# A library that finds its dependency beside itself ($ORIGIN), for the
# doctor's search: a copy alone in another folder misses it.
tv_variant(test_vendor_origin "")
target_compile_definitions(test_vendor_origin PRIVATE TV_WITH_HELPER)
target_link_libraries(test_vendor_origin PRIVATE tv_helper)
# The helper is in the same folder, so that its run path is "$ORIGIN" alone.
set_target_properties(test_vendor_origin PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/vendor_dep
                      BUILD_RPATH_USE_ORIGIN ON)

# A library whose SKF_GenRandom is not its own but its dependency's: the
# router must not take it for the vendor's.
add_library(tv_skf_helper SHARED tv_skf_helper.cpp)
set_target_properties(tv_skf_helper PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/vendor_dep)
tv_variant(test_vendor_borrow "SKF_GenRandom")
target_link_libraries(test_vendor_borrow PRIVATE tv_skf_helper)
set_target_properties(test_vendor_borrow PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/vendor_dep)

# A library that calls its own SKF_EnumDev from SKF_ConnectDev, built
# without the address sanitizer so that a process without it can load it
# (the test of the loader's binding).
tv_variant(test_vendor_selfcall "")
target_compile_definitions(test_vendor_selfcall PRIVATE TV_SELF_CALL)
set_property(TARGET test_vendor_selfcall PROPERTY COMPILE_OPTIONS ${KORVAN_UBSAN_ONLY})
set_property(TARGET test_vendor_selfcall PROPERTY LINK_OPTIONS
             ${KORVAN_UBSAN_ONLY} -Wl,--version-script=${CMAKE_CURRENT_BINARY_DIR}/test_vendor_selfcall.map)

# Copies that stand for two makers.
foreach(copy libvendor_a libvendor_b)
  add_custom_command(TARGET test_vendor POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:test_vendor> ${CMAKE_BINARY_DIR}/${copy}.so)
endforeach()
