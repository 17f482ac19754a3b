#include "pin_env.h"

#include <tlhelp32.h>

#include <cstring>

#include "harness.h"
#include "pin/cache_security.h"
#include "pin/pin_cache.h"
#include "squatter/squatter.h"

namespace pinenv {

OwnSection::OwnSection() {
  OwnerOnlySecurity security;
  section_ = CreateFileMappingA(INVALID_HANDLE_VALUE, security.attributes(), PAGE_READWRITE, 0,
                                KORVAN_PIN_SECTION_BYTES, KORVAN_PIN_SECTION);
  if (section_) view_ = static_cast<char*>(MapViewOfFile(section_, FILE_MAP_WRITE, 0, 0, 0));
  if (view_) std::memset(view_, 0, KORVAN_PIN_SECTION_SIZE);
}

OwnSection::~OwnSection() {
  if (view_) UnmapViewOfFile(view_);
  if (section_) CloseHandle(section_);
}

void OwnSection::Put(const std::string& bytes) {
  std::memset(view_, 0, KORVAN_PIN_SECTION_SIZE);
  std::memcpy(view_, bytes.data(), bytes.size() < 64 ? bytes.size() : 64);
}

std::string OwnSection::Bytes() const { return std::string(view_, KORVAN_PIN_SECTION_SIZE); }

std::string OwnSection::Pin() const { return std::string(view_, strnlen(view_, KORVAN_PIN_SECTION_SIZE)); }

Squatter::Squatter(const std::string& args) {
  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, SQUATTER_READY_EVENT);
  ResetEvent(ready);
  std::string cmd = "\"" + ExeFolder() + "\\pin_squatter.exe\" " + args;
  STARTUPINFOA si;
  std::memset(&si, 0, sizeof si);
  si.cb = sizeof si;
  PROCESS_INFORMATION pi;
  if (CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    CloseHandle(pi.hThread);
    process_ = pi.hProcess;
    HANDLE both[2] = {ready, process_};
    ready_ = WaitForMultipleObjects(2, both, FALSE, 30000) == WAIT_OBJECT_0;
  }
  CloseHandle(ready);
}

Squatter::~Squatter() {
  if (!process_) return;
  TerminateProcess(process_, 0);
  WaitForSingleObject(process_, 30000);
  CloseHandle(process_);
}

std::string SectionBytes() {
  HANDLE h = OpenFileMappingA(FILE_MAP_READ, FALSE, KORVAN_PIN_SECTION);
  if (!h) return "";
  const char* v = static_cast<const char*>(MapViewOfFile(h, FILE_MAP_READ, 0, 0, 0));
  std::string bytes = v ? std::string(v, KORVAN_PIN_SECTION_SIZE) : "";
  if (v) UnmapViewOfFile(v);
  CloseHandle(h);
  return bytes;
}

bool SectionExists() {
  HANDLE h = OpenFileMappingA(FILE_MAP_READ, FALSE, KORVAN_PIN_SECTION);
  if (!h) return false;
  CloseHandle(h);
  return true;
}

bool WaitSection(bool present) {
  for (int t = 0; t < 30000; t += 50) {
    if (SectionExists() == present) return true;
    Sleep(50);
  }
  return false;
}

std::string CompanionPath() { return ExeFolder() + "\\korvan-companion.exe"; }

std::vector<DWORD> CompanionPids() {
  std::vector<DWORD> pids;
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return pids;
  PROCESSENTRY32 e;
  e.dwSize = sizeof e;
  for (BOOL ok = Process32First(snap, &e); ok; ok = Process32Next(snap, &e))
    if (_stricmp(e.szExeFile, "korvan-companion.exe") == 0) pids.push_back(e.th32ProcessID);
  CloseHandle(snap);
  return pids;
}

DWORD RunCompanion(const std::string& args, bool wait, HANDLE* process, const std::string& path) {
  harness::Child child(path, args, "C:\\", false);
  if (!child.started()) return static_cast<DWORD>(-1);
  if (wait) return child.Finish().exitCode;
  HANDLE h = child.Release();
  if (process)
    *process = h;
  else
    CloseHandle(h);
  return STILL_ACTIVE;
}

void StopCompanions() {
  std::vector<DWORD> pids = CompanionPids();
  if (pids.empty()) return;
  RunCompanion("--stop", true);
  for (DWORD pid : CompanionPids()) {
    HANDLE p = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!p) continue;
    WaitForSingleObject(p, 60000);
    CloseHandle(p);
  }
}

void SetRunValue(const std::string& path) { harness::SetRegString(KORVAN_RUN_KEY, KORVAN_RUN_VALUE, path); }
void DeleteRunValue() { harness::DeleteRegValue(KORVAN_RUN_KEY, KORVAN_RUN_VALUE); }

}  // namespace pinenv
