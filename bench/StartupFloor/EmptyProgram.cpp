// The floor of yoq's start-up: a program that loads the same shared libraries as yoq and
// answers at once, so the start-up benchmark can tell yoq's own work from loading and linking.
#include <cstdio>

int main() {
  std::puts("A: 2");
  // Sent now, as yoq sends each answer line, rather than by the exit.
  std::fflush(stdout);
  return 0;
}
