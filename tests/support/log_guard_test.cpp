// What the log writes into and what it lets through: never into a file that
// a link, a second hard link or a directory puts in the log's place, and
// never a line break from a caller's or a vendor's text.
#include <windows.h>

#include <cstdio>
#include <string>

#include "core_fixture.h"
#include "harness.h"
#include "support/log.h"

namespace {

const char kLog[] = KORVAN_LOG_PATH;
const char kTarget[] = "C:\\korvan-link-target.txt";
const char kTargetText[] = "the user's file\r\n";

// The file's bytes, or "<missing>" when there is none to open.
std::string ReadFileBytes(const char* path) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return "<missing>";
  std::fclose(f);
  return harness::ReadFileBytes(path);
}

void WriteFileBytes(const char* path, const std::string& bytes) {
  FILE* f = std::fopen(path, "wb");
  ASSERT_NE(nullptr, f) << path;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// Runs a unix program on the unix names of Windows paths in drive_c (Wine
// starts it as a unix program), then waits until exists(path) says done:
// the handle of a unix program does not tell when it has ended.
bool RunUnix(const char* program, const char* options, const char* path1, const char* path2,
             bool (*done)(const char* path), const char* watched) {
  typedef char*(CDECL * UnixName)(const WCHAR*);
  UnixName unixName = reinterpret_cast<UnixName>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
  if (!unixName) return false;
  auto toUnix = [unixName](const char* path) {
    WCHAR wide[MAX_PATH];
    MultiByteToWideChar(CP_ACP, 0, path, -1, wide, MAX_PATH);
    char* name = unixName(wide);
    std::string s = name ? name : "";
    if (name) HeapFree(GetProcessHeap(), 0, name);
    return "\"" + s + "\"";
  };
  std::string command = std::string(program) + " " + options + " " + toUnix(path1);
  if (path2) command += " " + toUnix(path2);
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  for (DWORD start = GetTickCount(); GetTickCount() - start < 20000; Sleep(10))
    if (done(watched)) return true;
  return false;
}

// Whether the folder lists the name (a dangling link too).
bool Listed(const char* path) {
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA(path, &found);
  if (h == INVALID_HANDLE_VALUE) return false;
  FindClose(h);
  return true;
}
// Whether nothing at all has the name, not even a dangling link (which the
// folder does not list): a new file can be made there (and is gone again).
bool Free(const char* path) {
  HANDLE h = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  CloseHandle(h);
  return true;
}

// A unix symbolic link: Wine shows it as the file it points to.
bool MakeSymbolicLink(const char* target, const char* link) {
  return RunUnix("/bin/ln", "-s", target, link, Listed, link);
}
// Removes a name without following it: Wine's DeleteFile of a symbolic
// link deletes the file it points to.
bool RemoveName(const char* path) { return Free(path) || RunUnix("/bin/rm", "-rf", path, nullptr, Free, path); }

// One entry of each writer.
void WriteOneOfEach() {
  WriteLog("SKF_ConnectDev begin, szName=%s", "TOKEN");
  WriteLogLine("line");
  WriteLogTime();
  WriteLogHex("\x01\x02", 2);
  WriteLogData("\x01\x02", 2);
}

class LogGuardTest : public ::testing::Test {
 protected:
  void SetUp() override { Clean(); }
  void TearDown() override { Clean(); }
  static void Clean() {
    ASSERT_TRUE(RemoveName(kLog));
    harness::DeleteLog();
    DeleteFileA(kTarget);
    harness::ClearLogSettings();
  }
};

// A user may plant C:\SKF_Korvan.log as a link to a file of their choosing
// before a process with more rights logs: nothing lands in that file, the
// caller's last error stays, and once the link is gone the log is written
// again.
TEST_F(LogGuardTest, ALinkInTheLogsPlaceGetsNoEntry) {
  struct Case {
    const char* what;
    bool (*plant)();
    bool targetExists;
  };
  const Case cases[] = {
      {"a symbolic link to a file",
       [] {
         WriteFileBytes(kTarget, kTargetText);
         return MakeSymbolicLink(kTarget, kLog);
       },
       true},
      // The file system may give the deleted log's number to the new file.
      {"a symbolic link to a file made after the log was deleted",
       [] {
         WriteLogLine("the log before");
         harness::DeleteLog();
         WriteFileBytes(kTarget, kTargetText);
         return MakeSymbolicLink(kTarget, kLog);
       },
       true},
      // The same, the file of the very size the log had.
      {"a symbolic link to a file of the log's size made after the log was deleted",
       [] {
         WriteLogLine("the log before!");
         harness::DeleteLog();
         WriteFileBytes(kTarget, kTargetText);
         return MakeSymbolicLink(kTarget, kLog);
       },
       true},
      {"a symbolic link to nothing yet",
       [] {
         WriteFileBytes(kTarget, kTargetText);
         return MakeSymbolicLink(kTarget, kLog) && DeleteFileA(kTarget);
       },
       false},
      {"a second hard link of a file",
       [] {
         WriteFileBytes(kTarget, kTargetText);
         return CreateHardLinkA(kLog, kTarget, nullptr) != FALSE;
       },
       true},
      {"a directory", [] { return CreateDirectoryA(kLog, nullptr) != FALSE; }, false},
  };
  for (const Case& c : cases) {
    Clean();
    ASSERT_TRUE(c.plant()) << c.what;
    SetLastError(0x2345);
    WriteOneOfEach();
    EXPECT_EQ(0x2345u, GetLastError()) << c.what;
    EXPECT_EQ(c.targetExists ? std::string(kTargetText) : "<missing>", ReadFileBytes(kTarget)) << c.what;
    // The rotation never moved the planted name either.
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(KORVAN_LOG_ROTATED_PATH)) << c.what;

    ASSERT_TRUE(RemoveName(kLog)) << c.what;
    EXPECT_EQ(c.targetExists ? std::string(kTargetText) : "<missing>", ReadFileBytes(kTarget)) << c.what;
    WriteLogLine("back");
    EXPECT_EQ("back\r\n", harness::ReadLog()) << c.what;
  }
}

