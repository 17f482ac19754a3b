#include "fixture.h"

#include <cstring>

#include "gtest/gtest.h"

#ifndef _WIN64
// unsigned KvCallWords(FARPROC fn, const ULONG* words, unsigned n, unsigned* popped):
// pushes words[n-1] .. words[0], calls fn and measures the bytes it popped.
// Sixteen zero words lie above the arguments, so a callee that takes more
// arguments than it was given reads zeros rather than our frame.
asm(".text\n"
    ".globl _KvCallWords\n"
    "_KvCallWords:\n"
    "  pushl %ebp\n"
    "  movl %esp, %ebp\n"
    "  pushl %ebx\n"
    "  pushl %esi\n"
    "  pushl %edi\n"
    "  andl $-16, %esp\n"
    "  movl $16, %ecx\n"
    "1:\n"
    "  pushl $0\n"
    "  loop 1b\n"
    "  movl %esp, %esi\n"
    "  movl 12(%ebp), %ebx\n"
    "  movl 16(%ebp), %ecx\n"
    "2:\n"
    "  testl %ecx, %ecx\n"
    "  jz 3f\n"
    "  pushl -4(%ebx,%ecx,4)\n"
    "  decl %ecx\n"
    "  jmp 2b\n"
    "3:\n"
    "  call *8(%ebp)\n"
    "  movl %esp, %edx\n"
    "  subl %esi, %edx\n"
    "  movl 16(%ebp), %ecx\n"
    "  leal (%edx,%ecx,4), %edx\n"
    "  movl 20(%ebp), %ecx\n"
    "  testl %ecx, %ecx\n"
    "  jz 4f\n"
    "  movl %edx, (%ecx)\n"
    "4:\n"
    "  leal -12(%ebp), %esp\n"
    "  popl %edi\n"
    "  popl %esi\n"
    "  popl %ebx\n"
    "  popl %ebp\n"
    "  ret\n");
extern "C" ULONG KvCallWords(FARPROC fn, const ULONG* words, unsigned n, unsigned* popped);
#endif

namespace fwd {

const char kDevName[] = "TV-DEV";

ULONG CallWords(FARPROC fn, const std::vector<TV_WORD>& words, unsigned* popped) {
#ifdef _WIN64
  // The caller owns the argument area: a callee that takes fewer arguments
  // ignores the rest, one that takes more reads zeros.
  EXPECT_LE(words.size(), 16u);
  TV_WORD w[16] = {};
  for (size_t i = 0; i < words.size() && i < 16; ++i) w[i] = words[i];
  typedef ULONG (*Sixteen)(TV_WORD, TV_WORD, TV_WORD, TV_WORD, TV_WORD, TV_WORD, TV_WORD, TV_WORD,
                           TV_WORD, TV_WORD, TV_WORD, TV_WORD, TV_WORD, TV_WORD, TV_WORD, TV_WORD);
  if (popped) *popped = 0;
  return reinterpret_cast<Sixteen>(fn)(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9],
                                       w[10], w[11], w[12], w[13], w[14], w[15]);
#else
  unsigned p = 0;
  ULONG rv = KvCallWords(fn, words.data(), static_cast<unsigned>(words.size()), &p);
  if (popped) *popped = p;
  return rv;
#endif
}

void LoadRecord(int rec, const std::string& path, const std::string& dev) {
  SKFAPI r = {};
  ASSERT_LT(path.size(), sizeof r.szDLLPath);
  std::strcpy(r.szDLLPath, path.c_str());
  ASSERT_EQ(1, LoadSKFAPI(&r)) << path;
  std::strcpy(r.szDevName, dev.c_str());
  PublishRecord(rec, r);
}

void ConnectTo(const std::string& dev) {
  DEVHANDLE h = nullptr;
  SKF_ConnectDev(const_cast<LPSTR>(dev.c_str()), &h);
  ASSERT_NE(nullptr, CurrentRecord()) << "no record holds " << dev;
}

void Connected::SetUp() {
  ResetCore();
  UseVendor("test_vendor.dll");
}

void Connected::UseVendor(const std::string& file, const std::string& path) {
  ResetCore();
  vendor_.reset();
  vendor_.reset(new harness::Vendor(file));
  LoadRecord(0, path.empty() ? file : path);
  ConnectTo();
  V().Reset();
  harness::DeleteLog();
}

void Connected::TearDown() {
  ResetCore();
  vendor_.reset();
}

}  // namespace fwd
