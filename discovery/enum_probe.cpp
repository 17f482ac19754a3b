#include "enum_probe.h"

#include <cstring>
#include <utility>

#include "module_list.h"
#include "support/log.h"
#include "support/log_texts.h"

ULONG HandOverNameList(const char* who, const std::string& made, LPSTR szNameList, ULONG capacity, ULONG* pulSize) {
  const ULONG needed = static_cast<ULONG>(made.size());
  *pulSize = needed;
  if (capacity < needed) {
    WriteLog("%s" LOG_TOO_SMALL "  ulSize = %ld  needed = %ld", who, Ul(capacity), Ul(needed));
    return SAR_BUFFER_TOO_SMALL;
  }
  std::memcpy(szNameList, made.data(), needed);
  WriteLog("%s" LOG_WALK_OK1, who);
  WriteLog("%s" LOG_WALK_OK, who);
  return SAR_OK;
}

std::vector<SurveyedEntry> SurveyModuleList(const std::vector<std::string>& list, BOOL bPresent) {
  const EnumLogTexts silent = {nullptr, nullptr, nullptr, nullptr};
  std::vector<SurveyedEntry> survey;
  survey.reserve(list.size());
  VendorNames names;
  for (size_t i = 0; i < list.size(); ++i) {
    SurveyedEntry e;
    e.index = static_cast<int>(i);
    e.entry = list[i];
    SKFAPI rec;
    std::memset(&rec, 0, sizeof rec);
    if (ProbeEntry(&rec, list[i], e.index, bPresent, silent, &names, nullptr, &e.answer) > 0) {
      e.names = NamesInList(names.bytes, ENUM_BUFFER_SIZE);
      ReleaseRecord(&rec);
    }
    survey.push_back(std::move(e));
  }
  return survey;
}

void ReleaseRecord(SKFAPI* rec) {
  FreeSKFAPI(*rec);
  ClearSKFAPI(rec);
}

int ProbeEntry(SKFAPI* rec, const std::string& entry, int i, BOOL bPresent, const EnumLogTexts& texts,
               VendorNames* names, const char* wanted, ProbeAnswer* answer) {
  ProbeAnswer local;
  ProbeAnswer& a = answer ? *answer : local;
  a = ProbeAnswer();
  if (texts.entry) WriteLog(texts.entry, i, entry.c_str());
  std::strncpy(rec->szDLLPath, entry.c_str(), SKF_PATH_MAX - 1);
  rec->szDLLPath[SKF_PATH_MAX - 1] = '\0';
  if (LoadSKFAPI(rec) != 1) return 0;
  a.loaded = true;

  std::memset(names->bytes, 0, sizeof names->bytes);
  ULONG nTempListSize = ENUM_BUFFER_SIZE;
  if (texts.start) WriteLog(texts.start, 0);
  ULONG dwRet = rec->SKF_EnumDev(bPresent, names->bytes, &nTempListSize);
  if (texts.end) WriteLog(texts.end, dwRet, nTempListSize);
  a.result = dwRet;
  a.size = nTempListSize;

  // A first name that is empty, unterminated or too long for a record
  // leaves nothing to list: the vendor counts as having no device.
  int len = -1;
  if (dwRet == SAR_OK && nTempListSize > 2) len = NameLengthAt(names->bytes, ENUM_BUFFER_SIZE, 0);
  if (len > 0 && (!wanted || ListHasName(names->bytes, ENUM_BUFFER_SIZE, wanted))) return len;
  ReleaseRecord(rec);
  if (texts.release) WriteLog(texts.release, 0);
  return 0;
}

void RememberFoundLibrary(const std::string& entry, const char* path) {
  if (entry != "GZCA_HLJ_SKF_API.dll") RememberLibrary(path);
}

void KeepFoundDevice(const SKFAPI& found, const std::string& entry, const char* name) {
  RememberFoundLibrary(entry, found.szDLLPath);
  PutRecord(0, &found, name);
}
