#include "Platform/OSErrors.h"

void ThrowRealOSError(std::int32_t code) {
  if (code == kMemoryFullErrorCode) throw MemoryFullError();
  throw OSError(code);
}
