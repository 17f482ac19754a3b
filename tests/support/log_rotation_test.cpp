// The log's size cap: the entry that brings C:\SKF_Korvan.log to the cap is
// its last, the file becomes C:\SKF_Korvan.1.log (replacing the one before)
// and the next entry starts a new log; the cap comes from KorvanLogMaxKB.
// No entry is lost when writers of several processes and threads meet at the
// moment of rotation.
//
// The second process of the concurrent test is this test program again,
// started with KORVAN_LOG_ROTATION_CHILD set: it runs only that test, as
// the second writer.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "harness.h"
#include "support/log.h"
#include "support/log_texts.h"

namespace {

const char kRotated[] = KORVAN_LOG_ROTATED_PATH;

using harness::ReadFileBytes;

bool Exists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

unsigned long long SizeOf(const char* path) {
  WIN32_FILE_ATTRIBUTE_DATA a;
  if (!GetFileAttributesExA(path, GetFileExInfoStandard, &a)) return 0;
  return (static_cast<unsigned long long>(a.nFileSizeHigh) << 32) | a.nFileSizeLow;
}

class LogRotationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    harness::DeleteLog();
    harness::ClearLogSettings();
  }
  void TearDown() override { SetUp(); }
};

// An entry of exactly `bytes` bytes in the file (a line alone), numbered.
void WriteEntryOf(size_t bytes, int number) {
  char head[16];
  std::snprintf(head, sizeof head, "%08d", number);
  WriteLogLine("%s%s", head, std::string(bytes - 2 - 8, '.').c_str());
}

TEST_F(LogRotationTest, TheEntryThatReachesTheCapIsTheLastOfItsFile) {
  struct Case {
    const char* what;
    void (*set)();
    size_t entryBytes;
    int entries;  // the one that reaches the cap
  };
  const Case cases[] = {
      {"no setting: 10 MB", [] {}, 1 << 20, 10},
      {"0: 10 MB", [] { harness::SetLogSetting(LOG_MAX_KB_VALUE, 0); }, 1 << 20, 10},
      {"1 KB", [] { harness::SetLogSetting(LOG_MAX_KB_VALUE, 1); }, 100, 11},
  };
  for (const Case& c : cases) {
    SetUp();
    c.set();
    for (int i = 1; i < c.entries; ++i) WriteEntryOf(c.entryBytes, i);
    EXPECT_FALSE(Exists(kRotated)) << c.what << ": rotated before the cap";
    EXPECT_EQ(c.entryBytes * (c.entries - 1), SizeOf(KORVAN_LOG_PATH)) << c.what;
    WriteEntryOf(c.entryBytes, c.entries);
    EXPECT_FALSE(Exists(KORVAN_LOG_PATH)) << c.what << ": not rotated at the cap";
    EXPECT_EQ(c.entryBytes * c.entries, SizeOf(kRotated)) << c.what;
  }
}

// Two rotations: the older rotated log is replaced, and every entry is in
// the file where its turn puts it, whole and in order.
TEST_F(LogRotationTest, OneRotatedLogIsKept) {
  harness::SetLogSetting(LOG_MAX_KB_VALUE, 1);
  std::string first, second, third;
  for (int i = 1; i <= 25; ++i) {
    WriteEntryOf(100, i);
    char head[16];
    std::snprintf(head, sizeof head, "%08d", i);
    std::string entry = head + std::string(90, '.') + "\r\n";
    (i <= 11 ? first : i <= 22 ? second : third) += entry;
  }
  EXPECT_EQ(second, ReadFileBytes(kRotated));
  EXPECT_EQ(third, harness::ReadLog());
}

// A changed setting reaches a running program within about a second,
// without a registry read for every entry.
TEST_F(LogRotationTest, AChangedCapIsTakenUpWithinASecond) {
  harness::SetLogSetting(LOG_MAX_KB_VALUE, 1);
  WriteEntryOf(100, 1);
  const DWORD value = 2;
  harness::SetRegValue(MODULE_LIST_KEY, LOG_MAX_KB_VALUE, REG_DWORD, &value, sizeof value);
  Sleep(1100);
  for (int i = 2; i <= 20; ++i) WriteEntryOf(100, i);
  EXPECT_FALSE(Exists(kRotated)) << "rotated at the old cap";
  WriteEntryOf(100, 21);
  EXPECT_TRUE(Exists(kRotated)) << "not rotated at the new cap";
}

