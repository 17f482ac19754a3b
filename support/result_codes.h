// The GM/T 0016-2012 result codes by name, for everything that shows a
// code to a person. No Win32 in here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct ResultCode {
  uint32_t code;
  const char* name;
  const char* meaning;  // in a few words, as this system produces it where it does
  const char* meaningZh;  // the same in Simplified Chinese, UTF-8
};

// Every result code that GM/T 0016-2012 defines, in code order; *count is
// set to their number. The SAR_* values of the public header are these.
const ResultCode* ResultCodeTable(size_t* count);

// The name of a result code ("SAR_NOTSUPPORTYETERR"), or null when the
// standard does not define it.
const char* ResultCodeName(uint32_t code);

// What a result code means, in a few words; for a code the standard does
// not define, that it is the vendor's own.
const char* ResultCodeMeaning(uint32_t code);
const char* ResultCodeMeaningZh(uint32_t code);

// "0x0A000003 SAR_NOTSUPPORTYETERR"; an undefined code as
// "0x0A0000FF unknown".
std::string DescribeResult(uint32_t code);

// The same with the meaning, for a person: "0x0A000024 SAR_PIN_INCORRECT:
// wrong PIN".
std::string ExplainResult(uint32_t code);
// "0x0A000024 SAR_PIN_INCORRECT：PIN 错误", for korvan-cli's Chinese output.
std::string ExplainResultZh(uint32_t code);
