// Forwarding is a pass-through: each call made to the test vendor directly
// and the same call made through the router give the same result and leave
// the same bytes in every out-argument, and the vendor receives what the
// application sent (its own handle values where the application passed the
// router's). Careless callers and a misbehaving vendor never make the
// router read or write outside a buffer: every buffer is a heap block of
// exactly its size, which the address sanitizer guards.
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "router_env.h"

namespace rt {
namespace {

enum Kind { kDev, kApp, kCon, kKey, kHash, kMac };
// The values the vendor hands out for each kind.
const TV_WORD kOwn[] = {0x1001, 0x2001, 0x3001, 0x4001, 0x5001, 0x6001};
const TV_WORD kNewHandle = 0x7001;

enum class ArgKind {
  Word,    // the word itself
  Handle,  // a handle of a kind: the vendor's own value directly, the router's through it
  Text,    // a NUL-terminated text
  In,      // an input buffer
  Out,     // a 32-bit word the vendor stores `word` through
  OutH,    // a handle the vendor stores kNewHandle through
  OutBuf,  // a 64-byte buffer the vendor fills with `bytes`; the next argument is its length word
  Len,     // a length word holding `word`
};
struct Arg {
  ArgKind kind;
  TV_WORD word;
  std::string bytes;
};
Arg Wd(ULONG v) { return {ArgKind::Word, v, {}}; }
Arg H(Kind k) { return {ArgKind::Handle, static_cast<TV_WORD>(k), {}}; }
Arg Tx(const char* s) { return {ArgKind::Text, 0, s}; }
Arg In(const std::string& b) { return {ArgKind::In, 0, b}; }
Arg Zero(size_t n) { return {ArgKind::In, 0, std::string(n, '\0')}; }
Arg Ou(ULONG scripted) { return {ArgKind::Out, scripted, {}}; }
Arg OH() { return {ArgKind::OutH, 0, {}}; }
Arg OB(const std::string& b) { return {ArgKind::OutBuf, 0, b}; }
Arg Ln(ULONG cap) { return {ArgKind::Len, cap, {}}; }

struct Row {
  const char* entry;
  std::vector<Arg> args;
};

const std::string kKey16("\x4b\x9e\x13\x77\x5a\xc2\x08\xf1\x6d\x3b\x99\x04\xe7\x21\xba\x5c", 16);

const Row kRows[] = {
    {"SKF_ConnectDev", {Tx("TOKEN-A"), OH()}},
    {"SKF_GetDevState", {Tx("TOKEN-A"), Ou(0xD0000002)}},
    {"SKF_SetLabel", {H(kDev), Tx("LABEL-7")}},
    {"SKF_GetDevInfo", {H(kDev), Zero(sizeof(DEVINFO))}},
    {"SKF_LockDev", {H(kDev), Wd(0x22220002)}},
    {"SKF_UnlockDev", {H(kDev)}},
    {"SKF_Transmit", {H(kDev), In("\x00\x84\x00\x00\x08"), Wd(5), OB("RESPONSE"), Ln(64)}},
    {"SKF_ChangeDevAuthKey", {H(kDev), In(kKey16), Wd(16)}},
    {"SKF_DevAuth", {H(kDev), In("AUTHDATA"), Wd(8)}},
    {"SKF_ChangePIN", {H(kApp), Wd(1), Tx("PIN-Old-7391"), Tx("PIN-New-8462"), Ou(5)}},
    {"SKF_GetPINInfo", {H(kApp), Wd(1), Ou(0xD0000003), Ou(0xD0000004), Ou(1)}},
    {"SKF_UnblockPIN", {H(kApp), Tx("PIN-Adm-1357"), Tx("PIN-Usr-2468"), Ou(4)}},
    {"SKF_ClearSecureState", {H(kApp)}},
    {"SKF_CreateApplication",
     {H(kDev), Tx("APP-1"), Tx("PIN-Adm-1357"), Wd(10), Tx("PIN-Usr-2468"), Wd(6), Wd(0xFF), OH()}},
    {"SKF_EnumApplication", {H(kDev), OB(std::string("APP-1\0APP-2\0\0", 13)), Ln(64)}},
    {"SKF_DeleteApplication", {H(kDev), Tx("APP-2")}},
    {"SKF_CreateFile", {H(kApp), Tx("FILE-1"), Wd(0x33330003), Wd(0x44440004), Wd(0x55550005)}},
    {"SKF_DeleteFile", {H(kApp), Tx("FILE-2")}},
    {"SKF_EnumFiles", {H(kApp), OB(std::string("FILE-1\0\0", 8)), Ln(64)}},
    {"SKF_GetFileInfo", {H(kApp), Tx("FILE-3"), Zero(sizeof(FILEATTRIBUTE))}},
    {"SKF_ReadFile", {H(kApp), Tx("FILE-4"), Wd(3), Wd(8), OB("FILEDATA"), Ln(64)}},
    {"SKF_WriteFile", {H(kApp), Tx("FILE-5"), Wd(3), In("WRI"), Wd(3)}},
    {"SKF_CreateContainer", {H(kApp), Tx("CON-1"), OH()}},
    {"SKF_DeleteContainer", {H(kApp), Tx("CON-2")}},
    {"SKF_EnumContainer", {H(kApp), OB(std::string("CON-1\0\0", 7)), Ln(64)}},
    {"SKF_GetContainerType", {H(kCon), Ou(2)}},
    {"SKF_ImportCertificate", {H(kCon), Wd(1), In("\x30\x82\x01\x0a\x02"), Wd(5)}},
    {"SKF_ExportCertificate", {H(kCon), Wd(0), OB("\x30\x82\x03"), Ln(64)}},
    {"SKF_GenRandom", {H(kDev), Zero(16), Wd(16)}},
    {"SKF_GenRSAKeyPair", {H(kCon), Wd(1024), Zero(sizeof(RSAPUBLICKEYBLOB))}},
    {"SKF_RSASignData", {H(kCon), In("\x11\x22\x33\x44"), Wd(4), OB("SIGNATURE"), Ln(64)}},
    {"SKF_RSAVerify", {H(kDev), Zero(sizeof(RSAPUBLICKEYBLOB)), In("\x12\x34"), Wd(2), In("\x56\x78\x9a"), Wd(3)}},
    {"SKF_RSAExportSessionKey", {H(kCon), Wd(0x401), Zero(sizeof(RSAPUBLICKEYBLOB)), OB("WRAPPED"), Ln(64), OH()}},
    {"SKF_GenECCKeyPair", {H(kCon), Wd(0x20100), Zero(sizeof(ECCPUBLICKEYBLOB))}},
    {"SKF_ECCSignData", {H(kCon), In("DIGEST-32"), Wd(9), Zero(sizeof(ECCSIGNATUREBLOB))}},
    {"SKF_ExtECCVerify", {H(kDev), Zero(sizeof(ECCPUBLICKEYBLOB)), In("DATA"), Wd(4), Zero(sizeof(ECCSIGNATUREBLOB))}},
    {"SKF_ExportPublicKey", {H(kCon), Wd(1), OB("PUBLIC-KEY-BLOB"), Ln(64)}},
    {"SKF_ImportSessionKey", {H(kCon), Wd(0x401), In("WRAPPED!"), Wd(8), OH()}},
    {"SKF_SetSymmKey", {H(kDev), In(kKey16), Wd(0x401), OH()}},
    {"SKF_Encrypt", {H(kKey), In("PlainText-Secret"), Wd(16), OB("CIPHERTEXT-16-BY"), Ln(64)}},
    {"SKF_EncryptUpdate", {H(kKey), In("PLAIN"), Wd(5), OB("C1"), Ln(64)}},
    {"SKF_EncryptFinal", {H(kKey), OB("C2"), Ln(64)}},
    {"SKF_Decrypt", {H(kKey), In("CIPHER"), Wd(6), OB("Decrypted-Secret"), Ln(64)}},
    {"SKF_DecryptFinal", {H(kKey), OB("P2"), Ln(64)}},
    {"SKF_DigestInit", {H(kDev), Wd(1), Zero(sizeof(ECCPUBLICKEYBLOB)), In("1234567812345678"), Wd(16), OH()}},
    {"SKF_Digest", {H(kHash), In("MESSAGE"), Wd(7), OB("HASH-32"), Ln(64)}},
    {"SKF_DigestUpdate", {H(kHash), In("PART"), Wd(4)}},
    {"SKF_DigestFinal", {H(kHash), OB("HASH-FINAL"), Ln(64)}},
    {"SKF_Mac", {H(kMac), In("MESSAGE"), Wd(7), OB("MAC-16"), Ln(64)}},
    {"SKF_MacUpdate", {H(kMac), In("PART"), Wd(4)}},
    {"SKF_MacFinal", {H(kMac), OB("MAC-FINAL"), Ln(64)}},
    {"SKF_PriRsaDecrypt", {H(kCon), Wd(1), In("CIPHER"), Wd(6), OB("PLAIN"), Ln(64)}},
    {"SKFEX_RSADecrypt", {H(kCon), In("CIPHER"), Wd(6), OB("PLAIN"), Ln(64), Wd(2)}},
};

// One made call: its words and the heap blocks they point into, each of
// exactly its size.
class Call {
 public:
  Call(const Row& row, const TV_WORD* handles, Vendor* script) {
    for (size_t i = 0; i < row.args.size(); ++i) {
      const Arg& a = row.args[i];
      const int pos = static_cast<int>(i) + 1;
      switch (a.kind) {
        case ArgKind::Word: words_.push_back(a.word); break;
        case ArgKind::Handle: words_.push_back(handles[a.word]); break;
        case ArgKind::Text: Block(a.bytes + std::string(1, '\0')); break;
        case ArgKind::In: Block(a.bytes); break;
        case ArgKind::Out:
          Block(std::string(4, '\0'));
          if (script) script->SetOutDword(row.entry, TV_ANY_CALL, pos, a.word);
          break;
        case ArgKind::OutH:
          Block(std::string(sizeof(HANDLE), '\0'));
          outHandles_.push_back(blocks_.size() - 1);
          if (script) script->SetOutDword(row.entry, TV_ANY_CALL, pos, kNewHandle);
          break;
        case ArgKind::OutBuf:
          Block(std::string(64, '\0'));
          if (script)
            script->SetOutBytes(row.entry, TV_ANY_CALL, pos, a.bytes.data(), static_cast<ULONG>(a.bytes.size()),
                                pos + 1, static_cast<ULONG>(a.bytes.size()));
          break;
        case ArgKind::Len: {
          const ULONG cap = static_cast<ULONG>(a.word);
          Block(std::string(reinterpret_cast<const char*>(&cap), 4));
          break;
        }
      }
    }
  }
  ~Call() {
    for (auto& b : blocks_) std::free(b.first);
  }
  const std::vector<TV_WORD>& Words() const { return words_; }
  // Every block's bytes after the call; the handles' left out when asked.
  std::string Outputs(bool withHandles) const {
    std::string s;
    for (size_t i = 0; i < blocks_.size(); ++i) {
      bool handle = false;
      for (size_t h : outHandles_) handle = handle || h == i;
      s += handle && !withHandles ? "<handle>" : Hex(blocks_[i].first, blocks_[i].second);
      s += "|";
    }
    return s;
  }
  // The handles stored through the out-handle arguments.
  std::vector<TV_WORD> NewHandles() const {
    std::vector<TV_WORD> out;
    for (size_t h : outHandles_) {
      TV_WORD v;
      std::memcpy(&v, blocks_[h].first, sizeof v);
      out.push_back(v);
    }
    return out;
  }

