# The PIN dialog's and messages' texts have one home, pin/pin_texts.h, in
# UTF-8. The Windows message boxes take them as code page 936 bytes: this
# writes generated/pin_texts_cp936.h with each KORVAN_PIN_*_UTF8 text as
# KORVAN_PIN_*_CP936, every byte a hex escape (iconv converts).
file(STRINGS ${CMAKE_SOURCE_DIR}/pin/pin_texts.h _pin_lines ENCODING UTF-8 REGEX "^#define KORVAN_PIN_[A-Z_]+_UTF8 \"")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/pin/pin_texts.h)
set(_pin_out "// Made by cmake/pin_texts.cmake from pin/pin_texts.h: the texts as code page 936 bytes.\n#pragma once\n")
set(_pin_tmp ${CMAKE_BINARY_DIR}/generated/pin_text.tmp)
foreach(_line ${_pin_lines})
  string(REGEX REPLACE "^#define KORVAN_PIN_([A-Z_]+)_UTF8 \"(.*)\"$" "\\1" _name "${_line}")
  string(REGEX REPLACE "^#define KORVAN_PIN_([A-Z_]+)_UTF8 \"(.*)\"$" "\\2" _text "${_line}")
  file(WRITE ${_pin_tmp}.in "${_text}")
  execute_process(COMMAND iconv -f UTF-8 -t CP936 INPUT_FILE ${_pin_tmp}.in OUTPUT_FILE ${_pin_tmp}.out
                  RESULT_VARIABLE _rc)
  if(NOT _rc EQUAL 0)
    message(FATAL_ERROR "pin/pin_texts.h: KORVAN_PIN_${_name}_UTF8 has no code page 936 form")
  endif()
  file(READ ${_pin_tmp}.out _hex HEX)
  string(REGEX REPLACE "(..)" "\\\\x\\1" _escaped "${_hex}")
  string(APPEND _pin_out "#define KORVAN_PIN_${_name}_CP936 \"${_escaped}\"\n")
endforeach()
file(REMOVE ${_pin_tmp}.in ${_pin_tmp}.out)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/pin_texts_cp936.h CONTENT "${_pin_out}")
