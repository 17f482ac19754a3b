#include "calls.h"

#include <cstring>

namespace fwd {

Call::Call(const std::vector<Arg>& args, harness::Vendor* vendor, const char* entry) {
  for (size_t i = 0; i < args.size(); ++i) {
    const Arg& a = args[i];
    int pos = static_cast<int>(i) + 1;
    switch (a.kind) {
      case ArgKind::Word:
        words_.push_back(a.word);
        break;
      case ArgKind::Text:
      case ArgKind::In:
        bufs_.push_back(a.bytes);
        words_.push_back(reinterpret_cast<TV_WORD>(bufs_.back().c_str()));
        break;
      case ArgKind::Out:
        dwords_.push_back(0);
        words_.push_back(reinterpret_cast<TV_WORD>(&dwords_.back()));
        if (vendor && entry) vendor->SetOutDword(entry, TV_ANY_CALL, pos, a.word);
        break;
      case ArgKind::OutBuf:
        bufs_.push_back(std::string(64, '\0'));
        words_.push_back(reinterpret_cast<TV_WORD>(&bufs_.back()[0]));
        if (vendor && entry)
          vendor->SetOutBytes(entry, TV_ANY_CALL, pos, a.bytes.data(),
                              static_cast<ULONG>(a.bytes.size()), pos + 1,
                              static_cast<ULONG>(a.bytes.size()));
        break;
      case ArgKind::Len:
        dwords_.push_back(a.word);
        words_.push_back(reinterpret_cast<TV_WORD>(&dwords_.back()));
        break;
      case ArgKind::Block:
#ifdef _WIN64
        bufs_.push_back(a.bytes);
        words_.push_back(reinterpret_cast<TV_WORD>(bufs_.back().data()));
#else
        for (size_t k = 0; k + 4 <= a.bytes.size(); k += 4) {
          ULONG w;
          std::memcpy(&w, a.bytes.data() + k, 4);
          words_.push_back(w);
        }
#endif
        break;
    }
  }
}

std::string Call::Outputs() const {
  std::string s;
  for (const std::string& b : bufs_) s += harness::Hex(b.data(), b.size()) + "|";
  for (TV_WORD d : dwords_) s += std::to_string(d) + "|";
  return s;
}

}  // namespace fwd