 private:
  void Block(const std::string& bytes) {
    char* p = static_cast<char*>(std::malloc(bytes.size() ? bytes.size() : 1));
    std::memcpy(p, bytes.data(), bytes.size());
    blocks_.push_back({p, bytes.size()});
    words_.push_back(reinterpret_cast<TV_WORD>(p));
  }
  std::vector<std::pair<char*, size_t>> blocks_;
  std::vector<size_t> outHandles_;
  std::vector<TV_WORD> words_;
};

// Calls fn with the words as its arguments: each one an integer slot in
// the Linux calling conventions, which a callee with fewer parameters
// ignores.
ULONG CallWords(void* fn, const std::vector<TV_WORD>& words) {
  TV_WORD w[12] = {};
  for (size_t i = 0; i < words.size() && i < 12; ++i) w[i] = words[i];
  typedef ULONG (*Twelve)(TV_WORD, TV_WORD, TV_WORD, TV_WORD, TV_WORD, TV_WORD, TV_WORD, TV_WORD, TV_WORD,
                          TV_WORD, TV_WORD, TV_WORD);
  return reinterpret_cast<Twelve>(fn)(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10], w[11]);
}

void* RoutedFn(const char* name) { return dlsym(RTLD_DEFAULT, name); }

// A token of maker A, enumerated, connected and opened through the router
// down to a session key, a hash and a MAC; routed_ holds the router's
// handles of each kind.
class Forwarding : public TwoMakers {
 protected:
  void SetUp() override {
    TwoMakers::SetUp();
    OpenSession();
  }
  void TearDown() override { SKF_DisConnectDev(reinterpret_cast<DEVHANDLE>(routed_[kDev])); }

