/*
 * Parses an ELF image held in memory, through a reader that checks bounds and handles both word
 * sizes and both byte orders. Control runs one way: header, program headers, dynamic section, then
 * section headers for the symbols. The result is filled in along the way and returned at the first
 * step that cannot go on, so its flags tell how far parsing came. One flag, ok, is shared by the
 * reads and is not set back to true once a read has failed.
 */
#include "elf_image.h"

#include <cstdint>
#include <cstring>

namespace {

// The file's bytes, read in the file's byte order, each read checked.
class Bytes {
 public:
  Bytes(const unsigned char* data, size_t size, bool bigEndian) : data_(data), size_(size), big_(bigEndian) {}
  // Comparing n with size_ - offset, after offset <= size_ is known, keeps the test right for huge
  // values, where offset + n could wrap round to a small number.
  bool Has(uint64_t offset, uint64_t n) const { return offset <= size_ && n <= size_ - offset; }
  // Clears *ok on a read past the end but never sets it, so a caller can do several reads and test
  // once. Bytes are taken from the most significant down: the little-endian bytes 34 12 are
  // visited as 12, then 34, and give 0x1234.
  uint64_t Read(uint64_t offset, unsigned width, bool* ok) const {
    if (!Has(offset, width)) {
      *ok = false;
      return 0;
    }
    uint64_t v = 0;
    for (unsigned i = 0; i < width; ++i) {
      const unsigned byte = data_[offset + (big_ ? i : width - 1 - i)];
      v = (v << 8) | byte;
    }
    return v;
  }
  // A NUL-terminated name at offset within [start, start + length); empty
  // when it runs out of that table, is empty or too long.
  std::string Name(uint64_t start, uint64_t length, uint64_t offset) const {
    if (!Has(start, length) || offset >= length) return std::string();
    const unsigned char* p = data_ + start + offset;
    const size_t room = static_cast<size_t>(length - offset);
    // The search covers one byte more than the longest name, so a name of exactly ELF_NAME_MAX
    // characters still finds its NUL, while the table's end remains the nearer limit.
    const void* nul = std::memchr(p, 0, room < ELF_NAME_MAX + 1 ? room : ELF_NAME_MAX + 1);
    if (!nul) return std::string();
    return std::string(reinterpret_cast<const char*>(p), static_cast<const unsigned char*>(nul) - p);
  }

