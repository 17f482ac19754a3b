# Module-definition files made from the entry point list itself: the
# compiler's preprocessor expands dispatch/entry_points.h and the ordinal
# column in exports/ordinals.h into rows that CMake reads, so that every .def
# file follows the list as the C++ code sees it.
#
# KORVAN_DEF_DECORATE: whether an export names its stdcall symbol with the
# argument bytes (name@12). On by default for 32-bit x86, where stdcall
# symbols carry them; off elsewhere.
if(NOT DEFINED KORVAN_DEF_DECORATE)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(KORVAN_DEF_DECORATE ON)
  else()
    set(KORVAN_DEF_DECORATE OFF)
  endif()
endif()

set(_rows_src ${CMAKE_BINARY_DIR}/generated/export_rows.in)
file(CONFIGURE OUTPUT ${_rows_src} CONTENT
"#define KORVAN_ENTRY_ROW(slot, field, lookup, step, kind, nargs, params) ENTRY field lookup kind nargs;
#define KORVAN_ORDINAL_ROW(field, ordinal) ORDINAL field ordinal;
#define KORVAN_OWN_ROW(name, ordinal, nargs) OWN name ordinal nargs;
SKF_ENTRY_POINTS(KORVAN_ENTRY_ROW)
KORVAN_EXPORT_ORDINALS(KORVAN_ORDINAL_ROW)
KORVAN_OWN_EXPORTS(KORVAN_OWN_ROW)
")
execute_process(
  COMMAND ${CMAKE_CXX_COMPILER} -E -P -x c++ -I${CMAKE_SOURCE_DIR}
          -imacros ${CMAKE_SOURCE_DIR}/dispatch/entry_points.h
          -imacros ${CMAKE_SOURCE_DIR}/exports/ordinals.h ${_rows_src}
  OUTPUT_VARIABLE _rows ERROR_VARIABLE _rows_err RESULT_VARIABLE _rows_rc)
if(NOT _rows_rc EQUAL 0)
  message(FATAL_ERROR "cannot expand the entry point list:\n${_rows_err}")
endif()
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/dispatch/entry_points.h ${CMAKE_SOURCE_DIR}/exports/ordinals.h)

# The rows as parallel lists in slot order: KORVAN_ENTRY_FIELDS,
# KORVAN_ENTRY_LOOKUPS, KORVAN_ENTRY_KINDS, KORVAN_ENTRY_WORDS; the ordinal of
# an entry point's field name in KORVAN_ORDINAL_<field>; the DLL's own exports
# as "name|ordinal|words" in KORVAN_OWN_EXPORTS.
set(KORVAN_ENTRY_FIELDS "")
set(KORVAN_ENTRY_LOOKUPS "")
set(KORVAN_ENTRY_KINDS "")
set(KORVAN_ENTRY_WORDS "")
set(KORVAN_ORDINAL_FIELDS "")
set(KORVAN_OWN_EXPORTS "")
string(REGEX MATCHALL "(ENTRY|ORDINAL|OWN) [^;]*" _items "${_rows}")
foreach(_item ${_items})
  string(REPLACE "\"" "" _item "${_item}")
  string(STRIP "${_item}" _item)
  string(REGEX REPLACE " +" ";" _item "${_item}")
  list(POP_FRONT _item _what)
  if(_what STREQUAL "ENTRY")
    list(GET _item 0 _field)
    list(GET _item 1 _lookup)
    list(GET _item 2 _kind)
    list(GET _item 3 _words)
    list(APPEND KORVAN_ENTRY_FIELDS ${_field})
    list(APPEND KORVAN_ENTRY_LOOKUPS ${_lookup})
    list(APPEND KORVAN_ENTRY_KINDS ${_kind})
    list(APPEND KORVAN_ENTRY_WORDS ${_words})
  elseif(_what STREQUAL "ORDINAL")
    list(GET _item 0 _field)
    list(GET _item 1 KORVAN_ORDINAL_${_field})
    list(APPEND KORVAN_ORDINAL_FIELDS ${_field})
  else()
    list(JOIN _item "|" _item)
    list(APPEND KORVAN_OWN_EXPORTS "${_item}")
  endif()
endforeach()
list(LENGTH KORVAN_ENTRY_FIELDS KORVAN_ENTRY_COUNT)
if(KORVAN_ENTRY_COUNT EQUAL 0 OR NOT KORVAN_ORDINAL_FIELDS)
  message(FATAL_ERROR "the entry point list expanded to nothing")
endif()
math(EXPR KORVAN_ENTRY_LAST "${KORVAN_ENTRY_COUNT} - 1")

# Writes text to out only when it differs, so that an unchanged list does not
# relink what uses the file.
function(_korvan_write_if_changed out text)
  if(EXISTS ${out})
    file(READ ${out} _old)
    if(_old STREQUAL text)
      return()
    endif()
  endif()
  file(WRITE ${out} "${text}")
