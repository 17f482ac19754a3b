// A DLL that one test vendor variant imports, to show that a vendor loaded by
// its absolute path finds the libraries installed beside it.
#ifdef _WIN32
#define TV_HELPER_EXPORT __declspec(dllexport)
#else
#define TV_HELPER_EXPORT __attribute__((visibility("default")))
#endif
extern "C" TV_HELPER_EXPORT int TvHelperValue(void) { return 42; }
