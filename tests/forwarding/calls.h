// A call described by its arguments, made real: texts, input buffers,
// out-words and output buffers in storage of its own, so that the same call
// can be made to the router and to the vendor directly and compared.
#pragma once

#include <windows.h>

#include <deque>
#include <string>
#include <vector>

#include "harness.h"

namespace fwd {

enum class ArgKind {
  Word,    // the word itself
  Text,    // pointer to a NUL-terminated text
  In,      // pointer to an input buffer
  Out,     // pointer to a word the vendor stores `word` through
  OutBuf,  // pointer to a 64-byte buffer the vendor fills with `bytes`;
           // the next argument is its length word
  Len,     // pointer to a length word holding `word`
  Block,   // a structure passed by value: `bytes` as argument words on
           // 32-bit, a pointer to a copy of them on x64
};

struct Arg {
  ArgKind kind;
  ULONG word;
  std::string bytes;
};

inline Arg Wd(ULONG v) { return {ArgKind::Word, v, {}}; }
inline Arg Tx(const char* s) { return {ArgKind::Text, 0, s}; }
inline Arg In(const std::string& b) { return {ArgKind::In, 0, b}; }
inline Arg Zero(size_t n) { return {ArgKind::In, 0, std::string(n, '\0')}; }
inline Arg Ou(ULONG scripted) { return {ArgKind::Out, scripted, {}}; }
inline Arg OB(const std::string& b) { return {ArgKind::OutBuf, 0, b}; }
inline Arg Ln(ULONG cap) { return {ArgKind::Len, cap, {}}; }
inline Arg Bv(const std::string& b) { return {ArgKind::Block, 0, b}; }

// One made call: its words and the storage they point into.
class Call {
 public:
  // Makes the storage; with a vendor, scripts what it stores through the
  // out-arguments of `entry`.
  Call(const std::vector<Arg>& args, harness::Vendor* vendor, const char* entry);
  const std::vector<TV_WORD>& Words() const { return words_; }
  // Everything the call's pointers lead to, after the call.
  std::string Outputs() const;

 private:
  std::deque<std::string> bufs_;
  std::deque<TV_WORD> dwords_;  // out-words, as wide as a handle
  std::vector<TV_WORD> words_;
};

}  // namespace fwd
