# Writes the key setting into a generated header, so that key texts with
# shell or preprocessor characters pass unharmed.
string(LENGTH "${KORVAN_CONFIG_KEY_FILLER}" _filler_len)
if(NOT _filler_len EQUAL 8 OR NOT KORVAN_CONFIG_KEY_FILLER MATCHES "^[0-9A-Fa-f]+$")
  message(FATAL_ERROR "KORVAN_CONFIG_KEY_FILLER must be 8 hex digits (four bytes)")
endif()
set(_key_bytes "")
string(LENGTH "${KORVAN_CONFIG_KEY}" _key_len)
# The key block takes the first 19 bytes of the key text; a shorter text is
# followed by zero bytes.
if(_key_len GREATER 19)
  message(WARNING "KORVAN_CONFIG_KEY has ${_key_len} characters: only the first 19 take part in the key")
endif()
if(_key_len GREATER 0)
  math(EXPR _last "${_key_len} - 1")
  foreach(i RANGE ${_last})
    string(SUBSTRING "${KORVAN_CONFIG_KEY}" ${i} 1 _c)
    string(HEX "${_c}" _h)
    string(APPEND _key_bytes "0x${_h}, ")
  endforeach()
endif()
set(_filler_bytes "")
foreach(i 0 2 4 6)
  string(SUBSTRING "${KORVAN_CONFIG_KEY_FILLER}" ${i} 2 _h)
  string(APPEND _filler_bytes "0x${_h}, ")
endforeach()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/korvan_config_key.h CONTENT
"// Generated from the build settings KORVAN_CONFIG_KEY and KORVAN_CONFIG_KEY_FILLER.
#pragma once
static const unsigned char kKorvanConfigKey[] = {${_key_bytes}0x00};
static const unsigned kKorvanConfigKeyLen = ${_key_len};
static const unsigned char kKorvanConfigKeyFiller[4] = {${_filler_bytes}};
")
