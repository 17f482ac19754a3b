/* The public header as a C99 application on Linux includes it: no warning
 * under -pedantic-errors, and the same sizes as in C++. */
#include "SKF_USBKeyAPI_Korvan.h"

typedef char korvan_check_ulong[sizeof(ULONG) == 4 ? 1 : -1];
typedef char korvan_check_devinfo[sizeof(DEVINFO) == 294 ? 1 : -1];
typedef char korvan_check_ecccipher[sizeof(ECCCIPHERBLOB) == 165 ? 1 : -1];
typedef char korvan_check_enveloped[sizeof(ENVELOPEDKEYBLOB) == 373 ? 1 : -1];

int korvan_header_c_check(void) { return (int)sizeof(korvan_check_devinfo); }
