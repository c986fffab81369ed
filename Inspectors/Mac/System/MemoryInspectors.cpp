#include "Inspectors/Mac/System/MemoryInspectors.h"

#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"

char const* RAMInspector::TypeName() { return "ram"; }
char const* SwapInfo::TypeName() { return "swap"; }

namespace {

// The sum of amounts, or -1 when one is missing or the sum does not fit.
std::int64_t SumOf(std::initializer_list<std::int64_t> amounts) {
  std::int64_t sum = 0;
  for (std::int64_t const amount : amounts) {
    if (amount < 0 || amount > INT64_MAX - sum) return -1;
    sum += amount;
  }
  return sum;
}

}  // namespace

RAMInspector::RAMInspector() : RAMInspector(MacintoshPlatform::ReadMemInfo()) {}

// Memory in use is what the kernel keeps on its active, inactive and unevictable lists; free
// memory is what it has not handed out at all, so used and free need not add up to the total.
// The four lines are the page statistics and count only together: without one of them neither
// free nor used is known.
RAMInspector::RAMInspector(MacintoshPlatform::MemInfoAmounts const& amounts) : m_total(amounts.memTotal) {
  std::int64_t const used = SumOf({amounts.active, amounts.inactive, amounts.unevictable});
  if (used >= 0 && amounts.memFree >= 0) {
    m_free = amounts.memFree;
    m_used = used;
  }
}

SwapInfo::SwapInfo() : SwapInfo(MacintoshPlatform::ReadMemInfo()) {}

SwapInfo::SwapInfo(MacintoshPlatform::MemInfoAmounts const& amounts)
    : m_total(amounts.swapTotal),
      m_used(amounts.swapTotal >= 0 && amounts.swapFree >= 0 && amounts.swapFree <= amounts.swapTotal
                 ? amounts.swapTotal - amounts.swapFree
                 : -1),
      m_free(amounts.swapFree) {}

namespace {

integer Amount(std::int64_t amount) {
  if (amount < 0) throw NoSuchObject();
  return integer(amount);
}

RAMInspector ram_of() { return RAMInspector(); }
integer total_of(RAMInspector const& ram) { return Amount(ram.Total()); }
integer used_of(RAMInspector const& ram) { return Amount(ram.Used()); }
integer free_of(RAMInspector const& ram) { return Amount(ram.Free()); }

SwapInfo Swap_of_world() { return SwapInfo(); }
integer Total_of_swap(SwapInfo const& swap) { return Amount(swap.Total()); }
integer Used_of_swap(SwapInfo const& swap) { return Amount(swap.Used()); }
integer Free_of_swap(SwapInfo const& swap) { return Amount(swap.Free()); }

Type<RAMInspector, NotFingerprintable> const ramType;
GlobalProperty<RAMInspector> const ramOfWorld("ram", "rams", ram_of, DependsOnlyOnParameters);
GlobalProperty<RAMInspector> const randomAccessMemory("random access memory", "random access memories", ram_of,
                                                      DependsOnlyOnParameters);
Property<RAMInspector, integer> const ramSize("size", "sizes", total_of, nullptr);
Property<RAMInspector, integer> const ramTotal("total amount", "total amounts", total_of, nullptr);
Property<RAMInspector, integer> const ramUsed("used amount", "used amounts", used_of, nullptr);
Property<RAMInspector, integer> const ramFree("free amount", "free amounts", free_of, nullptr);

Type<SwapInfo, NotFingerprintable> const swapType;
GlobalProperty<SwapInfo> const swapOfWorld("swap", "swaps", Swap_of_world, DependsOnlyOnParameters);
Property<SwapInfo, integer> const swapSize("size", "sizes", Total_of_swap, nullptr);
Property<SwapInfo, integer> const swapTotal("total amount", "total amounts", Total_of_swap, nullptr);
Property<SwapInfo, integer> const swapUsed("used amount", "used amounts", Used_of_swap, nullptr);
Property<SwapInfo, integer> const swapFree("free amount", "free amounts", Free_of_swap, nullptr);

}  // namespace
