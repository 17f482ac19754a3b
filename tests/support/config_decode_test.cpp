// The decoding cases of the native tests, run once more in the Windows build
// under Wine.
#include "tests/native/config_decode_test.cpp"
