# Linker version scripts made from the same entry point list as the .def
# files (cmake/exports.cmake): the router's, which exports exactly the
# functions the Windows DLL exports by name and hides everything else, and
# a test vendor's, with the names a variant leaves out.

# "{ global: a; b; local: *; };" for a list of names.
function(_korvan_write_version_script out names)
  set(_text "{\n  global:\n")
  foreach(_name ${names})
    string(APPEND _text "    ${_name};\n")
  endforeach()
  string(APPEND _text "  local:\n    *;\n};\n")
  _korvan_write_if_changed(${out} "${_text}")
endfunction()

# The router's exports: every entry point with an ordinal, then its own.
function(korvan_write_product_version_script out)
  set(_names ${KORVAN_ORDINAL_FIELDS})
  foreach(_x ${KORVAN_OWN_EXPORTS})
    string(REPLACE "|" ";" _x "${_x}")
    list(GET _x 0 _name)
    list(APPEND _names ${_name})
  endforeach()
  set(KORVAN_PRODUCT_EXPORT_NAMES ${_names} PARENT_SCOPE)
  _korvan_write_version_script(${out} "${_names}")
endfunction()

# A test vendor's exports, chosen as korvan_write_vendor_def chooses them.
function(korvan_write_vendor_version_script out omit extra)
  korvan_vendor_exports(_rows "${omit}")
  set(_names "")
  foreach(_row ${_rows})
    string(REGEX REPLACE "\\|.*" "" _lookup "${_row}")
    list(APPEND _names ${_lookup})
  endforeach()
  list(APPEND _names ${extra})
  _korvan_write_version_script(${out} "${_names}")
endfunction()
