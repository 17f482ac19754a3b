// The diagnostic log, byte for byte, in C:\SKF_Korvan.log of the test's own
// Wine prefix.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core_fixture.h"
#include "harness.h"
#include "support/log.h"

namespace {

const char kLog[] = KORVAN_LOG_PATH;

void WriteRaw(const std::string& bytes) {
  FILE* f = std::fopen(kLog, "wb");
  ASSERT_NE(nullptr, f);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// Splits off the timestamp line and the empty line that follow a message.
// Returns "hh:mm:ss" and the millisecond text, or fails.
void ExpectTimestamp(const std::string& tail, std::string* hms = nullptr) {
  static const std::regex kStamp("Times: \\[(\\d\\d:\\d\\d:\\d\\d)-(\\d{2,3})\\]\r\n\r\n");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(tail, m, kStamp)) << "not a timestamp line and an empty line: \"" << tail << "\"";
  if (hms) *hms = m[1];
}

std::string LocalHms() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  char b[16];
  std::snprintf(b, sizeof b, "%02d:%02d:%02d", t.wHour, t.wMinute, t.wSecond);
  return b;
}

class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    harness::DeleteLog();
    RemoveDirectoryA(kLog);
    harness::ClearLogSettings();
  }
  void TearDown() override { SetUp(); }
};

TEST_F(LogTest, MessageThenTimestampThenEmptyLine) {
  const std::string before = LocalHms();
  WriteLog("SKF_Test begin, hDev=%x, szName=%s, ulLen=%d", 0xABCDu, "TOKEN-A", -5);
  const std::string after = LocalHms();
  const std::string log = harness::ReadLog();
  const std::string message = "SKF_Test begin, hDev=abcd, szName=TOKEN-A, ulLen=-5\r\n";
  ASSERT_EQ(message, log.substr(0, message.size()));
  std::string hms;
  ExpectTimestamp(log.substr(message.size()), &hms);
  if (before <= after) {  // not across midnight
    EXPECT_LE(before, hms) << "the local time of the entry";
    EXPECT_LE(hms, after) << "the local time of the entry";
  }
}

TEST_F(LogTest, FormatEndingInNewlineLeavesAnEmptyLine) {
  WriteLog("SKF_Test end\n");
  const std::string log = harness::ReadLog();
  const std::string head = "SKF_Test end\r\n\r\n";
  ASSERT_EQ(head, log.substr(0, head.size()));
  ExpectTimestamp(log.substr(head.size()));
}

// 2000 bytes of every value.
const std::string& LongData() {
  static const std::string data = [] {
    std::string d(2000, '\0');
    for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<char>(i * 7);
    return d;
  }();
  return data;
}

TEST_F(LogTest, EntriesOfEachWriter) {
  struct Case {
    const char* what;
    void (*write)();
    std::string bytes;
  };
  static const unsigned char kData[] = {0x00, 0xAB, 0x7F};
  const Case cases[] = {
      {"hex dump", [] { WriteLogHex(kData, 3); }, " 00 ab 7f\r\n"},
      {"one byte", [] { WriteLogHex(kData + 1, 1); }, " ab\r\n"},
      {"message line alone", [] { WriteLogLine("x=%d", 7); }, "x=7\r\n"},
      {"line ends inside a message", [] { WriteLogLine("a\nb\r\nc"); }, "a\r\nb\r\r\nc\r\n"},
      {"a message longer than any buffer of the writer",
       [] { WriteLogLine("%s|%s", std::string(3000, 'x').c_str(), std::string(3000, 'y').c_str()); },
       std::string(3000, 'x') + "|" + std::string(3000, 'y') + "\r\n"},
      {"a long dump", [] { WriteLogHex(LongData().data(), static_cast<unsigned long>(LongData().size())); },
       harness::Hex(LongData().data(), LongData().size()) + "\r\n"},
  };
  for (const Case& c : cases) {
    harness::DeleteLog();
    c.write();
    EXPECT_EQ(c.bytes, harness::ReadLog()) << c.what;
  }
}

