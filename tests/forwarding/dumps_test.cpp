// The data buffers of forwarded calls: by default a line with the length
// only, with KorvanLogDumps = 1 the hex dump. Input buffers as given,
// output buffers only after success and never past the caller's buffer,
// whatever length the vendor reports.
#include <cstring>
#include <string>
#include <vector>

#include "fixture.h"
#include "gtest/gtest.h"

namespace fwd {
namespace {

using harness::Hex;

// A buffer whose last byte is the last readable byte of a page: reading
// one byte past it faults.
class GuardedBuffer {
 public:
  explicit GuardedBuffer(size_t size) {
    SYSTEM_INFO si;
    GetSystemInfo(&si);
    page_ = si.dwPageSize;
    base_ = static_cast<BYTE*>(VirtualAlloc(nullptr, 2 * page_, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    DWORD old;
    VirtualProtect(base_ + page_, page_, PAGE_NOACCESS, &old);
    data_ = base_ + page_ - size;
  }
  ~GuardedBuffer() { VirtualFree(base_, 0, MEM_RELEASE); }
  BYTE* data() { return data_; }

 private:
  size_t page_;
  BYTE* base_;
  BYTE* data_;
};

// Each test runs with dumps off (the default) and on.
class Dumps : public Connected {
 protected:
  void SetDumps(bool on) {
    harness::ClearLogSettings();
    if (on) harness::SetLogSetting(LOG_DUMPS_VALUE, 1);
  }
};

// The line of a data buffer of n bytes.
std::string DataLine(const void* data, size_t n, bool dumps) {
  return dumps ? Hex(data, n) : "data length = " + std::to_string(n);
}

TEST_F(Dumps, OutputDumpsStayWithinTheCallersBuffer) {
  const std::string cipher = "0123456789abcdefXYZ";  // 19 bytes the vendor would write
  const struct {
    const char* what;
    ULONG capacity;    // the length word before the call
    bool nullBuffer;   // a length query
    bool nullLength;
    ULONG reported;    // the length the vendor stores
    ULONG result;
    size_t dumped;     // bytes expected in the dump line; 0: no dump line
  } cases[] = {
      {"reported within the buffer", 16, false, false, 5, SAR_OK, 5},
      {"reported as the whole buffer", 16, false, false, 16, SAR_OK, 16},
      {"reported 0xFFFFFFFF", 8, false, false, 0xFFFFFFFF, SAR_OK, 8},
      {"reported past the buffer", 8, false, false, 19, SAR_OK, 8},
      {"vendor failure", 16, false, false, 5, 0x0A000010, 0},
      {"buffer too small, required size reported", 8, false, false, 19, 0x0A000020, 0},
      {"length query with a null buffer", 16, true, false, 19, SAR_OK, 0},
      {"null length word", 16, false, true, 19, SAR_OK, 0},
      {"zero capacity", 0, false, false, 0xFFFFFFFF, SAR_OK, 0},
      {"nothing written", 16, false, false, 0, SAR_OK, 0},
  };
  for (bool dumps : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (dumps ? " (dumps on)" : ""));
      SetDumps(dumps);
      V().Reset();
      harness::DeleteLog();
      GuardedBuffer out(c.capacity ? c.capacity : 1);
      ULONG len = c.capacity;
      V().SetOutBytes("SKF_Encrypt", TV_ANY_CALL, 4, cipher.data(), static_cast<ULONG>(cipher.size()), 5,
                      c.reported);
      V().SetResult("SKF_Encrypt", TV_ANY_CALL, c.result);
      BYTE plain[4] = {1, 2, 3, 4};
      ULONG rv = SKF_Encrypt(reinterpret_cast<HANDLE>(0x10), plain, 4, c.nullBuffer ? nullptr : out.data(),
                             c.nullLength ? nullptr : &len);
      EXPECT_EQ(c.result, rv);
      std::vector<std::string> expected = {"SKF_Encrypt begin, hKey=10, ulDataLen=4"};
      if (c.dumped) expected.push_back(DataLine(cipher.data(), c.dumped, dumps));
      expected.push_back("SKF_Encrypt end ok dwRet = " + std::to_string(static_cast<int>(c.result)));
      EXPECT_EQ(expected, harness::LogMessages());
    }
  }
}

TEST_F(Dumps, InputDumpsOnlyForABufferWithALength) {
  BYTE data[3] = {0x00, 0xAB, 0x7F};
  const struct {
    const char* what;
    BYTE* buffer;
    ULONG size;
    bool dumped;
  } cases[] = {
      {"buffer and length", data, 3, true},
      {"zero length", data, 0, false},
      {"null buffer", nullptr, 3, false},
  };
  for (bool dumps : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (dumps ? " (dumps on)" : ""));
      SetDumps(dumps);
      V().Reset();
      harness::DeleteLog();
      EXPECT_EQ(SAR_OK, SKF_WriteFile(reinterpret_cast<HAPPLICATION>(0x20), const_cast<LPSTR>("F"), 0,
                                      c.buffer, c.size));
      EXPECT_EQ(SAR_OK, SKF_ImportCertificate(reinterpret_cast<HCONTAINER>(0x30), TRUE, c.buffer, c.size));
      std::string size = std::to_string(c.size);
      std::vector<std::string> expected = {
          "SKF_WriteFile begin, hApplication=20, szFileName=F, ulOffset=0, ulSize=" + size};
      if (c.dumped) expected.push_back(DataLine(data, 3, dumps));
      expected.push_back("SKF_WriteFile end ok dwRet = 0");
      expected.push_back("SKF_ImportCertificate begin, hContainer=30, bSignFlag=1, ulCertLen=" + size);
      if (c.dumped) expected.push_back(DataLine(data, 3, dumps));
      expected.push_back("SKF_ImportCertificate end ok dwRet = 0");
      EXPECT_EQ(expected, harness::LogMessages());
      // Forwarded as usual either way.
      EXPECT_EQ(1u, V().CallsOf("SKF_WriteFile").size());
      EXPECT_EQ(1u, V().CallsOf("SKF_ImportCertificate").size());
    }
  }
}

