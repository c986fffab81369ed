// Prints the version of this build; the main job until the query tool exists.
#include <cstdio>

#include "BuildVersion.h"

int main() {
  std::printf("ZLNAgent build %s\n", ZLN_BUILD_VERSION);
  return 0;
}
