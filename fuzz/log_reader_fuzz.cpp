// The log reader of `korvan-cli log`, on a file that other users can write.
// The first byte picks how the rest becomes a log: as it is, or as lines
// made from the DLL's own texts (each input byte picks a line and whether
// its timestamp follows), so that the walks' stages are reached. The second
// gives the size of the pieces the log is fed in: whatever the pieces, the
// calls and figures are those of the whole log at once, and each call is
// one that the log's lines can hold.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "support/log_texts.h"
#include "tools/korvan-cli/log_reader.h"

namespace {

// Lines of the DLL, with the walks' and the forwarding's texts.
const char* const kLines[] = {
    "SKF_EnumDev begin, bPresent=1",
    "SKF_EnumDev_Ex begin, bPresent=1",
    "SKF_ConnectDev begin, szName=TOKEN",
    LOG_LOOKUP LOG_BEGIN ", szName=TOKEN",
    LOG_MODULE_LIST " a.dll b.dll",
    "SKF_EnumDev" LOG_WALK_ENTRY "0" LOG_WALK_ENTRY_MARK "a.dll",
    "SKF_EnumDev" LOG_WALK_ENTRY "1" LOG_WALK_ENTRY_MARK "b.dll",
    "SKF_EnumDev_Ex" LOG_WALK_ENTRY "0" LOG_WALK_ENTRY_MARK "a.dll",
    LOG_LOOKUP LOG_WALK_ENTRY "0" LOG_WALK_ENTRY_MARK "a.dll",
    LOG_VENDOR_PART "SKF_EnumDev" LOG_WALK_START "0",
    LOG_VENDOR_PART "SKF_EnumDevEx" LOG_WALK_START "0",
    LOG_LOOKUP LOG_WALK_START "0",
    LOG_VENDOR_PART "SKF_EnumDev" LOG_WALK_VENDOR_END "0  nTempListSize = 18",
    LOG_VENDOR_PART "SKF_EnumDevEx" LOG_WALK_VENDOR_END "0  nTempListSize = 0",
    LOG_LOOKUP LOG_WALK_VENDOR_END "0  nTempListSize = 7",
    "SKF_EnumDev" LOG_WALK_RELEASE "0",
    "SKF_EnumDev" LOG_WALK_PICK "0",
    "SKF_EnumDev" LOG_WALK_PICK "1",
    "SKF_EnumDev_Ex" LOG_WALK_PICK "0",
    LOG_LOOKUP LOG_WALK_PICK "0",
    "SKF_EnumDev" LOG_WALK_OK1,
    "SKF_EnumDev" LOG_WALK_OK,
    "SKF_EnumDev_Ex" LOG_WALK_OK,
    "SKF_EnumDev" LOG_WALK_NULL_OK,
    "SKF_EnumDev" LOG_TOO_SMALL "  ulSize = 4  needed = 7",
    LOG_LOOKUP LOG_LOOKUP_NOT_FOUND,
    "SKF_ConnectDev end, ok phDev=1001",
    "SKF_VerifyPIN begin",
    "SKF_VerifyPIN begin, hApplication=1, ulPINType=1",
    "SKF_VerifyPIN end ok dwRet = 0",
    "SKF_VerifyPIN" LOG_DIALOG_EMPTY "0l",
    "SKF_VerifyPIN" LOG_DIALOG_CANCELLED "4294967295l",
    "SKF_VerifyPIN" LOG_DIALOG_NOT_SHOWN "6",
    "SKF_WaitForDevEvent begin",
    "SKF_WaitForDevEvent" LOG_WAIT_NULL_BUFFER,
    "SKF_WaitForDevEvent" LOG_WAIT_END_OK,
    "SKF_CancelWaitForDevEvent" LOG_WAIT_END_OK,
    "SKF_Digest begin, hHash=5, ulDataLen=3",
    "SKF_Digest end ok dwRet = 167772165",
    LOG_DATA_LENGTH "3",
    " 01 02 03",
    "",
    "SKF_GenRaSKF_Digest begin",
    // All-token routing: a handle taken, issued, not open, not issued.
    "SKF_OpenApplication begin, hDev=1c000001, szAppName=APP",
    LOG_ROUTE " SKF_OpenApplication hDev=1c000001" LOG_ROUTE_TAKEN "1" LOG_ROUTE_OWN "1" LOG_ROUTE_OF "b.dll",
    "SKF_OpenApplication end ok, phApplication=1c008001",
    LOG_ROUTE " SKF_OpenApplication phApplication=1c008001" LOG_ROUTE_ISSUED "1" LOG_ROUTE_OWN "1" LOG_ROUTE_OF
    "C:\\Maker\\b of b.dll",
    LOG_ROUTE " SKF_OpenApplication hDev=1c000001" LOG_ROUTE_NO_HANDLE,
    LOG_ROUTE " SKF_OpenApplication phApplication" LOG_ROUTE_NOT_ISSUED,
    LOG_ROUTE " SKF_VerifyPIN2 hApplication=1c008001" LOG_ROUTE_TAKEN "0" LOG_ROUTE_OWN "2" LOG_ROUTE_OF "a.dll",
    LOG_ROUTE " SKF_OpenApplication hDev=1c000001" LOG_ROUTE_TAKEN "1" LOG_ROUTE_OWN,
};
const size_t kLineCount = sizeof kLines / sizeof kLines[0];

std::string Made(const uint8_t* data, size_t size) {
  std::string log;
  for (size_t i = 0; i < size; ++i) {
    log += kLines[(data[i] & 0x7f) % kLineCount];
    log += "\r\n";
    if (data[i] & 0x80) log += "Times: [10:15:0" + std::to_string(i % 10) + "-417]\r\n\r\n";
  }
  return log;
}

struct Result {
  std::vector<logread::Call> calls;
  logread::Stats stats;
};

Result ReadIn(const std::string& log, size_t piece) {
  Result r;
  logread::Reader reader([&](const logread::Call& c) { r.calls.push_back(c); });
  for (size_t at = 0; at < log.size(); at += piece) {
    const size_t n = log.size() - at < piece ? log.size() - at : piece;
    Block chunk(log.data() + at, n);  // exactly the piece: nothing past it is read
    reader.Feed(chunk.chars(), n);
  }
  reader.Finish();
  r.stats = reader.stats();
  return r;
}

bool Same(const logread::Call& a, const logread::Call& b) {
  return a.line == b.line && a.function == b.function && a.args == b.args && a.beginMs == b.beginMs &&
         a.endMs == b.endMs && a.outcome == b.outcome && a.result == b.result && a.endValue == b.endValue &&
         a.note == b.note && a.dumps == b.dumps && a.lengths == b.lengths && a.ends == b.ends &&
         a.tried == b.tried && a.picked == b.picked && a.library == b.library && a.libraryPath == b.libraryPath &&
         logread::DescribeRoute(a) == logread::DescribeRoute(b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const bool made = data[0] & 1;
  const size_t piece = 1 + data[1];
  data += 2;
  size -= 2;
  const std::string log = made ? Made(data, size) : std::string(reinterpret_cast<const char*>(data), size);

  const Result whole = ReadIn(log, log.size() ? log.size() : 1);
  const Result pieces = ReadIn(log, piece);
  FUZZ_CHECK(whole.calls.size() == pieces.calls.size(), "%zu calls whole, %zu in pieces of %zu", whole.calls.size(),
             pieces.calls.size(), piece);
  for (size_t i = 0; i < whole.calls.size(); ++i)
    FUZZ_CHECK(Same(whole.calls[i], pieces.calls[i]), "call %zu (line %llu) differs in pieces of %zu", i,
               static_cast<unsigned long long>(whole.calls[i].line), piece);
  const logread::Stats& s = whole.stats;
  FUZZ_CHECK(s.lines == pieces.stats.lines && s.strayLines == pieces.stats.strayLines &&
                 s.unpairedEnds == pieces.stats.unpairedEnds && s.lostTimestamps == pieces.stats.lostTimestamps &&
                 s.truncated == pieces.stats.truncated,
             "figures differ in pieces of %zu", piece);

  // Every call is handed on once, in the order of its begin line, which is
  // a line of the log; no line is both a call's and a stray one.
  FUZZ_CHECK(whole.calls.size() == s.calls, "%zu calls handed on, %llu counted", whole.calls.size(),
             static_cast<unsigned long long>(s.calls));
  uint64_t last = 0;
  for (const logread::Call& c : whole.calls) {
    FUZZ_CHECK(c.line > last && c.line <= s.lines, "begin line %llu after %llu of %llu",
               static_cast<unsigned long long>(c.line), static_cast<unsigned long long>(last),
               static_cast<unsigned long long>(s.lines));
    last = c.line;
    FUZZ_CHECK(!c.function.empty(), "a call without a function at line %llu", static_cast<unsigned long long>(c.line));
    FUZZ_CHECK(c.DurationMs() >= -1 && c.DurationMs() < 86400000, "duration %d", c.DurationMs());
    // Shown text holds no control character: the log's own are \xNN.
    const std::string route = logread::DescribeRoute(c);
    FUZZ_CHECK(c.library >= 0 ? !c.libraryPath.empty() : c.libraryPath.empty(), "library %d without its path",
               c.library);
    for (const std::string* t : {&c.args, &c.endValue, &c.libraryPath, &route})
      for (unsigned char ch : *t) FUZZ_CHECK(ch >= 0x20 && ch != 0x7f, "control character 0x%02x shown", ch);
  }
  FUZZ_CHECK(s.calls + s.strayLines + s.unpairedEnds <= s.lines, "more calls and strays than lines");
  return 0;
}
