// A DLL that one test vendor variant imports, to show that a vendor loaded by
// its absolute path finds the libraries installed beside it.
extern "C" __declspec(dllexport) int TvHelperValue(void) { return 42; }
