// The companion's protocol on its UNIX socket: one request, one answer, per
// connection. Both sides check the other's credentials (SO_PEERCRED): the
// same user, else nothing is said. The binding is opaque bytes, compared
// whole; the PIN travels only between two processes of that user.
//
//   request: op (1 byte), binding length (2 bytes, little-endian), binding,
//            PIN length (1 byte), PIN (store only; 0 bytes otherwise)
//   answer:  status (1 byte), PIN length (1 byte), PIN (a fetch that found one)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {
namespace posix {

// kOpStop: the companion clears the PIN and ends.
enum CompanionOp : uint8_t { kOpStore = 'S', kOpFetch = 'F', kOpClear = 'C', kOpPing = 'P', kOpStop = 'Q' };
enum CompanionStatus : uint8_t { kStatusOk = 0, kStatusNone = 1, kStatusRefused = 2 };

// The longest binding the companion takes.
constexpr size_t kMaxBinding = 1024;
// The longest request: op, length, binding, PIN length, PIN.
constexpr size_t kMaxRequest = 1 + 2 + kMaxBinding + 1 + 63;

// The socket path of this user's companion: $XDG_RUNTIME_DIR (when the
// process may read its environment) or /run/user/<uid>, then the socket's
// name; empty when neither is usable.
std::string CompanionSocketPath();

// Whether the peer of a connected UNIX socket runs as this process's user.
bool PeerIsSameUser(int fd);

// Whether folder is this user's alone: owned by the effective user and
// open to no one else.
bool FolderIsOwnAlone(const std::string& folder);

// Reads or writes exactly n bytes, within a short time; false otherwise.
bool ReadExactly(int fd, void* buf, size_t n);
bool WriteExactly(int fd, const void* buf, size_t n);

}  // namespace posix
}  // namespace platform
