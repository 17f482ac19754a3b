/*
 * The public header as an application uses it. Built as C89, as C++98 and,
 * with clang in MSVC mode, against the MSVC import library. Every export is
 * taken into a table by name, so a declaration missing from the header
 * fails to compile and one whose arguments differ from the DLL's export
 * fails to link. Run, it calls the DLL through the import library and
 * prints the first token's name and maker. Needs no C runtime.
 */
#include "SKF_USBKeyAPI_Korvan.h"

/* The structures' sizes, the same in every language and compiler. */
typedef char korvan_check_devinfo[sizeof(DEVINFO) == 294 ? 1 : -1];
typedef char korvan_check_blockcipherparam[sizeof(BLOCKCIPHERPARAM) == 44 ? 1 : -1];
typedef char korvan_check_fileattribute[sizeof(FILEATTRIBUTE) == 44 ? 1 : -1];
typedef char korvan_check_rsapublic[sizeof(RSAPUBLICKEYBLOB) == 268 ? 1 : -1];
typedef char korvan_check_rsaprivate[sizeof(RSAPRIVATEKEYBLOB) == 1164 ? 1 : -1];
typedef char korvan_check_eccpublic[sizeof(ECCPUBLICKEYBLOB) == 132 ? 1 : -1];
typedef char korvan_check_eccprivate[sizeof(ECCPRIVATEKEYBLOB) == 68 ? 1 : -1];
typedef char korvan_check_ecccipher[sizeof(ECCCIPHERBLOB) == 165 ? 1 : -1];
typedef char korvan_check_eccsignature[sizeof(ECCSIGNATUREBLOB) == 128 ? 1 : -1];
typedef char korvan_check_enveloped[sizeof(ENVELOPEDKEYBLOB) == 373 ? 1 : -1];
typedef char korvan_check_handle[sizeof(DEVHANDLE) == sizeof(void *) ? 1 : -1];

struct korvan_export {
  const char *name;
  FARPROC fn;
};

/* Every name of the DLL's module-definition file, made by the build. */
static const struct korvan_export korvan_exports[] = {
#include "exports_table.inc"
  {0, 0}
};

static void Print(const char *text) {
  DWORD written;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, (DWORD)lstrlenA(text), &written, NULL);
}

static void PrintNumber(unsigned long n) {
  char digits[12];
  int i = 11;
  digits[i] = '\0';
  do {
    digits[--i] = (char)('0' + n % 10);
    n /= 10;
  } while (n && i > 0);
  Print(digits + i);
}

static int Run(void) {
  char names[1024];
  char maker[65];
  ULONG size = sizeof names;
  DEVHANDLE dev = NULL;
  DEVINFO info;
  ULONG rv;
  unsigned long count = 0;
  int i;

  while (korvan_exports[count].name) ++count;
  PrintNumber(count);
  Print(" exports declared\r\n");

  rv = SKF_EnumDev(TRUE, names, &size);
  if (rv != SAR_OK) {
    Print("no token\r\n");
    return 1;
  }
  rv = SKF_ConnectDev(names, &dev);
  if (rv != SAR_OK) return 2;
  rv = SKF_GetDevInfo(dev, &info);
  if (rv != SAR_OK) return 3;
  for (i = 0; i < 64 && info.Manufacturer[i]; ++i) maker[i] = info.Manufacturer[i];
  maker[i] = '\0';
  Print("token ");
  Print(names);
  Print(" by ");
  Print(maker);
  Print("\r\n");
  SKF_DisConnectDev(dev);
  return 0;
}

#ifdef KORVAN_NO_CRT
void WINAPI KorvanEntry(void) { ExitProcess((UINT)Run()); }
#else
int main(void) { return Run(); }
#endif
