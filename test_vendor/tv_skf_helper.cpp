// A library that a test vendor depends on and that defines an SKF name
// itself: what dlsym finds through the vendor, but not the vendor's own.
extern "C" unsigned SKF_GenRandom(void*, unsigned char*, unsigned) { return 0x0A000001u; }