// What keeps the rotation from happening: the log stops at its cap, with
// one line saying so (the cap stays on, however many entries follow), and
// once the obstacle is gone a later entry rotates and the log goes on.
TEST_F(LogRotationTest, AFailedRotationStopsTheLogAtItsCapUntilItSucceeds) {
  struct Case {
    const char* what;
    HANDLE (*block)();  // a handle to close to lift it, or null
    void (*lift)(HANDLE);
  } const cases[] = {
      {"a directory at the rotated name",
       [] {
         EXPECT_TRUE(CreateDirectoryA(kRotated, nullptr));
         return static_cast<HANDLE>(nullptr);
       },
       [](HANDLE) { EXPECT_TRUE(RemoveDirectoryA(kRotated)); }},
      {"a reader that does not share deletion",
       [] {
         WriteLogLine("x");  // the log exists to be held
         return CreateFileA(KORVAN_LOG_PATH, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
       },
       [](HANDLE h) { CloseHandle(h); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    harness::DeleteLog();
    RemoveDirectoryA(kRotated);
    harness::SetLogSetting(LOG_MAX_KB_VALUE, 1);
    HANDLE held = c.block();
    for (int i = 1; i <= 40; ++i) WriteEntryOf(100, i);
    const std::vector<std::string> lines = harness::LogMessages();
    const std::string full = std::string(LOG_SELF LOG_FULL) + "1 KB, not rotated to " + kRotated;
    const auto said = std::count_if(lines.begin(), lines.end(),
                                    [&](const std::string& l) { return l.rfind(full, 0) == 0; });
    EXPECT_EQ(1, said) << harness::ReadLog();
    // The entry that reached the cap is the last; the line after it is all.
    EXPECT_EQ(12u + (held ? 1 : 0), lines.size()) << harness::ReadLog();
    EXPECT_NE(std::string::npos, harness::ReadLog().find("00000011"));

    c.lift(held);
    Sleep(1100);
    WriteEntryOf(100, 41);
    EXPECT_NE(std::string::npos, ReadFileBytes(kRotated).find(full)) << "the full log was not rotated";
    EXPECT_EQ(std::string("00000041") + std::string(90, '.') + "\r\n", harness::ReadLog());
  }
  harness::DeleteLog();
}

// KorvanLogPath puts the log and its rotated copy into a folder; a value
// that is not an absolute path on a drive is refused, said once in the
// log, and the log stays where it was.
TEST_F(LogRotationTest, KorvanLogPathMovesTheLogIntoAFolder) {
  const char kFolder[] = "C:\\korvan-logs";
  const std::string inFolder = std::string(kFolder) + "\\SKF_Korvan.log";
  const std::string rotatedInFolder = std::string(kFolder) + "\\SKF_Korvan.1.log";
  ASSERT_TRUE(CreateDirectoryA(kFolder, nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
  struct Case {
    const char* value;
    bool taken;
  } const cases[] = {
      {"C:\\korvan-logs", true},          {"c:\\korvan-logs\\", true},     {"C:\\\\korvan-logs", true},
      {"korvan-logs", false},             {"\\korvan-logs", false},        {"\\\\server\\share\\logs", false},
      {"\\\\?\\C:\\korvan-logs", false},  {"\\\\.\\C:\\korvan-logs", false}, {"C:\\korvan-logs\\..\\x", false},
      {"C:/korvan-logs", false},          {"C:korvan-logs", false},        {"C:\\korvan-logs:stream", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    harness::DeleteLog();
    DeleteFileA(inFolder.c_str());
    DeleteFileA(rotatedInFolder.c_str());
    harness::SetRegString(MODULE_LIST_KEY, LOG_PATH_VALUE, c.value);
    ForgetLogSettings();
    WriteLog("one %d", 1);
    WriteLog("two %d", 2);
    const std::vector<std::string> there = {"one 1", "two 2"};
    if (c.taken) {
      EXPECT_FALSE(harness::LogExists());
      EXPECT_EQ(0u, ReadFileBytes(inFolder.c_str()).rfind("one 1\r\n", 0));
      DeleteFileA(inFolder.c_str());
      harness::SetLogSetting(LOG_MAX_KB_VALUE, 1);
      for (int i = 1; i <= 11; ++i) WriteEntryOf(100, i);
      EXPECT_NE(std::string::npos, ReadFileBytes(rotatedInFolder.c_str()).find("00000011")) << "not rotated there";
      EXPECT_FALSE(Exists(kRotated));
      WriteLog("two %d", 2);
      EXPECT_EQ("two 2\r\n", ReadFileBytes(inFolder.c_str()).substr(0, 7));
    } else {
      EXPECT_FALSE(Exists(inFolder.c_str()));
      const std::vector<std::string> expected = {
          std::string(LOG_SELF LOG_PATH_REFUSED) + c.value + ", the log stays at " KORVAN_LOG_PATH, "one 1", "two 2"};
      EXPECT_EQ(expected, harness::LogMessages());
    }
    harness::ClearLogSettings();
  }
  DeleteFileA(inFolder.c_str());
  DeleteFileA(rotatedInFolder.c_str());
  RemoveDirectoryA(kFolder);
}

const char kChildVar[] = "KORVAN_LOG_ROTATION_CHILD";
const char kReadyEvent[] = "Local\\KorvanLogRotationReady";
const char kGoEvent[] = "Local\\KorvanLogRotationGo";
const int kThreads = 4;
const int kEntriesPerThread = 500;

struct Writer {
  int process = 0, thread = 0;
  HANDLE go = nullptr;
  static DWORD WINAPI Run(void* p) {
    Writer* w = static_cast<Writer*>(p);
    WaitForSingleObject(w->go, 60000);
    const std::string pad(60, '.');
    for (int i = 0; i < kEntriesPerThread; ++i) WriteLog("rotation p=%d t=%d i=%d %s", w->process, w->thread, i, pad.c_str());
    return 0;
  }
};

void RunWriters(int process, HANDLE go) {
  std::vector<Writer> writers(kThreads);
  std::vector<HANDLE> threads;
  for (int i = 0; i < kThreads; ++i) {
    writers[i].process = process;
    writers[i].thread = i;
    writers[i].go = go;
    threads.push_back(CreateThread(nullptr, 0, Writer::Run, &writers[i], 0, nullptr));
  }
  WaitForMultipleObjects(kThreads, threads.data(), TRUE, INFINITE);
  for (HANDLE t : threads) CloseHandle(t);
}

// About 460 KB of entries against a cap of 256 KB: exactly one rotation, in
// the middle of the writing.
TEST(LogRotationLoadTest, TwoProcessesWithFourThreadsEachLoseNoEntryAtTheRotation) {
  if (GetEnvironmentVariableA(kChildVar, nullptr, 0)) {
    HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, kReadyEvent);
    HANDLE go = OpenEventA(SYNCHRONIZE, FALSE, kGoEvent);
    ASSERT_TRUE(ready && go);
    SetEvent(ready);
    RunWriters(1, go);
    return;
  }
  harness::DeleteLog();
  harness::SetLogSetting(LOG_MAX_KB_VALUE, 256);
  HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, kReadyEvent);
  HANDLE go = CreateEventA(nullptr, TRUE, FALSE, kGoEvent);
  ASSERT_TRUE(ready && go);
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string command = std::string("\"") + self + "\" --gtest_filter=LogRotationLoadTest.* --gtest_color=no";
  SetEnvironmentVariableA(kChildVar, "1");
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  BOOL started = CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
  SetEnvironmentVariableA(kChildVar, nullptr);
  ASSERT_TRUE(started) << "error " << GetLastError();
  CloseHandle(pi.hThread);
  struct EndsWithTheTest {
    HANDLE process;
    ~EndsWithTheTest() {
      if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) TerminateProcess(process, 1);
      CloseHandle(process);
    }
  } child{pi.hProcess};
  HANDLE both[] = {ready, pi.hProcess};
  ASSERT_EQ(WAIT_OBJECT_0, WaitForMultipleObjects(2, both, FALSE, 120000)) << "the second writer is ready";
  SetEvent(go);
  RunWriters(0, go);
  ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(pi.hProcess, 120000));
  DWORD exitCode = 1;
  GetExitCodeProcess(pi.hProcess, &exitCode);
  EXPECT_EQ(0u, exitCode) << "the second writer's own checks";

  const std::string rotated = ReadFileBytes(kRotated), log = harness::ReadLog();
  EXPECT_GE(rotated.size(), 256u * 1024) << "one rotation";
  EXPECT_LT(log.size(), 256u * 1024) << "only one rotation";
  // Each file holds whole entries only: a message, its timestamp line and
  // an empty line; together they hold every entry once.
  std::map<std::string, int> seen;
  for (const std::string* file : {&rotated, &log}) {
    size_t pos = 0;
    while (pos < file->size()) {
      size_t a = file->find("\r\n", pos);
      size_t b = a == std::string::npos ? a : file->find("\r\n", a + 2);
      ASSERT_TRUE(b != std::string::npos && file->compare(b, 4, "\r\n\r\n") == 0) << "a torn entry at " << pos;
      const std::string message = file->substr(pos, a - pos);
      ASSERT_EQ(0, message.compare(0, 9, "rotation ")) << message;
      ASSERT_EQ(0, file->compare(a + 2, 8, "Times: [")) << message;
      ++seen[message];
      pos = b + 4;
    }
  }
  const std::string pad(60, '.');
  int missing = 0;
  for (int p = 0; p < 2; ++p)
    for (int t = 0; t < kThreads; ++t)
      for (int i = 0; i < kEntriesPerThread; ++i) {
        char m[160];
        std::snprintf(m, sizeof m, "rotation p=%d t=%d i=%d %s", p, t, i, pad.c_str());
        auto found = seen.find(m);
        if (found == seen.end()) {
          ++missing;
        } else {
          EXPECT_EQ(1, found->second) << m;
        }
      }
  EXPECT_EQ(0, missing) << "entries lost";
  EXPECT_EQ(2u * kThreads * kEntriesPerThread, seen.size());
  CloseHandle(ready);
  CloseHandle(go);
  harness::ClearLogSettings();
  harness::DeleteLog();
}

}  // namespace
