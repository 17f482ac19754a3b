// A minimal stand-in of the Win32 declarations that the enumeration, the
// per-thread enumeration and the wait's snapshots use, so that they build
// natively for fuzzing. The calls are answered by stand_in.cpp from a
// world that the fuzz target sets up. Sizes are those of 32-bit Windows
// where a structure depends on them; handles are pointer-sized.
#pragma once

#include <cstddef>
#include <cstdint>

#define WINAPI
#define CALLBACK

typedef int BOOL;
typedef unsigned char BYTE;
typedef char CHAR;
typedef unsigned short WORD;
// Built on int rather than long, which is 64 bits wide on 64-bit Linux, so arithmetic still wraps
// at 32 bits as on Windows.
typedef unsigned int DWORD;
typedef unsigned int ULONG;
typedef int LONG;
typedef unsigned int UINT;
typedef uintptr_t ULONG_PTR;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef void* HANDLE;
// A module and an entry point as the core names them off Windows.
typedef void* HINSTANCE;
typedef HINSTANCE HMODULE;
// A pointer to a struct that is never defined, so a registry key passed where a window handle is
// due does not compile.
typedef struct HKEY__* HKEY;
typedef struct HWND__* HWND;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef void* LPVOID;
typedef BYTE* LPBYTE;
typedef DWORD* LPDWORD;
typedef DWORD REGSAM;
// Carries no real signature: a caller must cast it back to the entry point's own type before the
// call.
typedef void (*FARPROC)(void);

#define TRUE 1
#define FALSE 0
#define MAX_PATH 260

#define ERROR_SUCCESS 0L
#define ERROR_FILE_NOT_FOUND 2L
#define ERROR_ACCESS_DENIED 5L
#define ERROR_INVALID_PARAMETER 87L
#define ERROR_INSUFFICIENT_BUFFER 122L
#define ERROR_MOD_NOT_FOUND 126L
#define ERROR_MORE_DATA 234L

#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)
#define FILE_ATTRIBUTE_ARCHIVE 0x20
#define LOAD_WITH_ALTERED_SEARCH_PATH 0x00000008
#define LOAD_LIBRARY_SEARCH_DEFAULT_DIRS 0x00001000
#define LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR 0x00000100

#define HKEY_CLASSES_ROOT ((HKEY)(ULONG_PTR)0x80000000u)
#define HKEY_CURRENT_USER ((HKEY)(ULONG_PTR)0x80000001u)
#define HKEY_LOCAL_MACHINE ((HKEY)(ULONG_PTR)0x80000002u)
#define HKEY_USERS ((HKEY)(ULONG_PTR)0x80000003u)
#define HKEY_PERFORMANCE_DATA ((HKEY)(ULONG_PTR)0x80000004u)
#define HKEY_CURRENT_CONFIG ((HKEY)(ULONG_PTR)0x80000005u)
#define HKEY_DYN_DATA ((HKEY)(ULONG_PTR)0x80000006u)
#define HKEY_CURRENT_USER_LOCAL_SETTINGS ((HKEY)(ULONG_PTR)0x80000007u)
#define HKEY_PERFORMANCE_TEXT ((HKEY)(ULONG_PTR)0x80000050u)
#define HKEY_PERFORMANCE_NLSTEXT ((HKEY)(ULONG_PTR)0x80000060u)
#define KEY_QUERY_VALUE 0x0001
#define KEY_WOW64_64KEY 0x0100
#define KEY_WOW64_32KEY 0x0200
#define REG_NONE 0
#define REG_SZ 1
#define REG_DWORD 4
#define REG_MULTI_SZ 7

struct SRWLOCK {
  void* p;
};
#define SRWLOCK_INIT {nullptr}

struct POINT {
  LONG x, y;
};
struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
};
#define PM_REMOVE 0x0001

DWORD GetLastError();
void SetLastError(DWORD code);

HMODULE LoadLibraryA(LPCSTR path);
HMODULE LoadLibraryExA(LPCSTR path, HANDLE file, DWORD flags);
BOOL FreeLibrary(HMODULE module);
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
// A path that does not fit is cut, ended with a NUL and answered with size itself. For the 15
// characters of C:\App\prog.exe, size 15 returns 15 (cut) and size 16 also returns 15 (whole), so
// compare the result with size.
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);
// Unlike the call above, a short buffer is left untouched and the answer counts the NUL: for a
// folder of 19 characters, size 19 returns 20 and size 20 returns 19.
UINT GetSystemDirectoryA(LPSTR buffer, UINT size);
BOOL IsDBCSLeadByte(BYTE c);
int lstrcmpiA(LPCSTR a, LPCSTR b);

LONG RegOpenKeyExA(HKEY root, LPCSTR path, DWORD options, REGSAM sam, HKEY* key);
// With null data only the type and stored size are answered. A short buffer gets ERROR_MORE_DATA
// and the size needed.
LONG RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size);
LONG RegCloseKey(HKEY key);
DWORD GetFileAttributesA(LPCSTR path);
DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR fallback, LPSTR buffer, DWORD size,
                               LPCSTR file);

HANDLE GetProcessHeap();
LPVOID HeapAlloc(HANDLE heap, DWORD flags, size_t bytes);
BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID block);

void AcquireSRWLockExclusive(SRWLOCK* lock);
void ReleaseSRWLockExclusive(SRWLOCK* lock);
// Returns the value from before the call, so the exchange took place exactly when the result
// equals comparand.
LONG InterlockedCompareExchange(volatile LONG* target, LONG exchange, LONG comparand);
LONG InterlockedExchange(volatile LONG* target, LONG value);
LONG InterlockedIncrement(volatile LONG* target);
void Sleep(DWORD ms);

#define SYNCHRONIZE 0x00100000L
#define WAIT_OBJECT_0 0
#define WAIT_TIMEOUT 258
#define WAIT_FAILED ((DWORD)0xFFFFFFFF)
HANDLE CreateEventA(void* attributes, BOOL manualReset, BOOL initialState, LPCSTR name);
HANDLE GetCurrentProcess();
DWORD GetCurrentProcessId();
BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, HANDLE* target, DWORD access,
                     BOOL inherit, DWORD options);
DWORD WaitForSingleObject(HANDLE handle, DWORD ms);
BOOL CloseHandle(HANDLE handle);
BOOL SetEvent(HANDLE event);
BOOL PeekMessageA(MSG* msg, HWND window, UINT first, UINT last, UINT remove);
BOOL TranslateMessage(const MSG* msg);
LPARAM DispatchMessageA(const MSG* msg);
