#include "tools/korvan-cli/pe_image.h"

#include <cstdint>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace {

using Bytes = std::vector<unsigned char>;

void Put(Bytes* b, size_t at, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) (*b)[at + i] = static_cast<unsigned char>(v >> (8 * i));
}
void PutText(Bytes* b, size_t at, const std::string& s) {
  for (size_t i = 0; i < s.size(); ++i) (*b)[at + i] = static_cast<unsigned char>(s[i]);
}

// A small library image: headers up to 0x200, one section at address
// 0x1000 (file offset 0x200, 0x200 bytes) with two import descriptors and
// an export directory of two names. pe32plus makes the 64-bit header form,
// whose data directories sit 16 bytes further.
Bytes Library(bool pe32plus = false) {
  Bytes b(0x400, 0);
  b[0] = 'M', b[1] = 'Z';
  Put(&b, 0x3c, 0x40, 4);
  PutText(&b, 0x40, std::string("PE\0\0", 4));
  Put(&b, 0x44, pe32plus ? 0x8664 : 0x14c, 2);
  Put(&b, 0x46, 1, 2);                       // sections
  const uint32_t optionalSize = pe32plus ? 240 : 224;
  Put(&b, 0x54, optionalSize, 2);
  const size_t opt = 0x58;
  Put(&b, opt, pe32plus ? 0x20b : 0x10b, 2);
  Put(&b, opt + 60, 0x200, 4);               // size of headers
  const size_t dirs = opt + (pe32plus ? 112 : 96);
  Put(&b, dirs - 4, 16, 4);                  // number of directories
  Put(&b, dirs + 0, 0x1040, 4);              // exports
  Put(&b, dirs + 8, 0x1000, 4);              // imports
  const size_t sec = opt + optionalSize;
  Put(&b, sec + 8, 0x200, 4);                // virtual size
  Put(&b, sec + 12, 0x1000, 4);              // address
  Put(&b, sec + 16, 0x200, 4);               // raw size
  Put(&b, sec + 20, 0x200, 4);               // raw offset
  const auto at = [](uint32_t rva) { return static_cast<size_t>(rva - 0x1000 + 0x200); };
  Put(&b, at(0x1000) + 12, 0x1100, 4);       // descriptor 1: name
  Put(&b, at(0x1000) + 20 + 12, 0x1110, 4);  // descriptor 2; the third is empty
  Put(&b, at(0x1040) + 24, 2, 4);            // number of names
  Put(&b, at(0x1040) + 32, 0x1080, 4);       // name pointers
  Put(&b, at(0x1080), 0x1120, 4);
  Put(&b, at(0x1080) + 4, 0x1130, 4);
  PutText(&b, at(0x1100), "tv_helper.dll");
  PutText(&b, at(0x1110), "KERNEL32.dll");
  PutText(&b, at(0x1120), "SKF_EnumDev");
  PutText(&b, at(0x1130), "SKF_ConnectDev");
  return b;
}

PeTables Read(const Bytes& b) { return ReadPeTables(b.data(), b.size()); }

TEST(PeTables, ImportsAndExportsOfBothHeaderForms) {
  for (bool plus : {false, true}) {
    const PeTables t = Read(Library(plus));
    ASSERT_TRUE(t.ok) << plus;
    EXPECT_EQ(plus ? 0x8664u : 0x14cu, t.machine);
    EXPECT_EQ((std::vector<std::string>{"tv_helper.dll", "KERNEL32.dll"}), t.imports) << plus;
    EXPECT_EQ((std::vector<std::string>{"SKF_EnumDev", "SKF_ConnectDev"}), t.exports) << plus;
  }
}

// Damaged images give what can be read inside their bytes and nothing else.
TEST(PeTables, DamagedImagesStayInsideTheirBytes) {
  const struct {
    const char* what;
    size_t at;       // where a field is overwritten (0: nothing)
    uint32_t value;
    int width;
    size_t keep;     // bytes kept of the image
    bool ok;
    size_t imports, exports;
  } cases[] = {
      {"whole", 0, 0, 0, 0x400, true, 2, 2},
      {"cut inside the names", 0, 0, 0, 0x200 + 0x118, true, 1, 0},
      {"cut after the headers", 0, 0, 0, 0x200, true, 0, 0},
      {"cut inside the section table", 0, 0, 0, 0x150, false, 0, 0},
      {"no MZ", 0x00, 'X', 1, 0x400, false, 0, 0},
      {"PE header beyond the end", 0x3c, 0xFFFFFFF0u, 4, 0x400, false, 0, 0},
      {"unknown optional header", 0x58, 0x999, 2, 0x400, false, 0, 0},
      {"a name pointer outside the image", 0x200 + 0x80, 0x7FFFFFFF, 4, 0x400, true, 2, 1},
      {"a huge name count", 0x200 + 0x40 + 24, 0xFFFFFFFF, 4, 0x400, true, 2, 2},
      {"an unterminated name at the end", 0, 0, 0, 0x200 + 0x13a, true, 2, 1},
      {"directories the optional header cannot hold", 0x54, 100, 2, 0x400, true, 0, 0},
  };
  for (const auto& c : cases) {
    Bytes b = Library();
    if (c.width) Put(&b, c.at, c.value, c.width);
    b.resize(c.keep);
    const PeTables t = Read(b);
    EXPECT_EQ(c.ok, t.ok) << c.what;
    EXPECT_EQ(c.imports, t.imports.size()) << c.what;
    EXPECT_EQ(c.exports, t.exports.size()) << c.what;
  }
  EXPECT_FALSE(ReadPeTables(nullptr, 0).ok);
}

}  // namespace
