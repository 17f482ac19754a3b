// bench-log [MB]: writes a log of that many megabytes (default 100) in the
// DLL's format, a mix of enumerations, forwarded calls with dumps, calls
// without end lines and a few stray lines, then times korvan-cli log on it:
// the line per call (to NUL) and --summary.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string Stamp(long long ms) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "Times: [%02lld:%02lld:%02lld-%02lld]\r\n\r\n", ms / 3600000 % 24, ms / 60000 % 60,
                ms / 1000 % 60, ms % 1000);
  return buf;
}

void Msg(std::string& out, const std::string& line, long long ms) { out += line + "\r\n" + Stamp(ms); }

// One round of an application's work: about 2 KB of log.
void Round(std::string& out, long long& ms, unsigned i) {
  Msg(out, "SKF_EnumDev begin, bPresent=1", ms);
  Msg(out, "szDLLPaths ", ms);
  Msg(out, "SKF_EnumDev  szDLLPath i = 0  || missing_vendor.dll", ms);
  Msg(out, "SKF_EnumDev  szDLLPath i = 1  || vendor_a.dll", ms);
  Msg(out, "Korvan_SKF_EnumDev Start j = 0", ms);
  Msg(out, "Korvan_SKF_EnumDev End  dwRet = 0  nTempListSize = 18", ms += 3);
  Msg(out, "SKF_EnumDev ok  i = 1", ms);
  Msg(out, "SKF_EnumDev ok1", ms);
  Msg(out, "SKF_EnumDev ok", ms);
  Msg(out, "SKF_ConnectDev begin, szName=KORVAN-DEMO-0001", ms += 1);
  Msg(out, "SKF_ConnectDev end, ok phDev=1001", ms += 1);
  Msg(out, "SKF_Encrypt begin, hKey=51, ulDataLen=20", ms += 1);
  out += std::string(" c1 c2 c3 c4 c5 c6 c7 c8 c9 ca cb cc cd ce cf d0 d1 d2 d3 d4") + "\r\n";
  Msg(out, "SKF_Encrypt end ok dwRet = 0", ms += 2);
  Msg(out, "SKF_ExportCertificate begin, hContainer=3001, bSignFlag=1", ms += 1);
  Msg(out, i % 7 ? "SKF_ExportCertificate end ok dwRet = 0" : "SKF_ExportCertificate end ok dwRet = 167772188",
      ms += 4);
  Msg(out, "SKF_Transmit begin, hDev=1001", ms += 1);
  if (i % 1000 == 0) out += "a line of no call\r\n";
  Msg(out, "SKF_GenRandom begin, hDev=1001, ulRandomLen=10", ms += 1);
  Msg(out, "SKF_GenRandom end ok dwRet = 0", ms += 1);
}

double Seconds(const LARGE_INTEGER& a, const LARGE_INTEGER& b) {
  LARGE_INTEGER f;
  QueryPerformanceFrequency(&f);
  return double(b.QuadPart - a.QuadPart) / double(f.QuadPart);
}

double Time(const std::string& cmd) {
  SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
  HANDLE nul = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOA si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = nul;
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi;
  std::string line = cmd;
  LARGE_INTEGER t0, t1;
  QueryPerformanceCounter(&t0);
  if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
    std::fprintf(stderr, "cannot start %s\n", cmd.c_str());
    std::exit(1);
  }
  WaitForSingleObject(pi.hProcess, INFINITE);
  QueryPerformanceCounter(&t1);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  CloseHandle(nul);
  return Seconds(t0, t1);
}

}  // namespace

int main(int argc, char** argv) {
  long mb = argc > 1 ? std::atol(argv[1]) : 100;
  if (mb <= 0) {
    std::fprintf(stderr, "usage: bench-log [MB]\n");
    return 2;
  }
  char exe[MAX_PATH];
  GetModuleFileNameA(nullptr, exe, MAX_PATH);
  std::string dir(exe);
  dir = dir.substr(0, dir.find_last_of('\\'));
  char tmp[MAX_PATH];
  GetTempPathA(MAX_PATH, tmp);
  std::string path = std::string(tmp) + "bench-log.log";

  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return 1;
  }
  const long long target = mb * 1024LL * 1024LL;
  long long written = 0, ms = 8 * 3600000LL;
  std::string chunk;
  for (unsigned i = 0; written < target; ++i) {
    Round(chunk, ms, i);
    if (chunk.size() > (1 << 20)) {
      std::fwrite(chunk.data(), 1, chunk.size(), f);
      written += chunk.size();
      chunk.clear();
    }
  }
  std::fclose(f);
  std::printf("log: %s, %.1f MB\n", path.c_str(), written / 1048576.0);

  const std::string cli = "\"" + dir + "\\korvan-cli.exe\" log \"" + path + "\"";
  const double lines = Time(cli);
  const double summary = Time(cli + " --summary");
  std::printf("korvan-cli log           %.2f s  (%.0f MB/s)\n", lines, written / 1048576.0 / lines);
  std::printf("korvan-cli log --summary %.2f s  (%.0f MB/s)\n", summary, written / 1048576.0 / summary);
  DeleteFileA(path.c_str());
  return 0;
}
