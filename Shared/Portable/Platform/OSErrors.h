#pragma once
// The memory errors of the operating-system status family (OSError, in Files/FileErrors.h).

#include <cstdint>

#include "Files/FileErrors.h"

// The status with which the system reports that memory ran out.
inline constexpr std::int32_t kMemoryFullErrorCode = -108;

class MemoryError : public OSError {
 public:
  using OSError::OSError;
};

class MemoryFullError : public MemoryError {
 public:
  MemoryFullError() : MemoryError(kMemoryFullErrorCode) {}
};

// Raises the status as an error: MemoryFullError for kMemoryFullErrorCode, OSError otherwise.
[[noreturn]] void ThrowRealOSError(std::int32_t code);
