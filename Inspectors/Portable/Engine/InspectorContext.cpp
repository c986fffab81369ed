#include "Inspectors/Portable/Engine/InspectorContext.h"

#include <typeinfo>

#include "Core/Stacks.h"

namespace {

constinit DoNotInterrupt const doNotInterrupt;

// The last context whose interrupter this thread looked up. A host passes the same context to
// every call of the flat interface, once per value of a stream, and each call installs it
// afresh: the cross-cast is then made once instead of on every call. The dynamic type is kept
// and compared too, because the context may have been destroyed and another made at the same
// address; one of the same class casts to the same interrupter, one of another class may not.
struct LookedUpInterrupter {
  InspectorContext const* context;
  std::type_info const* type;
  InspectorInterrupter const* interrupter;
};
thread_local constinit LookedUpInterrupter lastLookedUp{nullptr, nullptr, nullptr};

}  // namespace

thread_local constinit bool zln_detail::interruptionPossible = false;
// Plain pointers owned elsewhere: a thread that ends leaves nothing to dispose of.
thread_local constinit InspectorContext const* zln_detail::currentContext = nullptr;
thread_local constinit InspectorInterrupter const* zln_detail::currentInterrupter = nullptr;
thread_local constinit StackAllocatorBase* zln_detail::currentAllocator = nullptr;

using zln_detail::currentAllocator;
using zln_detail::currentContext;
using zln_detail::currentInterrupter;

InspectorContext::~InspectorContext() = default;

InspectorInterrupter::~InspectorInterrupter() = default;

bool DoNotInterrupt::TooSoon() const { return true; }

void DoNotInterrupt::ThrowInterruptingEvent() const {}

InspectorContext const* InspectorContextMaintainer::Current() noexcept { return currentContext; }

InspectorInterrupter const& InspectorContextMaintainer::CurrentInterrupter() noexcept {
  if (currentInterrupter) return *currentInterrupter;
  InspectorContext const* const context = currentContext;
  if (!context) {
    currentInterrupter = &doNotInterrupt;
    return doNotInterrupt;
  }
  std::type_info const& type = typeid(*context);
  if (context != lastLookedUp.context || !lastLookedUp.type || *lastLookedUp.type != type) {
    // The host's context is an interrupter through a second base, hence the cross-cast.
    auto const* interrupter = dynamic_cast<InspectorInterrupter const*>(context);
    lastLookedUp = {context, &type, interrupter ? interrupter : &doNotInterrupt};
  }
  currentInterrupter = lastLookedUp.interrupter;
  return *currentInterrupter;
}

InspectorInterrupter const& InspectorContextMaintainer::NoInterruptions() noexcept { return doNotInterrupt; }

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
