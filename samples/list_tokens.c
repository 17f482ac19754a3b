/*
 * list-tokens: lists the tokens that the router finds (SKF_USBKeyAPI_Korvan.dll
 * on Windows, libskf_korvan.so on Linux) and prints what each says of itself
 * and the applications on it. A sample of an application built against the
 * public header alone: on Windows with the SDK's import library, the DLL
 * beside the program; on Linux with
 *   cc list_tokens.c -o list-tokens $(pkg-config --cflags --libs skf-korvan)
 */
#include <stdio.h>
#include <string.h>

#include <SKF_USBKeyAPI_Korvan.h>

/* A text field of DEVINFO, which need not end in a NUL. */
static void PrintField(const char *label, const CHAR *text, size_t size) {
  size_t n = 0;
  while (n < size && text[n]) ++n;
  printf("  %-16s %.*s\n", label, (int)n, text);
}

/* ULONG is 32 bits wide on every platform, which is not always a long:
 * printed through unsigned long. */
static unsigned long Num(ULONG v) { return (unsigned long)v; }

/* The applications on a connected token, on one line. */
static int ShowApplications(const char *name, DEVHANDLE dev) {
  char apps[1024];
  ULONG size = sizeof apps;
  const char *app;
  ULONG rv;

  memset(apps, 0, sizeof apps);
  rv = SKF_EnumApplication(dev, apps, &size);
  if (rv != SAR_OK) {
    printf("%s: SKF_EnumApplication failed with 0x%08lX\n", name, Num(rv));
    return 1;
  }
  printf("  %-16s", "Applications");
  if (!apps[0]) printf(" (none)");
  /* A multi-string: names ended by a NUL, the list by one more. The last
   * byte stays a NUL whatever the library wrote, so no name runs past it. */
  apps[sizeof apps - 1] = '\0';
  for (app = apps; app < apps + sizeof apps && *app; app += strlen(app) + 1) printf(" %s", app);
  printf("\n");
  return 0;
}

static int ShowToken(LPSTR name) {
  DEVHANDLE dev = NULL;
  DEVINFO info;
  int failed;
  ULONG rv = SKF_ConnectDev(name, &dev);
  if (rv != SAR_OK) {
    printf("%s: SKF_ConnectDev failed with 0x%08lX\n", name, Num(rv));
    return 1;
  }
  memset(&info, 0, sizeof info);
  rv = SKF_GetDevInfo(dev, &info);
  if (rv != SAR_OK) {
    printf("%s: SKF_GetDevInfo failed with 0x%08lX\n", name, Num(rv));
    SKF_DisConnectDev(dev);
    return 1;
  }
  printf("%s\n", name);
  printf("  %-16s %u.%u\n", "Version", info.Version.major, info.Version.minor);
  PrintField("Manufacturer", info.Manufacturer, sizeof info.Manufacturer);
  PrintField("Issuer", info.Issuer, sizeof info.Issuer);
  PrintField("Label", info.Label, sizeof info.Label);
  PrintField("SerialNumber", info.SerialNumber, sizeof info.SerialNumber);
  printf("  %-16s %u.%u\n", "HWVersion", info.HWVersion.major, info.HWVersion.minor);
  printf("  %-16s %u.%u\n", "FirmwareVersion", info.FirmwareVersion.major,
         info.FirmwareVersion.minor);
  printf("  %-16s 0x%08lX\n", "AlgSymCap", Num(info.AlgSymCap));
  printf("  %-16s 0x%08lX\n", "AlgAsymCap", Num(info.AlgAsymCap));
  printf("  %-16s 0x%08lX\n", "AlgHashCap", Num(info.AlgHashCap));
  printf("  %-16s %lu of %lu bytes free\n", "Space", Num(info.FreeSpace), Num(info.TotalSpace));
  failed = ShowApplications(name, dev);
  SKF_DisConnectDev(dev);
  return failed;
}

int main(void) {
  char names[1024];
  ULONG size = sizeof names;
  char *name;
  int failed = 0;
  ULONG rv;

  memset(names, 0, sizeof names);
  rv = SKF_EnumDev(TRUE, names, &size);
  if (rv != SAR_OK || !names[0]) {
    printf("no token found (0x%08lX)\n", Num(rv));
    return 1;
  }
  /* A multi-string: names ended by a NUL, the list by one more. */
  names[sizeof names - 1] = '\0';
  for (name = names; name < names + sizeof names && *name; name += strlen(name) + 1)
    failed |= ShowToken(name);
  return failed;
}