TEST_F(Dumps, AnInputDumpIsWrittenAlsoWhenTheCallCannotBeForwarded) {
  MakeCurrent(-1);
  BYTE data[2] = {0x12, 0x34};
  for (bool dumps : {false, true}) {
    SetDumps(dumps);
    harness::DeleteLog();
    EXPECT_EQ(SAR_NOTSUPPORTYETERR, SKF_DigestUpdate(reinterpret_cast<HANDLE>(0x40), data, 2));
    EXPECT_EQ((std::vector<std::string>{"SKF_DigestUpdate begin, hHash=40", DataLine(data, 2, dumps)}),
              harness::LogMessages());
  }
}

// The plaintext of a payment order hashed, written to a file and signed
// stays out of a log that every user of the machine may read: its bytes
// reach the log only while a support person has turned dumps on.
TEST_F(Dumps, DataBytesReachTheLogOnlyWithDumpsOn) {
  const std::string order = "Pay 1000000 CNY to account 6222-0000";
  BYTE* bytes = reinterpret_cast<BYTE*>(const_cast<char*>(order.data()));
  const ULONG n = static_cast<ULONG>(order.size());
  const struct {
    const char* what;
    void (*set)();
    bool dumped;
  } cases[] = {
      {"no setting", [] {}, false},
      {"0", [] { harness::SetLogSetting(LOG_DUMPS_VALUE, 0); }, false},
      {"2", [] { harness::SetLogSetting(LOG_DUMPS_VALUE, 2); }, false},
      {"1", [] { harness::SetLogSetting(LOG_DUMPS_VALUE, 1); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    harness::ClearLogSettings();
    c.set();
    harness::DeleteLog();
    HANDLE h = reinterpret_cast<HANDLE>(0x50);
    BYTE signature[256];
    ULONG signatureLen = sizeof signature;
    SKF_Digest(h, bytes, n, signature, &signatureLen);
    SKF_DigestUpdate(h, bytes, n);
    SKF_WriteFile(h, const_cast<LPSTR>("ORDER"), 0, bytes, n);
    SKF_RSASignData(h, bytes, n, signature, &signatureLen);
    const std::string log = harness::ReadLog();
    const std::string hex = Hex(order.data(), order.size());
    size_t dumps = 0, lengths = 0;
    for (size_t at = log.find(hex); at != std::string::npos; at = log.find(hex, at + 1)) ++dumps;
    const std::string length = "\r\ndata length = " + std::to_string(n) + "\r\n";
    for (size_t at = log.find(length); at != std::string::npos; at = log.find(length, at + 1)) ++lengths;
    EXPECT_EQ(c.dumped ? 4u : 0u, dumps);
    EXPECT_EQ(c.dumped ? 0u : 4u, lengths);
    EXPECT_EQ(std::string::npos, log.find(order));
  }
}

}  // namespace
}  // namespace fwd
