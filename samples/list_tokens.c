/*
 * list-tokens: lists the tokens that SKF_USBKeyAPI_Korvan.dll finds and
 * prints what each says of itself. A sample of an application built against
 * the SDK: the header and an import library, the DLL beside the program.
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

static int ShowToken(LPSTR name) {
  DEVHANDLE dev = NULL;
  DEVINFO info;
  ULONG rv = SKF_ConnectDev(name, &dev);
  if (rv != SAR_OK) {
    printf("%s: SKF_ConnectDev failed with 0x%08lX\n", name, rv);
    return 1;
  }
  memset(&info, 0, sizeof info);
  rv = SKF_GetDevInfo(dev, &info);
  if (rv != SAR_OK) {
    printf("%s: SKF_GetDevInfo failed with 0x%08lX\n", name, rv);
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
  printf("  %-16s 0x%08lX\n", "AlgSymCap", info.AlgSymCap);
  printf("  %-16s 0x%08lX\n", "AlgAsymCap", info.AlgAsymCap);
  printf("  %-16s 0x%08lX\n", "AlgHashCap", info.AlgHashCap);
  printf("  %-16s %lu of %lu bytes free\n", "Space", info.FreeSpace, info.TotalSpace);
  SKF_DisConnectDev(dev);
  return 0;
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
    printf("no token found (0x%08lX)\n", rv);
    return 1;
  }
  /* A multi-string: names ended by a NUL, the list by one more. */
  for (name = names; name < names + sizeof names && *name; name += strlen(name) + 1)
    failed |= ShowToken(name);
  return failed;
}