endfunction()

# One export line: "name = symbol@bytes" (decorated) or "name = symbol".
function(_korvan_def_line var name symbol words)
  if(KORVAN_DEF_DECORATE)
    math(EXPR _bytes "${words} * 4")
    set(${var} "    ${name} = ${symbol}@${_bytes}" PARENT_SCOPE)
  else()
    set(${var} "    ${name} = ${symbol}" PARENT_SCOPE)
  endif()
endfunction()

# The DLL's .def file: each entry point at the ordinal of its field name,
# then the DLL's own exports, in ordinal order. Every entry point that is
# resolved under its own name must have an ordinal, and every ordinal must
# name an entry point.
function(korvan_write_product_def out library)
  set(_lines "")
  foreach(_i RANGE ${KORVAN_ENTRY_LAST})
    list(GET KORVAN_ENTRY_FIELDS ${_i} _field)
    list(GET KORVAN_ENTRY_LOOKUPS ${_i} _lookup)
    list(GET KORVAN_ENTRY_WORDS ${_i} _words)
    set(_ordinal "${KORVAN_ORDINAL_${_field}}")
    if(_ordinal STREQUAL "")
      if(_field STREQUAL _lookup)
        message(FATAL_ERROR "exports/ordinals.h: no ordinal for ${_field}")
      endif()
      continue()
    endif()
    _korvan_def_line(_line ${_field} ${_field} ${_words})
    list(APPEND _lines "${_ordinal}|${_line} @${_ordinal}")
  endforeach()
  foreach(_field ${KORVAN_ORDINAL_FIELDS})
    if(NOT _field IN_LIST KORVAN_ENTRY_FIELDS)
      message(FATAL_ERROR "exports/ordinals.h: ${_field} is no entry point")
    endif()
  endforeach()
  foreach(_x ${KORVAN_OWN_EXPORTS})
    string(REPLACE "|" ";" _x "${_x}")
    list(GET _x 0 _name)
    list(GET _x 1 _ordinal)
    list(GET _x 2 _words)
    _korvan_def_line(_line ${_name} ${_name} ${_words})
    list(APPEND _lines "${_ordinal}|${_line} @${_ordinal}")
  endforeach()
  list(SORT _lines COMPARE NATURAL)
  set(_text "LIBRARY ${library}\nEXPORTS\n")
  foreach(_l ${_lines})
    string(REGEX REPLACE "^[0-9]+\\|" "" _l "${_l}")
    string(APPEND _text "${_l}\n")
  endforeach()
  _korvan_write_if_changed(${out} "${_text}")
endfunction()

# The names a test vendor exports: every name that the router resolves,
# once, except the names in omit, which may also be kinds (OPT, REQ, ...)
# that leave out every name of that kind. As "lookup|field|words" rows, the
# field being the function of the name's first slot.
function(korvan_vendor_exports var omit)
  foreach(_o ${omit})
    if(NOT _o IN_LIST KORVAN_ENTRY_KINDS AND NOT _o IN_LIST KORVAN_ENTRY_LOOKUPS)
      message(FATAL_ERROR "${_o} is neither a kind nor a name of the entry point list")
    endif()
  endforeach()
  set(_seen "")
  set(_rows "")
  foreach(_i RANGE ${KORVAN_ENTRY_LAST})
    list(GET KORVAN_ENTRY_FIELDS ${_i} _field)
    list(GET KORVAN_ENTRY_LOOKUPS ${_i} _lookup)
    list(GET KORVAN_ENTRY_KINDS ${_i} _kind)
    list(GET KORVAN_ENTRY_WORDS ${_i} _words)
    if(_lookup IN_LIST _seen)
      continue()
    endif()
    list(APPEND _seen ${_lookup})
    if(_kind IN_LIST omit OR _lookup IN_LIST omit)
      continue()
    endif()
    list(APPEND _rows "${_lookup}|${_field}|${_words}")
  endforeach()
  set(${var} ${_rows} PARENT_SCOPE)
endfunction()

# A test vendor's .def file: the names of korvan_vendor_exports, each bound
# to its function, then the names in extra as they are.
function(korvan_write_vendor_def out omit extra)
  korvan_vendor_exports(_rows "${omit}")
  set(_text "EXPORTS\n")
  foreach(_row ${_rows})
    string(REPLACE "|" ";" _row "${_row}")
    list(GET _row 0 _lookup)
    list(GET _row 1 _field)
    list(GET _row 2 _words)
    _korvan_def_line(_line ${_lookup} ${_field} ${_words})
    string(APPEND _text "${_line}\n")
  endforeach()
  foreach(_name ${extra})
    string(APPEND _text "    ${_name}\n")
  endforeach()
  _korvan_write_if_changed(${out} "${_text}")
endfunction()
