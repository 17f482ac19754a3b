// The world that the Win32 stand-in answers from: the executable's path,
// the registry value, Config.ini, the loader's search flags and up to four
// vendor libraries, each answering its SKF_EnumDev with what it is told.
// The stand-in records what the code under test did with it.
#pragma once

#include <string>
#include <vector>

#include "windows.h"

// One answer of a vendor's SKF_EnumDev: its result, the size it reports,
// and the bytes it writes into the buffer (never more than it is told).
struct VendorAnswer {
  ULONG result = 0;
  ULONG reportedSize = 0;
  std::string bytes;
};

struct StandInVendor {
  bool missing = false;    // no such file
  bool lacksName = false;  // does not export a required name
  std::vector<VendorAnswer> answers;  // used in turn, from the first again
  size_t next = 0;
  int references = 0;
};

// One SKF_EnumDev call into a vendor with a buffer: the size it was told
// and the told bytes as the vendor left them.
struct VendorCall {
  int vendor;
  ULONG told;
  std::string buffer;
  VendorAnswer answer;
};

struct StandInWorld {
  std::string exePath = "C:\\App\\prog.exe";
  std::string systemDir = "C:\\windows\\system32";
  bool searchFlags = true;  // LoadLibraryExA knows LOAD_LIBRARY_SEARCH_DEFAULT_DIRS
  bool regKey = false, regValue = false;
  DWORD regType = REG_SZ;
  std::string regData;      // the stored bytes, with or without a NUL
  bool configInFolder = false;  // DetectionTool2\Config.ini exists
  std::string configValue;  // the szDLLPath value of whichever file is read (no NUL)
  std::vector<StandInVendor> vendors;

  // Records.
  std::vector<VendorCall> calls;
  std::vector<std::string> profileFiles;  // files whose value was read
  std::vector<std::string> log;           // formatted log lines
};

extern StandInWorld g_world;

// Resets the world to its defaults and forgets the records.
void ResetStandIn();
// The folder of the executable by whole characters of code page 936, the
// way the loader's fallback and the Config.ini lookup must see it.
std::string ExpectedExeFolder();
// The vendor that a file name stands for (by its bytes), or -1 when no
// vendor is set up.
int VendorOfFile(const std::string& fileName);
// Whether a byte leads a double-byte character of code page 936.
bool Cp936Lead(unsigned char c);
