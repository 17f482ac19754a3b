// Writes through a null pointer: the program that tests/support/crash_test.cpp
// starts to see how a fault ends under the test prefix.
int main() {
  volatile int* p = nullptr;
  *p = 1;
  return 0;
}
