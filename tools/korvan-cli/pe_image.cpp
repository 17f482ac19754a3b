#include "pe_image.h"

#include <cstdint>

namespace {

class Image {
 public:
  Image(const unsigned char* data, size_t size) : data_(data), size_(size) {}

  bool Has(uint64_t offset, uint64_t n) const { return offset <= size_ && n <= size_ - offset; }
  uint32_t U16(uint64_t offset) const { return Has(offset, 2) ? data_[offset] | data_[offset + 1] << 8 : 0; }
  uint32_t U32(uint64_t offset) const {
    if (!Has(offset, 4)) return 0;
    return static_cast<uint32_t>(data_[offset]) | static_cast<uint32_t>(data_[offset + 1]) << 8 |
           static_cast<uint32_t>(data_[offset + 2]) << 16 | static_cast<uint32_t>(data_[offset + 3]) << 24;
  }

  // Reads the headers; false when they are not those of a PE image.
  bool Open(PeTables* t) {
    if (!Has(0, 0x40) || data_[0] != 'M' || data_[1] != 'Z') return false;
    const uint64_t pe = U32(0x3c);
    if (!Has(pe, 24) || U32(pe) != 0x00004550) return false;  // "PE\0\0"
    t->machine = U16(pe + 4);
    sections_ = U16(pe + 6);
    const uint64_t optional = pe + 24;
    const uint32_t optionalSize = U16(pe + 20);
    const uint32_t magic = U16(optional);
    uint64_t dirs, count;
    if (magic == 0x10b) {
      dirs = optional + 96, count = U32(optional + 92);
    } else if (magic == 0x20b) {
      dirs = optional + 112, count = U32(optional + 108);
    } else {
      return false;
    }
    headers_ = U32(optional + 60);
    dirs_ = dirs;
    // Only the directories that the optional header holds.
    const uint64_t room = optional + optionalSize > dirs ? (optional + optionalSize - dirs) / 8 : 0;
    dirCount_ = static_cast<uint32_t>(count < room ? count : room);
    if (dirCount_ > 16) dirCount_ = 16;
    sectionTable_ = optional + optionalSize;
    if (!Has(sectionTable_, 40ull * sections_)) return false;
    return true;
  }

  // The file offset of an address of the loaded image, or -1 when no part
  // of the file is loaded there.
  int64_t Offset(uint32_t rva) const {
    if (rva < headers_ && rva < size_) return rva;
    for (uint32_t i = 0; i < sections_; ++i) {
      const uint64_t s = sectionTable_ + 40ull * i;
      const uint32_t virtualSize = U32(s + 8), address = U32(s + 12), rawSize = U32(s + 16), raw = U32(s + 20);
      const uint32_t span = rawSize < virtualSize || virtualSize == 0 ? rawSize : virtualSize;
      if (rva >= address && rva - address < span) {
        const uint64_t off = static_cast<uint64_t>(raw) + (rva - address);
        return off < size_ ? static_cast<int64_t>(off) : -1;
      }
    }
    return -1;
  }

  // The address and size of data directory i, 0 when there is none.
  uint32_t Directory(uint32_t i) const { return i < dirCount_ ? U32(dirs_ + 8ull * i) : 0; }

  // The NUL-terminated name at an address, empty when it runs off the file
  // or is too long.
  std::string Name(uint32_t rva) const {
    const int64_t off = Offset(rva);
    if (off < 0) return std::string();
    std::string s;
    for (uint64_t p = static_cast<uint64_t>(off); p < size_; ++p) {
      if (data_[p] == 0) return s;
      if (s.size() >= PE_NAME_MAX) return std::string();
      s += static_cast<char>(data_[p]);
    }
    return std::string();
  }

 private:
  const unsigned char* data_;
  size_t size_;
  uint32_t sections_ = 0, headers_ = 0, dirCount_ = 0;
  uint64_t dirs_ = 0, sectionTable_ = 0;
};

}  // namespace

PeTables ReadPeTables(const unsigned char* data, size_t size) {
  PeTables t;
  Image img(data, size);
  if (!data || !img.Open(&t)) return PeTables();
  t.ok = true;

  // Exports: the name pointer table of the export directory.
  if (uint32_t dir = img.Directory(0)) {
    const int64_t off = img.Offset(dir);
    if (off >= 0 && img.Has(off, 40)) {
      const uint32_t names = img.U32(off + 24);
      const int64_t table = img.Offset(img.U32(off + 32));
      for (uint32_t i = 0; table >= 0 && i < names && i < PE_NAMES_MAX && img.Has(table + 4ull * i, 4); ++i) {
        // No name is at address 0: a count larger than the table ends there.
        const uint32_t rva = img.U32(table + 4ull * i);
        if (rva == 0) break;
        std::string name = img.Name(rva);
        if (!name.empty()) t.exports.push_back(name);
      }
    }
  }
  // Imports: one 20-byte descriptor per DLL, up to an empty one.
  if (uint32_t dir = img.Directory(1)) {
    const int64_t off = img.Offset(dir);
    for (uint32_t i = 0; off >= 0 && i < PE_NAMES_MAX && img.Has(off + 20ull * i, 20); ++i) {
      const uint64_t d = off + 20ull * i;
      const uint32_t nameRva = img.U32(d + 12);
      if (nameRva == 0 && img.U32(d) == 0 && img.U32(d + 16) == 0) break;
      std::string name = img.Name(nameRva);
      if (!name.empty()) t.imports.push_back(name);
    }
  }
  return t;
}
