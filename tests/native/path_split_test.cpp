// The folder cut of the host path and the loader's folder fallback: whole
// characters of a double-byte code page, and the 259-character limit.
#include <cstring>
#include <memory>
#include <string>

#include "gtest/gtest.h"
#include "support/path_split.h"

namespace {

// Code page 936: 0x81..0xFE lead a two-byte character whose second byte
// may be 0x40..0xFE, a backslash (0x5C) among them.
bool Cp936Lead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }
bool NoLead(unsigned char) { return false; }

// The text in a heap block of exactly its length and NUL, so that
// AddressSanitizer sees any read past the NUL.
std::unique_ptr<char[]> Exact(const std::string& text) {
  std::unique_ptr<char[]> block(new char[text.size() + 1]);
  std::memcpy(block.get(), text.c_str(), text.size() + 1);
  return block;
}

TEST(PathSplit, CutsAtTheLastSeparatorThatIsACharacterOfItsOwn) {
  struct Case {
    const char* what;
    std::string file;
    long cut;
    std::string beside;  // FileBesideOf(file, "\\Config.ini")
  };
  const Case cases[] = {
      {"plain", "C:\\App\\prog.exe", 6, "C:\\App\\Config.ini"},
      {"slash", "C:/App/prog.exe", 6, "C:/App\\Config.ini"},
      {"no folder", "prog.exe", -1, "\\Config.ini"},
      // The program's name ends in a character whose second byte is 0x5C.
      {"trail byte in the file name", "C:\\App\\\x81\x5C.exe", 6, "C:\\App\\Config.ini"},
      // A folder whose name ends in such a character.
      {"trail byte ending a folder", "C:\\\xD7\x5C\\prog.exe", 5, "C:\\\xD7\x5C\\Config.ini"},
      {"folder of two such characters", "C:\\\x81\x5C\x81\x5C\\p.exe", 7, "C:\\\x81\x5C\x81\x5C\\Config.ini"},
      // A lead byte right before the end stands alone; the backslash before it counts.
      {"lone lead byte at the end", "C:\\App\\\x81", 6, "C:\\App\\Config.ini"},
      {"lead byte then backslash then name", "C:\\A\x81\\\\p.exe", 6, "C:\\A\x81\\\\Config.ini"},
  };
  for (const Case& c : cases) {
    const std::unique_ptr<char[]> file = Exact(c.file);
    EXPECT_EQ(c.cut, LastSeparator(file.get(), Cp936Lead)) << c.what;
    EXPECT_EQ(c.beside, FileBesideOf(file.get(), "\\Config.ini", Cp936Lead)) << c.what;
  }
  // Without lead bytes every 0x5C is a separator.
  EXPECT_EQ(8, LastSeparator("C:\\App\\\x81\x5C.exe", NoLead));
}

TEST(PathSplit, RefusesAResultLongerThan259Characters) {
  const std::string name = "\\Config.ini";  // 11 characters
  for (size_t total : {258u, 259u, 260u, 300u}) {
    const std::string folder = "C:\\" + std::string(total - 3 - name.size(), 'd');
    const std::string file = folder + "\\prog.exe";
    const std::string got = FileBesideOf(file.c_str(), name.c_str(), Cp936Lead);
    if (total <= 259) {
      EXPECT_EQ(folder + name, got) << total;
    } else {
      EXPECT_EQ("", got) << total;
    }
  }
}

}  // namespace