 private:
  const unsigned char* data_;
  size_t size_;
  bool big_;
};

// A program header's address range and its place in the file; filesz counts the bytes stored in
// the file, not the size in memory.
struct Segment {
  uint64_t vaddr, offset, filesz;
};

const uint32_t kPtLoad = 1, kPtDynamic = 2;
const uint32_t kShtDynsym = 11;
const int64_t kDtNull = 0, kDtNeeded = 1, kDtStrtab = 5, kDtStrsz = 10, kDtRpath = 15, kDtRunpath = 29;
const unsigned kMaxSegments = 256;
const unsigned kMaxDynamic = 4096;

// Appends the parts of a colon-separated list and drops empty ones: "/a::/b" gives "/a" and "/b".
// The limit counts what out already holds, so it spans several entries that feed the same list.
void SplitPath(const std::string& text, std::vector<std::string>* out) {
  size_t start = 0;
  while (start <= text.size() && out->size() < ELF_NAMES_MAX) {
    const size_t colon = text.find(':', start);
    const size_t end = colon == std::string::npos ? text.size() : colon;
    if (end > start) out->push_back(text.substr(start, end - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
}

}  // namespace

ElfTables ReadElfTables(const unsigned char* data, size_t size) {
  ElfTables t;
  // 52 bytes is the 32-bit header. A 64-bit file too short for the fields read below is caught by
  // ok instead.
  if (!data || size < 52 || std::memcmp(data, "\x7f" "ELF", 4) != 0) return t;
  const unsigned cls = data[4], order = data[5];
  if ((cls != 1 && cls != 2) || (order != 1 && order != 2)) return t;
  const bool is64 = cls == 2;
  const Bytes b(data, size, order == 2);
  const unsigned w = is64 ? 8 : 4;  // the width of addresses and offsets
  bool ok = true;
  const unsigned machine = static_cast<unsigned>(b.Read(18, 2, &ok));
  const uint64_t phoff = b.Read(is64 ? 32 : 28, w, &ok);
  const uint64_t shoff = b.Read(is64 ? 40 : 32, w, &ok);
  const unsigned phentsize = static_cast<unsigned>(b.Read(is64 ? 54 : 42, 2, &ok));
  const unsigned phnum = static_cast<unsigned>(b.Read(is64 ? 56 : 44, 2, &ok));
  const unsigned shentsize = static_cast<unsigned>(b.Read(is64 ? 58 : 46, 2, &ok));
  const unsigned shnum = static_cast<unsigned>(b.Read(is64 ? 60 : 48, 2, &ok));
  // The entry size is the stride through the table: a larger one is accepted, a smaller one would
  // make neighbouring headers overlap.
  if (!ok || phentsize < (is64 ? 56u : 32u) || phnum > kMaxSegments) return t;

  // The loaded segments, to map addresses to file offsets, and the dynamic one.
  std::vector<Segment> loads;
  Segment dynamic = {0, 0, 0};
  bool haveDynamic = false;
  for (unsigned i = 0; i < phnum; ++i) {
    const uint64_t ph = phoff + uint64_t(i) * phentsize;
    const uint32_t type = static_cast<uint32_t>(b.Read(ph, 4, &ok));
    const uint64_t offset = b.Read(ph + (is64 ? 8 : 4), w, &ok);
    const uint64_t vaddr = b.Read(ph + (is64 ? 16 : 8), w, &ok);
    const uint64_t filesz = b.Read(ph + (is64 ? 32 : 16), w, &ok);
    if (!ok) return t;
    if (type == kPtLoad) loads.push_back({vaddr, offset, filesz});
    if (type == kPtDynamic && !haveDynamic) {
      dynamic = {vaddr, offset, filesz};
      haveDynamic = true;
    }
  }
  // Set before the dynamic section is examined, so class and machine can be filled in even when ok
  // stays false.
  t.is64 = is64;
  t.machine = machine;
  if (!haveDynamic || !b.Has(dynamic.offset, dynamic.filesz)) {
    t.ok = !haveDynamic;  // a static file needs nothing
    return t;
  }
  // Turns an address into a file offset: with a segment at vaddr 0x2000, offset 0x1000 and filesz
  // 0x500, 0x2010 becomes 0x1010. Addresses beyond filesz, such as zero-filled data, have no bytes
  // in the file and give false.
  auto fileOffset = [&](uint64_t vaddr, uint64_t* offset) {
    for (const Segment& s : loads)
      if (vaddr >= s.vaddr && vaddr - s.vaddr < s.filesz) {
        *offset = s.offset + (vaddr - s.vaddr);
        return true;
      }
    return false;
  };

  // Entries are collected first and resolved afterwards, because the string table's address and
  // size may come after the names that depend on them.
  uint64_t strtab = 0, strsz = 0;
  std::vector<std::pair<int64_t, uint64_t>> entries;
  const unsigned entsize = 2 * w;
  // The sum cannot wrap, since the whole section was found to lie inside the file. An entry is a
  // tag and a value, each w bytes wide.
  for (uint64_t at = dynamic.offset; at + entsize <= dynamic.offset + dynamic.filesz && entries.size() < kMaxDynamic;
       at += entsize) {
    const int64_t tag = static_cast<int64_t>(b.Read(at, w, &ok));
    const uint64_t value = b.Read(at + w, w, &ok);
    if (!ok || tag == kDtNull) break;
    if (tag == kDtStrtab) strtab = value;
    if (tag == kDtStrsz) strsz = value;
    entries.push_back({tag, value});
  }
  uint64_t strOffset = 0;
  // DT_STRTAB holds an address, not a file offset, hence the mapping. If no DT_STRSZ was seen,
  // strsz is 0 and every name below comes back empty.
  if (!fileOffset(strtab, &strOffset) || !b.Has(strOffset, strsz)) return t;
  for (const auto& e : entries) {
    if (e.first != kDtNeeded && e.first != kDtRpath && e.first != kDtRunpath) continue;
    const std::string name = b.Name(strOffset, strsz, e.second);
    if (e.first == kDtNeeded && !name.empty() && t.needed.size() < ELF_NAMES_MAX) t.needed.push_back(name);
    if (e.first == kDtRpath) SplitPath(name, &t.rpath);
    if (e.first == kDtRunpath) {
      // Set even when the path is empty or unreadable, because the mere presence of this entry
      // turns DT_RPATH off in the dependency search.
      t.hasRunpath = true;
      SplitPath(name, &t.runpath);
    }
  }
  // From here on failures concern the symbols alone: a file without usable section headers is
  // still ok, with symbolsKnown left false.
  t.ok = true;

  // The defined dynamic symbols, from the section that holds them.
  if (shentsize < (is64 ? 64u : 40u) || shnum == 0 || shnum > 65535) return t;
  for (unsigned i = 0; i < shnum; ++i) {
    const uint64_t sh = shoff + uint64_t(i) * shentsize;
    // After a failed read ok stays false, so all the remaining sections are skipped as well.
    if (static_cast<uint32_t>(b.Read(sh + 4, 4, &ok)) != kShtDynsym || !ok) continue;
    const uint64_t offset = b.Read(sh + (is64 ? 24 : 16), w, &ok);
    const uint64_t length = b.Read(sh + (is64 ? 32 : 20), w, &ok);
    const uint32_t link = static_cast<uint32_t>(b.Read(sh + (is64 ? 40 : 24), 4, &ok));
    const uint64_t symsize = b.Read(sh + (is64 ? 56 : 36), w, &ok);
    // The minimum entry size also rules out zero, with which the symbol loop would never advance.
    if (!ok || link >= shnum || symsize < (is64 ? 24u : 16u) || !b.Has(offset, length)) return t;
    // The symbol section's link field is the index of the section that holds its names.
    const uint64_t str = shoff + uint64_t(link) * shentsize;
    const uint64_t namesAt = b.Read(str + (is64 ? 24 : 16), w, &ok);
    const uint64_t namesLength = b.Read(str + (is64 ? 32 : 20), w, &ok);
    if (!ok || !b.Has(namesAt, namesLength)) return t;
    // Set before any symbol is read, so an empty table counts as known and a caller can tell
    // "defines nothing" from "could not tell".
    t.symbolsKnown = true;
    for (uint64_t at = offset; at + symsize <= offset + length && t.defined.size() < ELF_NAMES_MAX; at += symsize) {
      const uint32_t nameOffset = static_cast<uint32_t>(b.Read(at, 4, &ok));
      const unsigned info = static_cast<unsigned>(b.Read(at + (is64 ? 4 : 12), 1, &ok));
      const unsigned shndx = static_cast<unsigned>(b.Read(at + (is64 ? 6 : 14), 2, &ok));
      // The high four bits are the binding: 0x12 gives 1, global; 0x22 gives 2, weak; 0x02 gives
      // 0, local.
      const unsigned bind = info >> 4;
      if (!ok) break;
      if (shndx == 0 || (bind != 1 && bind != 2)) continue;  // undefined, or local
      const std::string name = b.Name(namesAt, namesLength, nameOffset);
      if (!name.empty()) t.defined.push_back(name);
    }
    break;
  }
  return t;
}
