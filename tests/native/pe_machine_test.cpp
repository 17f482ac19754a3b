#include "tools/korvan-cli/pe_machine.h"

#include "tools/korvan-cli/pe_image.h"

#include <cstring>
#include <memory>
#include <string>

#include "gtest/gtest.h"

namespace {

// The first bytes of an image: "MZ", the PE header's offset at 0x3c, then
// "PE\0\0" and the machine field there.
std::string Image(unsigned machine, uint32_t peAt = 0x80, size_t size = 0x200) {
  std::string s(size, '\0');
  s[0] = 'M', s[1] = 'Z';
  for (int i = 0; i < 4; ++i) s[0x3c + i] = static_cast<char>(peAt >> (8 * i));
  if (peAt <= size && size - peAt >= 6) {
    s.replace(peAt, 4, std::string("PE\0\0", 4));
    s[peAt + 4] = static_cast<char>(machine & 0xff);
    s[peAt + 5] = static_cast<char>(machine >> 8);
  }
  return s;
}

unsigned Machine(const std::string& s) {
  return PeMachine(reinterpret_cast<const unsigned char*>(s.data()), s.size());
}

TEST(PeMachine, ReadsTheMachineFieldOnlyInsideTheBytes) {
  EXPECT_EQ(PE_MACHINE_I386, Machine(Image(PE_MACHINE_I386)));
  EXPECT_EQ(PE_MACHINE_AMD64, Machine(Image(PE_MACHINE_AMD64)));
  EXPECT_EQ(PE_MACHINE_AMD64, Machine(Image(PE_MACHINE_AMD64, 0x1fa)));  // the field ends on the last byte
  EXPECT_EQ(0u, Machine(Image(PE_MACHINE_AMD64, 0x1fb)));                // one byte short
  EXPECT_EQ(0u, Machine(Image(PE_MACHINE_I386, 0xffffffffu)));           // an offset far outside
  std::string text = Image(PE_MACHINE_I386);
  text[0] = 'X';
  EXPECT_EQ(0u, Machine(text));
  std::string noPe = Image(PE_MACHINE_I386);
  noPe[0x81] = 'X';
  EXPECT_EQ(0u, Machine(noPe));
  EXPECT_EQ(0u, Machine(std::string("MZ")));
}

// A file cut right after "PE\0\0" or one byte later: nothing is read past
// its end. The bytes are a heap block of exactly that size, so that
// AddressSanitizer sees a read of the missing machine field; the import
// and export reader gets the same files.
TEST(PeMachine, FileEndingInItsSignature) {
  for (size_t tail : {4, 5}) {
    SCOPED_TRACE(tail);
    const std::string head = Image(PE_MACHINE_I386, 0x80, 0x80);
    const size_t size = head.size() + tail;
    std::unique_ptr<unsigned char[]> file(new unsigned char[size]);
    std::memcpy(file.get(), head.data(), head.size());
    std::memcpy(file.get() + head.size(), "PE\0\0\x4c", tail);
    EXPECT_EQ(0u, PeMachine(file.get(), size));
    EXPECT_FALSE(ReadPeTables(file.get(), size).ok);
  }
}

TEST(PeMachine, MismatchInWords) {
  EXPECT_EQ("", ArchitectureMismatch(PE_MACHINE_I386, PE_MACHINE_I386));
  EXPECT_EQ("a 64-bit library (x64) in a 32-bit process", ArchitectureMismatch(PE_MACHINE_AMD64, PE_MACHINE_I386));
  EXPECT_EQ("a 32-bit library (x86) in a 64-bit process", ArchitectureMismatch(PE_MACHINE_I386, PE_MACHINE_AMD64));
  EXPECT_EQ("a library for machine 0x01c4 in a 32-bit process", ArchitectureMismatch(0x01c4, PE_MACHINE_I386));
}

}  // namespace
