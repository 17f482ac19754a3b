// The log under load: two processes with eight threads each forward calls
// into the same log for a few seconds. Every line must be whole, every
// message line followed by its own timestamp line and an empty line, and
// every call must have left its begin and end line.
//
// The second process is this test program again, started with the name of
// a file in KORVAN_LOG_LOAD_COUNTS: it runs only this test, as the second
// writer, and leaves the number of calls of each of its threads there.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "dispatch/skf_types.h"
#include "gtest/gtest.h"
#include "harness.h"

namespace {

const char kCountsVar[] = "KORVAN_LOG_LOAD_COUNTS";
const char kReadyEvent[] = "Local\\KorvanLogLoadReady";
const char kGoEvent[] = "Local\\KorvanLogLoadGo";
const int kThreads = 8;
const DWORD kRunMs = 3000;

// The handle value that names a thread in its begin lines.
unsigned TagOf(int process, int thread) { return 0x1000 + process * 16 + thread; }

struct Writer {
  unsigned tag = 0;
  DWORD runMs = 0;
  unsigned long calls = 0;
  static DWORD WINAPI Run(void* p) {
    Writer* w = static_cast<Writer*>(p);
    BYTE random[16];
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < w->runMs) {
      SKF_GenRandom(reinterpret_cast<DEVHANDLE>(static_cast<uintptr_t>(w->tag)), random, sizeof random);
      ++w->calls;
    }
    return 0;
  }
};

// Enumerates and connects through the router, so that SKF_GenRandom
// reaches the test vendor.
bool Connect(harness::Vendor& vendor) {
  vendor.SetRecording(0);
  char names[256] = {0};
  ULONG size = sizeof names;
  DEVHANDLE hDev = nullptr;
  return SKF_EnumDev(TRUE, names, &size) == 0 && SKF_ConnectDev(names, &hDev) == 0;
}

// Runs the writers of one process after `go` is set; the calls per tag.
std::map<unsigned, unsigned long> RunWriters(int process, HANDLE go) {
  std::vector<Writer> writers(kThreads);
  std::vector<HANDLE> threads;
  for (int i = 0; i < kThreads; ++i) {
    writers[i].tag = TagOf(process, i);
    writers[i].runMs = kRunMs;
  }
  WaitForSingleObject(go, 60000);
  for (Writer& w : writers) threads.push_back(CreateThread(nullptr, 0, Writer::Run, &w, 0, nullptr));
  WaitForMultipleObjects(kThreads, threads.data(), TRUE, INFINITE);
  std::map<unsigned, unsigned long> calls;
  for (int i = 0; i < kThreads; ++i) {
    CloseHandle(threads[i]);
    calls[writers[i].tag] = writers[i].calls;
  }
  return calls;
}

bool IsTimestamp(const std::string& line) {
  // Times: [hh:mm:ss-ms] with two or three digits of milliseconds.
  static const char kShape[] = "Times: [dd:dd:dd-dd";
  if (line.size() < sizeof kShape || line.size() > sizeof kShape + 1 || line.back() != ']') return false;
  for (size_t i = 0; i + 1 < line.size(); ++i) {
    char want = i < sizeof kShape - 1 ? kShape[i] : 'd';
    if (want == 'd' ? !(line[i] >= '0' && line[i] <= '9') : line[i] != want) return false;
  }
  return true;
}

// The tag of a begin line "SKF_GenRandom begin, hDev=<hex>, ulRandomLen=10".
bool BeginTag(const std::string& line, unsigned* tag) {
  static const std::string kHead = "SKF_GenRandom begin, hDev=", kTail = ", ulRandomLen=10";
  if (line.compare(0, kHead.size(), kHead) != 0 || line.size() <= kHead.size() + kTail.size() ||
      line.compare(line.size() - kTail.size(), kTail.size(), kTail) != 0)
    return false;
  const std::string hex = line.substr(kHead.size(), line.size() - kHead.size() - kTail.size());
  if (hex.find_first_not_of("0123456789abcdef") != std::string::npos) return false;
  *tag = static_cast<unsigned>(std::strtoul(hex.c_str(), nullptr, 16));
  return true;
}

struct Tally {
  std::map<unsigned, unsigned long> begins;
  unsigned long ends = 0;
  std::vector<std::string> bad;  // the first few lines that are not whole entries
};

