#pragma once
// "ram" and "swap": snapshots of the memory and swap amounts in bytes, read from the kernel when
// the value is made; an amount that could not be read is -1 and gives no value.

#include <cstdint>

#include "Inspectors/Mac/System/Readers/KernelFacts.h"

class RAMInspector {
 public:
  RAMInspector();
  explicit RAMInspector(MacintoshPlatform::MemInfoAmounts const& amounts);

  std::int64_t Total() const { return m_total; }
  std::int64_t Free() const { return m_free; }
  std::int64_t Used() const { return m_used; }

  // "ram".
  static char const* TypeName();

 private:
  std::int64_t m_total = -1;
  std::int64_t m_free = -1;
  std::int64_t m_used = -1;
};

class SwapInfo {
 public:
  SwapInfo();
  explicit SwapInfo(MacintoshPlatform::MemInfoAmounts const& amounts);

  std::int64_t Total() const { return m_total; }
  std::int64_t Used() const { return m_used; }
  std::int64_t Free() const { return m_free; }

  // "swap".
  static char const* TypeName();

 private:
  std::int64_t m_total = -1;
  std::int64_t m_used = -1;
  std::int64_t m_free = -1;
};