  // The vendor's scripts start afresh (a result scripted for every call
  // stays): the token enumerated and opened again.
  void OpenSession() {
    if (routed_[kDev]) SKF_DisConnectDev(reinterpret_cast<DEVHANDLE>(routed_[kDev]));
    A().Reset();
    A().SetDevices({"TOKEN-A"});
    const char* outs[][2] = {{"SKF_ConnectDev", "2"}, {"SKF_OpenApplication", "3"}, {"SKF_OpenContainer", "3"},
                             {"SKF_SetSymmKey", "4"}, {"SKF_DigestInit", "6"},       {"SKF_MacInit", "3"}};
    for (int k = 0; k < 6; ++k) A().SetOutDword(outs[k][0], TV_ANY_CALL, std::atoi(outs[k][1]), kOwn[k]);
    ASSERT_EQ(SAR_OK, EnumRouted(nullptr));
    DEVHANDLE dev;
    HAPPLICATION app;
    HCONTAINER con;
    HANDLE key, hash, mac;
    BYTE keyBytes[16] = {0};
    ECCPUBLICKEYBLOB pub;
    std::memset(&pub, 0, sizeof pub);
    BLOCKCIPHERPARAM param;
    std::memset(&param, 0, sizeof param);
    ASSERT_EQ(SAR_OK, SKF_ConnectDev(const_cast<LPSTR>("TOKEN-A"), &dev));
    ASSERT_EQ(SAR_OK, SKF_OpenApplication(dev, const_cast<LPSTR>("APP"), &app));
    ASSERT_EQ(SAR_OK, SKF_OpenContainer(app, const_cast<LPSTR>("CON"), &con));
    ASSERT_EQ(SAR_OK, SKF_SetSymmKey(dev, keyBytes, SGD_SMS4_ECB, &key));
    ASSERT_EQ(SAR_OK, SKF_DigestInit(dev, SGD_SM3, &pub, nullptr, 0, &hash));
    ASSERT_EQ(SAR_OK, SKF_MacInit(key, &param, &mac));
    const HANDLE routed[] = {dev, app, con, key, hash, mac};
    for (int k = 0; k < 6; ++k) routed_[k] = reinterpret_cast<TV_WORD>(routed[k]);
    if (RoutingMode() == Mode::kFirst) {
      for (int k = 0; k < 6; ++k) EXPECT_EQ(kOwn[k], routed_[k]) << "first-token mode hands handles through";
    }
  }

