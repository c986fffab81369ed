#include "Platform/Sessions/PlatformLock.h"

std::mutex& PlatformServicesLock() {
  static std::mutex lock;
  return lock;
}
