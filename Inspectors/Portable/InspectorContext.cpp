#include "Inspectors/Portable/InspectorContext.h"

#include "Core/Stacks.h"

namespace {
// Plain pointers owned elsewhere: a thread that ends leaves nothing to dispose of.
thread_local InspectorContext const* currentContext = nullptr;
// Cached for currentContext; null until first asked for.
thread_local InspectorInterrupter const* currentInterrupter = nullptr;
thread_local StackAllocatorBase* currentAllocator = nullptr;

constinit DoNotInterrupt const doNotInterrupt;
}  // namespace

thread_local constinit bool zln_detail::interruptionPossible = false;

InspectorContext::~InspectorContext() = default;

InspectorInterrupter::~InspectorInterrupter() = default;

bool DoNotInterrupt::TooSoon() const { return true; }

void DoNotInterrupt::ThrowInterruptingEvent() const {}

InspectorContextMaintainer::InspectorContextMaintainer(InspectorContext const* context) noexcept
    : m_previous(currentContext),
      m_previousInterrupter(currentInterrupter),
      m_previousPossible(zln_detail::interruptionPossible) {
  if (context != currentContext) {
    currentInterrupter = nullptr;
    // Without a context nothing interrupts; a context is asked on the first check.
    zln_detail::interruptionPossible = context != nullptr;
  }
  currentContext = context;
}

InspectorContextMaintainer::~InspectorContextMaintainer() {
  currentContext = m_previous;
  currentInterrupter = m_previousInterrupter;
  zln_detail::interruptionPossible = m_previousPossible;
}

InspectorContext const* InspectorContextMaintainer::Current() noexcept { return currentContext; }

InspectorInterrupter const& InspectorContextMaintainer::CurrentInterrupter() noexcept {
  if (!currentInterrupter) {
    // The host's context is an interrupter through a second base, hence the cross-cast.
    auto const* interrupter = dynamic_cast<InspectorInterrupter const*>(currentContext);
    currentInterrupter = interrupter ? interrupter : &doNotInterrupt;
  }
  return *currentInterrupter;
}

InspectorInterrupter const& InspectorContextMaintainer::NoInterruptions() noexcept { return doNotInterrupt; }

InspectorAllocatorProvider::InspectorAllocatorProvider(StackAllocatorBase& allocator) noexcept
    : m_previous(currentAllocator) {
  currentAllocator = &allocator;
}

InspectorAllocatorProvider::~InspectorAllocatorProvider() { currentAllocator = m_previous; }

StackAllocatorBase& InspectorAllocatorProvider::Current() {
  if (!currentAllocator) throw NoInspectorAllocator();
  return *currentAllocator;
}

InspectorContext const* Get_Generic_Inspector_Context() { return currentContext; }

void zln_detail::AskInterrupter() {
  InspectorInterrupter const& interrupter = InspectorContextMaintainer::CurrentInterrupter();
  if (&interrupter == &doNotInterrupt) {
    // Until another context is installed, the checks need not come here again.
    interruptionPossible = false;
    return;
  }
  if (interrupter.TooSoon()) return;
  interrupter.ThrowInterruptingEvent();
}

void* Allocate_Inspector_Memory(std::size_t size) {
  return InspectorAllocatorProvider::Current().Allocate(size);
}
