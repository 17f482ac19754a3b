/*
 * Finds the machine number in the first bytes of a library file and puts it, alone or against the
 * machine of a process, into words of the chosen language.
 */
#include "pe_machine.h"

#include <cstdint>
#include <cstdio>

#include "messages.h"

namespace {

uint32_t Le(const unsigned char* p, int bytes) {
  uint32_t v = 0;
  // Goes from the last byte to the first, so the bytes 64 86 give 0x8664.
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

int Bits(unsigned machine) {
  switch (machine) {
    case PE_MACHINE_I386: return 32;
    case PE_MACHINE_AMD64:
    case PE_MACHINE_ARM64: return 64;
    default: return 0;
  }
}

}  // namespace

unsigned PeMachine(const unsigned char* data, size_t size) {
  if (size < 0x40 || data[0] != 'M' || data[1] != 'Z') return 0;
  uint32_t pe = Le(data + 0x3c, 4);
  // The comparison comes first so that the subtraction cannot wrap; the 6 bytes are the signature
  // and the machine field.
  if (pe > size || size - pe < 6) return 0;
  if (data[pe] != 'P' || data[pe + 1] != 'E' || data[pe + 2] != 0 || data[pe + 3] != 0) return 0;
  return Le(data + pe + 4, 2);
}

std::string MachineName(unsigned machine) {
  switch (machine) {
    case PE_MACHINE_I386: return msg::T(msg::kMachineX86);
    case PE_MACHINE_AMD64: return msg::T(msg::kMachineX64);
    case PE_MACHINE_ARM64: return msg::T(msg::kMachineArm64);
    default: return msg::Format(msg::kMachineOther, machine);
  }
}

std::string ArchitectureMismatch(unsigned library, unsigned process) {
  if (library == process) return std::string();
  // 0 for a machine not listed in Bits, and then the message names no bit width.
  int bits = Bits(process);
  const std::string name = MachineName(library);
  return bits ? msg::Format(msg::kInProcessOfBits, name.c_str(), bits)
              : msg::Format(msg::kInOtherProcess, name.c_str());
}