// A held line waits for its thread's next entry and goes into the log in
// front of it; another thread's entries do not take it; FlushLogHold writes
// one still held; a line too long to hold is written at once.
TEST_F(LogTest, AHeldLineGoesWithItsThreadsNextEntry) {
  static const std::regex kStamp("Times: \\[\\d\\d:\\d\\d:\\d\\d-\\d{2,3}\\]\r\n\r\n");
  auto log = [] { return std::regex_replace(harness::ReadLog(), kStamp, "T|"); };
  HoldLog("held %d", 1);
  EXPECT_EQ("", log()) << "nothing written yet";
  std::thread([] {
    WriteLog("other");
    FlushLogHold();
  }).join();
  EXPECT_EQ("other\r\nT|", log());
  WriteLogLine("next");
  EXPECT_EQ("other\r\nT|held 1\r\nT|next\r\n", log());
  harness::DeleteLog();
  HoldLog("alone");
  FlushLogHold();
  FlushLogHold();
  EXPECT_EQ("alone\r\nT|", log());
  harness::DeleteLog();
  HoldLog("%s", std::string(3000, 'x').c_str());
  EXPECT_EQ(std::string(3000, 'x') + "\r\nT|", log());
  WriteLogLine("after");
  EXPECT_EQ(std::string(3000, 'x') + "\r\nT|after\r\n", log());
}

TEST_F(LogTest, EmptyDumpsCreateNoFile) {
  const unsigned char data[] = {1, 2, 3};
  WriteLogHex(nullptr, 3);
  WriteLogHex(data, 0);
  WriteLogHex(nullptr, 0);
  EXPECT_FALSE(harness::LogExists());
  // And on an existing log they add nothing.
  WriteRaw("kept\r\n");
  WriteLogHex(nullptr, 3);
  WriteLogHex(data, 0);
  EXPECT_EQ("kept\r\n", harness::ReadLog());
}

// With dumps on, a log that an entry creates may hold the messages being
// signed: it is made for Administrators, SYSTEM and the interactive user,
// none of the rights the folder hands down to every user. Read back from
// the created file (Wine keeps the rights as unix permissions: an ACE for
// everyone stands for the others' read permission).
TEST_F(LogTest, WithDumpsOnANewLogIsNotForEveryUser) {
  auto grantees = [] {
    std::vector<std::string> sids;
    HANDLE h = CreateFileA(kLog, READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(INVALID_HANDLE_VALUE, h);
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetSecurityInfo(h, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr, &sd) ==
            ERROR_SUCCESS &&
        dacl) {
      for (DWORD i = 0; i < dacl->AceCount; ++i) {
        ACCESS_ALLOWED_ACE* ace = nullptr;
        char* text = nullptr;
        if (GetAce(dacl, i, reinterpret_cast<void**>(&ace)) && ace->Header.AceType == ACCESS_ALLOWED_ACE_TYPE &&
            ConvertSidToStringSidA(&ace->SidStart, &text)) {
          sids.push_back(text);
          LocalFree(text);
        }
      }
    }
    if (sd) LocalFree(sd);
    CloseHandle(h);
    return sids;
  };
  const char* const kEveryUser[] = {"S-1-1-0", "S-1-5-11", "S-1-5-32-545"};  // Everyone, Authenticated Users, Users
  auto forEveryUser = [&](const std::vector<std::string>& sids) {
    for (const char* sid : kEveryUser)
      if (std::find(sids.begin(), sids.end(), sid) != sids.end()) return true;
    return false;
  };

  WriteLog("without dumps %d", 1);
  EXPECT_TRUE(forEveryUser(grantees())) << "the check sees no difference";
  harness::DeleteLog();
  harness::SetLogSetting(LOG_DUMPS_VALUE, 1);
  WriteLog("with dumps %d", 1);
  EXPECT_FALSE(forEveryUser(grantees()));
  EXPECT_EQ(std::vector<std::string>{"with dumps 1"}, harness::LogMessages());
}

TEST_F(LogTest, ExistingContentIsKept) {
  // Earlier entries, the last one without its newline, and bytes that text
  // mode must leave alone.
  const std::string earlier = std::string("old entry\r\nTimes: [01:02:03-04]\r\n\r\n\xD6\xD0 \x01\x7F tail", 37);
  WriteRaw(earlier);
  WriteLogLine("next");
  WriteLogHex("\x10", 1);
  EXPECT_EQ(earlier + "next\r\n 10\r\n", harness::ReadLog());
}

// An entry leaves the thread's last error as the call before it left it,
// so that an application still finds the vendor library's.
TEST_F(LogTest, EntriesKeepTheLastError) {
  const struct {
    const char* what;
    void (*prepare)();
  } cases[] = {
      {"no log yet", [] {}},
      {"an existing log", [] { WriteRaw("kept\r\n"); }},
      {"a directory in the log's place", [] { CreateDirectoryA(kLog, nullptr); }},
  };
  for (const auto& c : cases) {
    harness::DeleteLog();
    c.prepare();
    SetLastError(0x2345);
    WriteLog("entry %d", 1);
    WriteLogHex("\x01", 1);
    EXPECT_EQ(0x2345u, GetLastError()) << c.what;
    // Also the first entry of a thread, whose own data is made then.
    DWORD inThread = 0;
    std::thread([&] {
      SetLastError(0x2345);
      WriteLog("entry %d", 2);
      inThread = GetLastError();
    }).join();
    EXPECT_EQ(0x2345u, inThread) << c.what;
    RemoveDirectoryA(kLog);
  }
}