  // The words the vendor should have received for a call's words: the
  // router's handles as the vendor's own, out-handle slots left out (the
  // router passes a word of its own there in all-token mode).
  static std::vector<TV_WORD> AsReceived(const Row& row, const std::vector<TV_WORD>& words) {
    std::vector<TV_WORD> out = words;
    for (size_t i = 0; i < row.args.size(); ++i) {
      if (row.args[i].kind == ArgKind::Handle) out[i] = kOwn[row.args[i].word];
      if (row.args[i].kind == ArgKind::OutH) out[i] = 0;
    }
    return out;
  }
  static std::vector<TV_WORD> WithoutOutHandles(const Row& row, std::vector<TV_WORD> words) {
    for (size_t i = 0; i < row.args.size() && i < words.size(); ++i)
      if (row.args[i].kind == ArgKind::OutH) words[i] = 0;
    return words;
  }

  TV_WORD routed_[6] = {};
};

TEST_F(Forwarding, DirectAndRoutedCallsAgree) {
  for (ULONG result : {SAR_OK, 0x0A00000CUL}) {
    if (result != SAR_OK) OpenSession();
    for (const Row& row : kRows) {
      SCOPED_TRACE(std::string(row.entry) + " answering " + std::to_string(result));
      void* direct = A().Symbol(row.entry);
      void* routed = RoutedFn(row.entry);
      ASSERT_NE(nullptr, direct);
      ASSERT_NE(nullptr, routed);
      ULONG results[2];
      std::string outputs[2];
      std::vector<TV_WORD> newHandles[2];
      for (int r = 0; r < 2; ++r) {
        A().SetResult(row.entry, TV_ANY_CALL, result);
        Call call(row, r ? routed_ : kOwn, &A());
        A().ClearCalls();
        results[r] = CallWords(r ? routed : direct, call.Words());
        outputs[r] = call.Outputs(RoutingMode() == Mode::kFirst);
        newHandles[r] = call.NewHandles();
        // The vendor received the call once, with the application's words
        // (a connect also asks for the device information, for the PIN's
        // binding).
        std::vector<Vendor::Call> got;
        for (const Vendor::Call& c : A().Calls())
          if (c.name == row.entry) got.push_back(c);
        ASSERT_EQ(1u, got.size()) << (r ? "routed" : "direct");
        EXPECT_EQ(row.entry, got[0].name);
        EXPECT_EQ(AsReceived(row, call.Words()), WithoutOutHandles(row, got[0].words)) << (r ? "routed" : "direct");
        // And the texts and input buffers it captured are the application's.
        for (size_t a = 0; a < row.args.size(); ++a) {
          const Arg& arg = row.args[a];
          if (arg.kind != ArgKind::Text && arg.kind != ArgKind::In) continue;
          const std::string seen = A().Capture(A().Last(row.entry), static_cast<int>(a) + 1);
          if (seen != "<none>") {
            EXPECT_EQ(arg.bytes, seen) << "argument " << a + 1;
          }
        }
      }
      EXPECT_EQ(results[0], results[1]);
      EXPECT_EQ(outputs[0], outputs[1]);
      // All-token mode hands out a value of its own for a new handle, and
      // none when the vendor failed.
      if (RoutingMode() == Mode::kAll) {
        for (TV_WORD h : newHandles[1]) EXPECT_EQ(result == SAR_OK, h != 0) << std::hex << h;
      }
    }
  }
}

// With dumps on, after every row: no PIN, key or plaintext in the log, in
// clear or as a dump.
TEST_F(Forwarding, NoPinKeyOrPlaintextReachesTheLog) {
  for (const Row& row : kRows) {
    A().SetResult(row.entry, TV_ANY_CALL, SAR_OK);
    Call call(row, routed_, &A());
    CallWords(RoutedFn(row.entry), call.Words());
  }
  const std::string log = ReadLog();
  ASSERT_NE(std::string::npos, log.find("SKF_SetSymmKey end")) << log;
  for (const std::string& secret : {std::string("PIN-Old-7391"), std::string("PIN-New-8462"),
                                    std::string("PIN-Adm-1357"), std::string("PIN-Usr-2468"), kKey16,
                                    std::string("PlainText-Secret"), std::string("Decrypted-Secret")}) {
    SCOPED_TRACE(secret);
    EXPECT_EQ(std::string::npos, log.find(secret));
    EXPECT_EQ(std::string::npos, log.find(Hex(secret.data(), 4)));
    for (size_t i = 0; i + 4 <= secret.size(); i += 4) {
      std::string spaced;
      for (size_t k = i; k < i + 4; ++k) spaced += " " + Hex(&secret[k], 1);
      EXPECT_EQ(std::string::npos, log.find(spaced)) << "as a dump";
    }
  }
}

// The cipher parameter block travels by value: the vendor receives all of
// it, and the router's key handle as its own.
TEST_F(Forwarding, CipherInitDeliversTheWholeParameterBlock) {
  BLOCKCIPHERPARAM p;
  for (int i = 0; i < MAX_IV_LEN; ++i) p.IV[i] = static_cast<BYTE>(0xA0 + i);
  p.IVLen = 16;
  p.PaddingType = 1;
  p.FeedBitLen = 0x55;
  const std::string bytes(reinterpret_cast<const char*>(&p), sizeof p);
  for (const char* name : {"SKF_EncryptInit", "SKF_DecryptInit"}) {
    SCOPED_TRACE(name);
    A().ClearCalls();
    A().SetResult(name, TV_ANY_CALL, 0x0A00000DUL);
    typedef ULONG (*Init)(HANDLE, BLOCKCIPHERPARAM);
    const Init fn = reinterpret_cast<Init>(RoutedFn(name));
    EXPECT_EQ(0x0A00000DUL, fn(reinterpret_cast<HANDLE>(routed_[kKey]), p));
    const std::vector<Vendor::Call> got = A().Calls();
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(kOwn[kKey], got[0].words[0]);
    EXPECT_EQ(bytes, A().Capture(A().Last(name), 2));
  }
}

// Careless callers: null out-pointers and buffers where a length says
// there is none, huge lengths with no buffer, and buffers smaller than the
// vendor's answer; the vendor's answers too long, or reporting lengths
// beyond what it wrote. Nothing may be read or written outside a buffer.
TEST_F(Forwarding, CarelessCallersAndVendorsStayInsideTheBuffers) {
  void* dev = reinterpret_cast<void*>(routed_[kDev]);
  void* app = reinterpret_cast<void*>(routed_[kApp]);
  void* key = reinterpret_cast<void*>(routed_[kKey]);
  // A vendor that reports far more than the buffer holds, and writes up to
  // the capacity it was given.
  const std::string longAnswer(200, 'Z');
  for (const char* name : {"SKF_Encrypt", "SKF_ReadFile", "SKF_EnumApplication", "SKF_ExportCertificate"}) {
    const int bufArg = std::strcmp(name, "SKF_Encrypt") == 0 ? 4 : std::strcmp(name, "SKF_ReadFile") == 0 ? 5
                       : std::strcmp(name, "SKF_EnumApplication") == 0 ? 2 : 3;
    A().SetOutBytes(name, TV_ANY_CALL, bufArg, longAnswer.data(), static_cast<ULONG>(longAnswer.size()), bufArg + 1,
                    0xFFFFFFF0u);
  }
  A().SetRecording(false);  // the vendor's own capture would read the huge lengths
  struct Case {
    const char* what;
    std::vector<TV_WORD> (*words)(void* dev, void* app, void* key, char* small, ULONG* len);
    const char* entry;
  } cases[] = {
      {"Encrypt: a reported length beyond the buffer",
       [](void*, void*, void* k, char* small, ULONG* len) {
         return std::vector<TV_WORD>{(TV_WORD)k, (TV_WORD)small, 8, (TV_WORD)small, (TV_WORD)len};
       },
       "SKF_Encrypt"},
      {"ReadFile: a reported length beyond the buffer",
       [](void*, void* a, void*, char* small, ULONG* len) {
         return std::vector<TV_WORD>{(TV_WORD)a, (TV_WORD) "F", 0, 8, (TV_WORD)small, (TV_WORD)len};
       },
       "SKF_ReadFile"},
      {"EnumApplication: an unterminated list beyond the buffer",
       [](void* d, void*, void*, char* small, ULONG* len) {
         return std::vector<TV_WORD>{(TV_WORD)d, (TV_WORD)small, (TV_WORD)len};
       },
       "SKF_EnumApplication"},
      {"ExportCertificate: a reported length beyond the buffer",
       [](void*, void*, void*, char* small, ULONG* len) {
         return std::vector<TV_WORD>{0, 1, (TV_WORD)small, (TV_WORD)len};
       },
       "SKF_ExportCertificate"},
      {"Encrypt: a huge length without a buffer",
       [](void*, void*, void* k, char*, ULONG* len) {
         return std::vector<TV_WORD>{(TV_WORD)k, 0, 0xFFFFFFFFu, 0, (TV_WORD)len};
       },
       "SKF_Encrypt"},
      {"WriteFile: a huge length without a buffer",
       [](void*, void* a, void*, char*, ULONG*) {
         return std::vector<TV_WORD>{(TV_WORD)a, (TV_WORD) "F", 0, 0, 0xFFFFFFFFu};
       },
       "SKF_WriteFile"},
      {"RSASignData: a huge length without a buffer, no length word",
       [](void*, void*, void*, char*, ULONG*) { return std::vector<TV_WORD>{0, 0, 0xFFFFFFFFu, 0, 0}; },
       "SKF_RSASignData"},
      {"GetDevInfo: no structure", [](void* d, void*, void*, char*, ULONG*) { return std::vector<TV_WORD>{(TV_WORD)d, 0}; },
       "SKF_GetDevInfo"},
      {"GetPINInfo: no out-words",
       [](void*, void* a, void*, char*, ULONG*) { return std::vector<TV_WORD>{(TV_WORD)a, 1, 0, 0, 0}; },
       "SKF_GetPINInfo"},
      {"CreateContainer: no out-handle",
       [](void*, void* a, void*, char*, ULONG*) { return std::vector<TV_WORD>{(TV_WORD)a, (TV_WORD) "C", 0}; },
       "SKF_CreateContainer"},
      {"SetLabel: no label", [](void* d, void*, void*, char*, ULONG*) { return std::vector<TV_WORD>{(TV_WORD)d, 0}; },
       "SKF_SetLabel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    char* small = static_cast<char*>(std::malloc(8));
    std::memset(small, 0, 8);
    ULONG* len = static_cast<ULONG*>(std::malloc(sizeof(ULONG)));
    *len = 8;
    std::vector<TV_WORD> words = c.words(dev, app, key, small, len);
    // The container's handle, for the two cases that take one.
    if (std::strcmp(c.entry, "SKF_ExportCertificate") == 0 || std::strcmp(c.entry, "SKF_RSASignData") == 0)
      words[0] = routed_[kCon];
    CallWords(RoutedFn(c.entry), words);
    std::free(small);
    std::free(len);
  }
  A().SetRecording(true);
  EXPECT_NE(std::string::npos, ReadLog().find("SKF_SetLabel begin")) << "the calls were made and logged";
}

// A vendor's device information with no terminator in any text: the
// router reads the serial number (for the PIN's binding) and logs the
// call without reading past the structure.
TEST_F(Forwarding, DeviceInformationWithoutTerminators) {
  DEVINFO full;
  std::memset(&full, 'Q', sizeof full);
  A().SetOutBytes("SKF_GetDevInfo", TV_ANY_CALL, 2, &full, sizeof full, 0, 0);
  DEVHANDLE dev = nullptr;
  ASSERT_EQ(SAR_OK, SKF_ConnectDev(const_cast<LPSTR>("TOKEN-A"), &dev));
  DEVINFO* info = static_cast<DEVINFO*>(std::malloc(sizeof(DEVINFO)));
  EXPECT_EQ(SAR_OK, SKF_GetDevInfo(dev, info));
  EXPECT_EQ(0, std::memcmp(info, &full, sizeof full));
  std::free(info);
  HAPPLICATION app = nullptr;
  EXPECT_EQ(SAR_OK, SKF_OpenApplication(dev, const_cast<LPSTR>("APP"), &app));
  SKF_DisConnectDev(dev);
}

}  // namespace
}  // namespace rt