Tally Read(const std::string& log) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < log.size()) {
    size_t end = log.find("\r\n", pos);
    if (end == std::string::npos) end = log.size();
    lines.push_back(log.substr(pos, end - pos));
    pos = end + 2;
  }
  Tally t;
  auto bad = [&t](const std::string& what) {
    if (t.bad.size() < 8) t.bad.push_back(what);
  };
  for (size_t i = 0; i < lines.size();) {
    unsigned tag = 0;
    if (BeginTag(lines[i], &tag)) {
      ++t.begins[tag];
    } else if (lines[i] == "SKF_GenRandom end ok dwRet = 0") {
      ++t.ends;
    } else {
      bad("not a whole message line: \"" + lines[i] + "\"");
      ++i;
      continue;
    }
    if (i + 2 >= lines.size() || !IsTimestamp(lines[i + 1]) || !lines[i + 2].empty()) {
      bad("no timestamp line and empty line after \"" + lines[i] + "\"");
      ++i;
      continue;
    }
    i += 3;
  }
  return t;
}

std::string CountsFile() {
  char dir[MAX_PATH];
  GetTempPathA(MAX_PATH, dir);
  return std::string(dir) + "korvan-log-load-counts.txt";
}

TEST(LogLoadTest, TwoProcessesWithEightThreadsEachKeepEveryLineWhole) {
  harness::Vendor vendor("vendor_a.dll");
  vendor.SetDeviceNames({"TOKEN-LOAD"});
  char countsPath[MAX_PATH];
  if (GetEnvironmentVariableA(kCountsVar, countsPath, MAX_PATH)) {
    // The second writer.
    HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, kReadyEvent);
    HANDLE go = OpenEventA(SYNCHRONIZE, FALSE, kGoEvent);
    ASSERT_TRUE(ready && go);
    ASSERT_TRUE(Connect(vendor));
    SetEvent(ready);
    std::map<unsigned, unsigned long> calls = RunWriters(1, go);
    FILE* f = std::fopen(countsPath, "w");
    ASSERT_NE(nullptr, f);
    for (const auto& c : calls) std::fprintf(f, "%u %lu\n", c.first, c.second);
    std::fclose(f);
    return;
  }

  harness::SetModuleList("vendor_a.dll");
  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, kReadyEvent);
  HANDLE go = CreateEventA(nullptr, TRUE, FALSE, kGoEvent);
  ASSERT_TRUE(ready && go);
  ASSERT_TRUE(Connect(vendor));

  const std::string counts = CountsFile();
  DeleteFileA(counts.c_str());
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  SetEnvironmentVariableA(kCountsVar, counts.c_str());
  // A second writer that a failed check left running ends with the test.
  harness::Child child(self, "--gtest_filter=LogLoadTest.* --gtest_color=no", "C:\\", false);
  SetEnvironmentVariableA(kCountsVar, nullptr);
  ASSERT_TRUE(child.started());
  HANDLE both[] = {ready, child.process()};
  ASSERT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(2, both, FALSE, 120000)) << "the second writer is ready";

  harness::DeleteLog();
  SetEvent(go);
  std::map<unsigned, unsigned long> calls = RunWriters(0, go);
  EXPECT_EQ(0u, child.Finish().exitCode) << "the second writer's own checks";
  FILE* f = std::fopen(counts.c_str(), "r");
  ASSERT_NE(nullptr, f) << "the second writer's counts";
  unsigned tag;
  unsigned long n;
  while (std::fscanf(f, "%u %lu", &tag, &n) == 2) calls[tag] = n;
  std::fclose(f);
  DeleteFileA(counts.c_str());
  ASSERT_EQ(2u * kThreads, calls.size());

  const Tally t = Read(harness::ReadLog());
  for (const std::string& b : t.bad) ADD_FAILURE() << b;
  unsigned long total = 0, lost = 0;
  for (const auto& c : calls) {
    total += c.second;
    auto found = t.begins.find(c.first);
    unsigned long logged = found == t.begins.end() ? 0 : found->second;
    if (logged != c.second) lost += c.second > logged ? c.second - logged : 0;
    EXPECT_EQ(c.second, logged) << "begin lines of the thread with hDev=" << std::hex << c.first;
  }
  EXPECT_EQ(total, t.ends) << "end lines";
  EXPECT_EQ(calls.size(), t.begins.size()) << "begin lines only of the writers' threads";
  std::printf("%lu calls of 16 threads in 2 processes; %lu begin lines missing; %lu end lines\n", total, lost,
              t.ends);
  CloseHandle(ready);
  CloseHandle(go);
  harness::ClearModuleList();
  harness::DeleteLog();
}

}  // namespace