// The log is open only while an entry is written: a log renamed or deleted
// between two entries is left as it is, and the next entry starts a new file.
TEST_F(LogTest, ARenamedLogIsLeftAndTheNextEntryStartsANewOne) {
  const char kOld[] = "C:\\SKF_Korvan.old";
  DeleteFileA(kOld);
  WriteLogLine("first");
  ASSERT_TRUE(MoveFileA(kLog, kOld));
  WriteLogLine("second");
  EXPECT_EQ("second\r\n", harness::ReadLog());
  FILE* f = std::fopen(kOld, "rb");
  ASSERT_NE(nullptr, f);
  char b[32] = {0};
  size_t n = std::fread(b, 1, sizeof b, f);
  std::fclose(f);
  EXPECT_EQ("first\r\n", std::string(b, n));
  DeleteFileA(kOld);
}

// A reader that keeps the log open, as a log viewer does, sharing it for
// reading, writing and deleting.
HANDLE OpenAsReader() {
  return CreateFileA(kLog, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

TEST_F(LogTest, AReaderNeitherBlocksWritersNorMissesTheirEntries) {
  WriteLogLine("before");
  HANDLE reader = OpenAsReader();
  ASSERT_NE(INVALID_HANDLE_VALUE, reader);
  WriteLog("while read");
  WriteLogHex("\x01", 1);
  char b[256];
  DWORD n = 0;
  ASSERT_TRUE(ReadFile(reader, b, sizeof b, &n, nullptr));
  CloseHandle(reader);
  const std::string text(b, n);
  const std::string head = "before\r\nwhile read\r\n";
  ASSERT_EQ(head, text.substr(0, head.size()));
  ExpectTimestamp(text.substr(head.size(), text.size() - head.size() - 5));
  EXPECT_EQ(" 01\r\n", text.substr(text.size() - 5));
}

// A writer elsewhere that keeps the log open and never finishes its entry:
// each entry waits for it a bounded time and is then dropped; once one has
// waited in vain the next ones do not wait, and when the writer lets go the
// entries are written again.
TEST_F(LogTest, AWriterThatHoldsTheLogStallsOthersOnlyBriefly) {
  WriteRaw("");
  HANDLE hung = CreateFileA(kLog, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, hung);
  struct Entries {
    static DWORD WINAPI Run(void*) {
      for (int i = 0; i < 10; ++i) WriteLog("held %d", i);
      return 0;
    }
  };
  const DWORD t0 = GetTickCount();
  HANDLE writer = CreateThread(nullptr, 0, Entries::Run, nullptr, 0, nullptr);
  const bool ended = WaitForSingleObject(writer, 20000) == WAIT_OBJECT_0;
  const DWORD elapsed = GetTickCount() - t0;
  CloseHandle(writer);
  CloseHandle(hung);
  ASSERT_TRUE(ended) << "the entries never gave up on the held log";
  // One bounded wait of a second and short ones after it (about 1.9 s in
  // all), not a second per entry (10 s).
  EXPECT_LT(elapsed, 4000u);
  EXPECT_EQ("", harness::ReadLog()) << "the entries were dropped";

  WriteLogLine("after");
  EXPECT_EQ("after\r\n", harness::ReadLog());
}

// Another writer that holds the log: it shares it for reading only.
HANDLE HoldLog() {
  return CreateFileA(kLog, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// A hold of a few hundred ms, well within the wait of a second: the entry
// waits for it and gets in. Also after an entry that gave up on a hold and
// one that got through afterwards: that entry brought the full wait back.
TEST_F(LogTest, AnEntryOutwaitsAHoldOfAFewHundredMilliseconds) {
  const struct {
    const char* what;
    void (*before)();
  } cases[] = {
      {"a first hold", [] {}},
      {"after an entry dropped and one written",
       [] {
         HANDLE hung = HoldLog();
         ASSERT_NE(INVALID_HANDLE_VALUE, hung);
         WriteLogLine("dropped");
         CloseHandle(hung);
         WriteLogLine("written");
         EXPECT_EQ("written\r\n", harness::ReadLog()) << "the state before the hold";
       }},
  };
  struct Entry {
    HANDLE started;
    static DWORD WINAPI Run(void* p) {
      SetEvent(static_cast<Entry*>(p)->started);
      WriteLogLine("held");
      return 0;
    }
  };
  for (const auto& c : cases) {
    harness::DeleteLog();
    c.before();
    harness::DeleteLog();
    HANDLE hung = HoldLog();
    ASSERT_NE(INVALID_HANDLE_VALUE, hung);
    Entry entry{CreateEventA(nullptr, TRUE, FALSE, nullptr)};
    HANDLE writer = CreateThread(nullptr, 0, Entry::Run, &entry, 0, nullptr);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(entry.started, 20000));
    Sleep(300);
    CloseHandle(hung);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(writer, 20000));
    CloseHandle(writer);
    CloseHandle(entry.started);
    EXPECT_EQ("held\r\n", harness::ReadLog()) << c.what;
  }
}

// Seconds since 1970 of a local time on 10 March 2024.
long long LocalSeconds(int hour, int minute, int second) {
  std::tm t = {};
  t.tm_year = 124;
  t.tm_mon = 2;
  t.tm_mday = 10;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  t.tm_isdst = -1;
  return static_cast<long long>(std::mktime(&t));
}

TEST_F(LogTest, TimestampFields) {
  struct Case {
    const char* what;
    long long seconds;
    int millisecond;
    const char* line;
  };
  const Case cases[] = {
      {"5 ms", LocalSeconds(12, 34, 56), 5, "Times: [12:34:56-05]"},
      {"250 ms", LocalSeconds(12, 34, 56), 250, "Times: [12:34:56-250]"},
      {"0 ms", LocalSeconds(7, 8, 9), 0, "Times: [07:08:09-00]"},
      {"999 ms", LocalSeconds(23, 59, 59), 999, "Times: [23:59:59-999]"},
      {"just after midnight", LocalSeconds(0, 0, 1), 30, "Times: [00:00:01-30]"},
      {"before 1970", -1, 500, "Times: [00:00:00-00]"},
      {"far before 1970", -86400LL * 365 * 100, 7, "Times: [00:00:00-00]"},
      {"beyond what converts", 1000000000000000LL, 7, "Times: [00:00:00-00]"},
  };
  for (const Case& c : cases) {
    harness::DeleteLog();
    WriteLogTimeAt(c.seconds, c.millisecond);
    EXPECT_EQ(std::string(c.line) + "\r\n\r\n", harness::ReadLog()) << c.what;
  }
}

// With a directory in the log's place no entry can be written.
class UnwritableLogTest : public CoreTest {
 protected:
  harness::Vendor vendor{"vendor_a.dll"};

  struct Outcome {
    ULONG enumResult, size, connectResult;
    std::string names;
    DEVHANDLE handle;
  };

  Outcome EnumerateAndConnect() {
    ResetCore();
    vendor.Reset();
    vendor.SetDeviceNames({"TOKEN-A"});
    vendor.SetResult("SKF_ConnectDev", TV_ANY_CALL, 0x0B0B0001);
    vendor.SetOutDword("SKF_ConnectDev", TV_ANY_CALL, 2, 0x00C0FFEE);
    harness::SetModuleList("vendor_a.dll");
    Outcome o{};
    char names[256] = {0};
    ULONG size = sizeof names;
    o.enumResult = SKF_EnumDev(TRUE, names, &size);
    o.size = size;
    o.names.assign(names, size < sizeof names ? size : sizeof names);
    o.connectResult = SKF_ConnectDev(names, &o.handle);
    return o;
  }
};

TEST_F(UnwritableLogTest, ChangesNoResult) {
  const Outcome working = EnumerateAndConnect();
  ASSERT_EQ(0u, working.enumResult);
  ASSERT_EQ(0x0B0B0001u, working.connectResult);
  ASSERT_TRUE(harness::LogExists());

  harness::DeleteLog();
  ASSERT_TRUE(CreateDirectoryA(kLog, nullptr));
  WriteLog("dropped %d", 1);
  WriteLogLine("dropped");
  WriteLogTime();
  WriteLogHex("\x01\x02", 2);
  const Outcome blocked = EnumerateAndConnect();
  EXPECT_EQ(working.enumResult, blocked.enumResult);
  EXPECT_EQ(working.size, blocked.size);
  EXPECT_EQ(working.names, blocked.names);
  EXPECT_EQ(working.connectResult, blocked.connectResult);
  EXPECT_EQ(working.handle, blocked.handle);
  EXPECT_EQ(FILE_ATTRIBUTE_DIRECTORY, GetFileAttributesA(kLog) & FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_TRUE(RemoveDirectoryA(kLog)) << "the directory stayed empty";

  // The next entry that can be written is written.
  WriteLogLine("back");
  EXPECT_EQ("back\r\n", harness::ReadLog());
}

}  // namespace
