#include "all_tokens.h"

#include <cstring>
#include <utility>

#include "dispatch/forward.h"
#include "module_list.h"
#include "module_list_split.h"
#include "shared_names.h"
#include "support/log_texts.h"
#include "support/lock.h"

namespace {

KorvanLock g_walkLock;
KorvanLock g_tokensLock;
std::vector<TokenDevice> g_tokens;  // under g_tokensLock
// The names of the last walk that more than one library listed, with
// those libraries' paths; under g_tokensLock.
std::vector<std::pair<std::string, std::string>> g_shared;

int RecordHolding(const std::string& entry) {
  for (int k = 0; k < SKF_TABLE_SIZE; ++k)
    if (Record(k)->hModule && entry == Record(k)->szDLLPath) return k;
  return -1;
}

int FreeRecord(const bool* used) {
  for (int k = 0; k < SKF_TABLE_SIZE; ++k)
    if (!Record(k)->hModule && !used[k]) return k;
  return -1;
}

// Asks a record that holds its library already, with the lines of a probe.
int AskAgain(const SKFAPI* rec, int k, BOOL bPresent, const EnumLogTexts& texts, VendorNames* names) {
  std::memset(names->bytes, 0, sizeof names->bytes);
  ULONG size = ENUM_BUFFER_SIZE;
  if (texts.start) WriteLog(texts.start, k);
  ULONG rv = rec->SKF_EnumDev ? rec->SKF_EnumDev(bPresent, names->bytes, &size) : SAR_NOTSUPPORTYETERR;
  if (texts.end) WriteLog(texts.end, rv, size);
  if (rv != SAR_OK || size <= 2) return 0;
  int len = NameLengthAt(names->bytes, ENUM_BUFFER_SIZE, 0);
  return len > 0 ? len : 0;
}

}  // namespace

TokenWalk WalkAllTokens(const std::vector<std::string>& list, BOOL bPresent, const EnumLogTexts& texts,
                        const char* found) {
  // One walk at a time: two would take the same free record.
  KorvanLockHeld walking(g_walkLock);
  TokenWalk walk;
  bool used[SKF_TABLE_SIZE] = {};
  // The records with devices in list order, and their names. Few heap
  // blocks: under load they are what the walk costs beside its libraries.
  int order[SKF_TABLE_SIZE];
  std::vector<std::vector<std::string>> byLibrary;
  byLibrary.reserve(SKF_TABLE_SIZE);
  bool remembered = false;
  VendorNames names;
  for (size_t i = 0; i < list.size(); ++i) {
    int k = RecordHolding(list[i]);
    int len;
    if (k >= 0) {
      if (used[k]) continue;  // the same library twice in the list: asked once
      if (texts.entry) WriteLog(texts.entry, static_cast<int>(i), list[i].c_str());
      len = AskAgain(Record(k), k, bPresent, texts, &names);
      used[k] = true;
      if (len <= 0) continue;
    } else {
      // Tried in a record of its own; only a library with devices takes one
      // of the table's, so libraries without devices use up none.
      SKFAPI trial;
      std::memset(&trial, 0, sizeof trial);
      len = ProbeEntry(&trial, list[i], static_cast<int>(i), bPresent, texts, &names);
      if (len <= 0) continue;
      k = FreeRecord(used);
      if (k < 0) {
        // Every record is taken: its devices are left out.
        WriteLog(ENUM_LEFT_OUT_LINE, static_cast<int>(i), list[i].c_str());
        walk.leftOut.push_back({static_cast<int>(i), list[i]});
        ReleaseRecord(&trial);
        continue;
      }
      PutRecord(k, &trial, names.bytes);
      used[k] = true;
    }
    if (found) WriteLog(found, static_cast<int>(i));
    if (!remembered) {
      RememberFoundLibrary(list[i], Record(k)->szDLLPath);
      remembered = true;
    }
    // The record's device name: the first its vendor lists now.
    PutRecord(k, Record(k), names.bytes);
    order[byLibrary.size()] = k;
    byLibrary.push_back(NamesInList(names.bytes, ENUM_BUFFER_SIZE));
  }
  // The records in list order, each name once.
  std::vector<ListedToken> tokens = UnionOfTokens(byLibrary, SKF_TABLE_SIZE);
  walk.devices.reserve(tokens.size());
  for (ListedToken& t : tokens) walk.devices.push_back({std::move(t.name), order[t.library]});
  // Names that two libraries list, in a line of the walk's function (the
  // name its entry lines begin with).
  std::vector<std::pair<std::string, std::string>> shared;
  for (const SharedName& s : SharedNames(byLibrary)) {
    std::string paths;
    for (int l : s.libraries) paths += (paths.empty() ? "" : ", ") + std::string(Record(order[l])->szDLLPath);
    if (texts.entry)
      WriteLog("%.*s" LOG_NAME_SHARED "%s  || %s", static_cast<int>(std::strcspn(texts.entry, " ")), texts.entry,
               s.name.c_str(), paths.c_str());
    shared.emplace_back(s.name, paths);
  }
  KorvanLockHeld held(g_tokensLock);
  g_tokens = walk.devices;
  g_shared = std::move(shared);
  return walk;
}

std::vector<TokenDevice> ListedTokens() {
  KorvanLockHeld held(g_tokensLock);
  return g_tokens;
}

int RecordOfToken(const char* name) {
  if (!name) return -1;
  KorvanLockHeld held(g_tokensLock);
  for (const TokenDevice& d : g_tokens)
    if (d.name == name) return d.record;
  return -1;
}

bool NameOfSeveralLibraries(const char* name, std::string* paths) {
  if (!name) return false;
  KorvanLockHeld held(g_tokensLock);
  for (const auto& s : g_shared)
    if (s.first == name) {
      *paths = s.second;
      return true;
    }
  return false;
}

void ForgetListedTokens() {
  KorvanLockHeld held(g_tokensLock);
  g_tokens.clear();
  g_shared.clear();
}

ULONG TakeAllTokenSnapshot(char (*slots)[SKF_PATH_MAX], ULONG capacity) {
  ULONG count = 0;
  for (const SurveyedEntry& e : SurveyModuleList(ReadModuleList(false), TRUE)) {
    for (const std::string& name : e.names) {
      bool seen = false;
      for (ULONG k = 0; k < count && !seen; ++k) seen = name == slots[k];
      if (!seen && count < capacity) std::memcpy(slots[count++], name.c_str(), name.size() + 1);
    }
    if (count >= capacity) break;
  }
  return count;
}
