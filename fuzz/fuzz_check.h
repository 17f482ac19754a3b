// Shared by the fuzz targets: a check that ends the run as a finding, and
// heap blocks of exactly the size asked for, so that AddressSanitizer
// reports any byte read or written past them.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#define FUZZ_CHECK(cond, ...)                                             \
  do {                                                                    \
    if (!(cond)) {                                                        \
      std::fprintf(stderr, "FUZZ_CHECK failed at %s:%d: %s\n", __FILE__,  \
                   __LINE__, #cond);                                      \
      std::fprintf(stderr, "  " __VA_ARGS__);                             \
      std::fprintf(stderr, "\n");                                         \
      std::abort();                                                       \
    }                                                                     \
  } while (0)

// size bytes on the heap, nothing more; filled with fill.
class Block {
 public:
  explicit Block(size_t size, unsigned char fill = 0) : size_(size), p_(new unsigned char[size ? size : 1]) {
    if (size) std::memset(p_.get(), fill, size);
  }
  Block(const void* data, size_t size) : Block(size) {
    if (size) std::memcpy(p_.get(), data, size);
  }
  unsigned char* bytes() { return p_.get(); }
  char* chars() { return reinterpret_cast<char*>(p_.get()); }
  size_t size() const { return size_; }

 private:
  size_t size_;
  std::unique_ptr<unsigned char[]> p_;
};

// data as a C text in a block of exactly size + 1 bytes.
inline Block TextBlock(const void* data, size_t size) {
  Block b(size + 1);
  if (size) std::memcpy(b.bytes(), data, size);
  b.bytes()[size] = 0;
  return b;
}

inline std::string Hex(const void* data, size_t n) {
  static const char d[] = "0123456789abcdef";
  std::string s;
  const unsigned char* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < n && i < 64; ++i) {
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  if (n > 64) s += "...";
  return s;
}
