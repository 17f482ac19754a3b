// One reference to a loaded library, released (platform::ReleaseLibrary) when its
// owner goes. Move-only: a reference has one owner at a time.
#pragma once

#include "dispatch/skf_types.h"
#include "platform/platform.h"

class ModuleRef {
 public:
  ModuleRef() = default;
  explicit ModuleRef(HMODULE module) : module_(module) {}
  ~ModuleRef() { Reset(); }
  ModuleRef(ModuleRef&& other) noexcept : module_(other.Release()) {}
  ModuleRef& operator=(ModuleRef&& other) noexcept {
    if (this != &other) {
      Reset();
      module_ = other.Release();
    }
    return *this;
  }
  ModuleRef(const ModuleRef&) = delete;
  ModuleRef& operator=(const ModuleRef&) = delete;

  HMODULE Get() const { return module_; }
  // Gives up the reference without releasing it.
  HMODULE Release() {
    HMODULE m = module_;
    module_ = nullptr;
    return m;
  }
  void Reset() {
    if (module_) platform::ReleaseLibrary(module_);
    module_ = nullptr;
  }

 private:
  HMODULE module_ = nullptr;
};
