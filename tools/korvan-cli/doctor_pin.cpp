// The doctor's word on the PIN cache, for "my PIN is asked again": whether
// a PIN is cached and for which token, application and PIN type (never the
// PIN itself), and who made the cache's objects when someone else did. The
// doctor calls DoctorPinLines once and prints each line.
#include <windows.h>

#include <string>
#include <vector>

#include "cli.h"
#include "companion/companion.h"
#include "pin/cache_security.h"
#include "pin/pin_cache.h"

namespace {

bool Chinese() { return msg::Language() == msg::Lang::kZh; }

std::string PinTypeName(ULONG type) {
  if (type == USER_TYPE) return Chinese() ? "用户 PIN" : "user PIN";
  if (type == ADMIN_TYPE) return Chinese() ? "管理员 PIN" : "admin PIN";
  return (Chinese() ? "PIN 类型 " : "PIN type ") + std::to_string(type);
}

// What the section holds, when it is the companion's.
std::string Cached(HANDLE section) {
  char* view = static_cast<char*>(MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, 0));
  if (!view) return Chinese() ? "  缓存的 PIN：无法读取共享内存节" : "  cached PIN: the section cannot be read";
  PinCacheState s;
  bool read = ReadPinCacheState(view, &s);
  UnmapViewOfFile(view);
  if (!read) return Chinese() ? "  缓存的 PIN：缓存锁一直被占用，无法读取" : "  cached PIN: cannot tell, the cache lock stays held";
  if (!s.cached) return Chinese() ? "  缓存的 PIN：无（下一次验证会询问 PIN）" : "  cached PIN: none (the next verification asks for the PIN)";
  if (!s.bound)
    return Chinese() ? "  缓存的 PIN：有，但未绑定到任何 USBKey，不会提供给任何验证"
                     : "  cached PIN: one, bound to no token: offered to no verification";
  if (!s.labelled)
    return (Chinese() ? "  缓存的 PIN：有，" : "  cached PIN: one, ") + PinTypeName(s.pinType) +
           (Chinese() ? "，所属 USBKey 和应用未记录（由较早版本写入）"
                      : ", for a token and application not named (written by an earlier version)");
  if (Chinese())
    return "  缓存的 PIN：有，USBKey " + cli::Shown(s.token) + "（库 " + cli::Shown(s.library) + "），应用 " +
           cli::Shown(s.application) + "，" + PinTypeName(s.pinType) + "；只提供给该 USBKey 的该应用和 PIN 类型";
  return "  cached PIN: one, for token " + cli::Shown(s.token) + " (library " + cli::Shown(s.library) +
         "), application " + cli::Shown(s.application) + ", " + PinTypeName(s.pinType) +
         "; offered to that token, application and PIN type only";
}

// One of the cache's names taken by someone else: who, so that support
// sees why PINs are asked again.
void Squatted(std::vector<std::string>* lines, const char* what, const char* name, HANDLE object) {
  std::string who = object ? DescribeOwnership(object)
                           : (Chinese() ? "对本用户关闭，无法读取其所有者" : "closed to this user, its owner cannot be read");
  if (Chinese())
    lines->push_back(std::string("  ") + what + " " + name + " 由他人创建（" + cli::Shown(who) +
                     "）：PIN 缓存已关闭，每次验证都会询问 PIN；无法从对象得知创建它的进程");
  else
    lines->push_back(std::string("  ") + what + " " + name + " was made by someone else (" + cli::Shown(who) +
                     "): the PIN cache is off and every verification asks for the PIN; the process that made it "
                     "cannot be told from the object");
}

}  // namespace

std::vector<std::string> DoctorPinLines() {
  std::vector<std::string> lines;
  HANDLE s = OpenFileMappingA(FILE_MAP_ALL_ACCESS | READ_CONTROL, FALSE, KORVAN_PIN_SECTION);
  DWORD err = GetLastError();
  if (!s && err == ERROR_ACCESS_DENIED) {
    Squatted(&lines, Chinese() ? "共享内存节" : "section", KORVAN_PIN_SECTION, nullptr);
  } else if (s && !IsOwnerOnly(s)) {
    Squatted(&lines, Chinese() ? "共享内存节" : "section", KORVAN_PIN_SECTION, s);
  } else if (s) {
    lines.push_back(Cached(s));
  }
  if (s) CloseHandle(s);
  // The companion's own names: taken first, the companion refuses to start.
  struct Named {
    const char* what;
    const char* name;
    bool mutex;
  } named[] = {{Chinese() ? "互斥体" : "mutex", KORVAN_COMPANION_INSTANCE, true},
               {Chinese() ? "事件" : "event", KORVAN_COMPANION_STOP, false}};
  for (const Named& n : named) {
    HANDLE h = n.mutex ? OpenMutexA(READ_CONTROL, FALSE, n.name) : OpenEventA(READ_CONTROL, FALSE, n.name);
    DWORD e = GetLastError();
    if (!h && e == ERROR_ACCESS_DENIED) Squatted(&lines, n.what, n.name, nullptr);
    if (h && !IsOwnerOnly(h)) Squatted(&lines, n.what, n.name, h);
    if (h) CloseHandle(h);
  }
  return lines;
}