// A device name with a line break in it cannot write an entry of its own:
// the break is written as \x0a inside the one begin line.
class LogTextTest : public CoreTest {};

TEST_F(LogTextTest, ALineBreakInANameStaysInsideItsLine) {
  char forged[] = "TOKEN\r\nSKF_VerifyPIN end ok dwRet = 0\r\nTimes: [10:00:00-00]\r\n";
  DEVHANDLE hDev = nullptr;
  SKF_ConnectDev(forged, &hDev);
  const std::string escaped = "TOKEN\\x0d\\x0aSKF_VerifyPIN end ok dwRet = 0\\x0d\\x0aTimes: [10:00:00-00]\\x0d\\x0a";
  const std::vector<std::string> lines = harness::LogMessages();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ("SKF_ConnectDev begin, szName=" + escaped, lines[0]);
  // Every line of the file is an entry's own: a message line of the DLL,
  // its timestamp line or the empty line after it.
  const std::string log = harness::ReadLog();
  size_t pos = 0, stamps = 0;
  while (pos < log.size()) {
    size_t end = log.find("\r\n", pos);
    ASSERT_NE(std::string::npos, end) << "a line without its end";
    const std::string line = log.substr(pos, end - pos);
    pos = end + 2;
    if (line.rfind("Times: [", 0) == 0) ++stamps;
    EXPECT_TRUE(line.empty() || line.rfind("Times: [", 0) == 0 || line.rfind("SKF_ConnectDev", 0) == 0 ||
                line.rfind("Korvan_", 0) == 0 || line.rfind("szDLLPaths", 0) == 0)
        << "a line that no entry of this call writes: \"" << line << "\"";
  }
  EXPECT_EQ(lines.size(), stamps) << "one timestamp line per message line";
}

}  // namespace
