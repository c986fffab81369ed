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

InspectorContext::~InspectorContext() = default;

InspectorInterrupter::~InspectorInterrupter() = default;

bool DoNotInterrupt::TooSoon() const { return true; }

void DoNotInterrupt::ThrowInterruptingEvent() const {}

InspectorContextMaintainer::InspectorContextMaintainer(InspectorContext const* context) noexcept
    : m_previous(currentContext), m_previousInterrupter(currentInterrupter) {
  if (context != currentContext) currentInterrupter = nullptr;
  currentContext = context;
}

InspectorContextMaintainer::~InspectorContextMaintainer() {
  currentContext = m_previous;
  currentInterrupter = m_previousInterrupter;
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

void Check_For_Inspector_Interruption() {
  InspectorInterrupter const& interrupter = InspectorContextMaintainer::CurrentInterrupter();
  if (interrupter.TooSoon()) return;
  interrupter.ThrowInterruptingEvent();
}

void* Allocate_Inspector_Memory(std::size_t size) {
  return InspectorAllocatorProvider::Current().Allocate(size);
}
