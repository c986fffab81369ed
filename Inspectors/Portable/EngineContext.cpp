#include "Inspectors/Portable/EngineContext.h"

#include <atomic>

#include "Inspectors/Portable/BuiltInTypes.h"
#include "Inspectors/Portable/Immortal.h"
#include "Inspectors/Portable/TypeRegistry.h"

namespace {
// Trivially destructible, so a thread that ends leaves nothing to dispose of.
thread_local EngineContext const* current = nullptr;
// The global context once made: every lookup after the first skips the static's guard and the
// call that links the built-in types.
std::atomic<EngineContext const*> madeGlobal{nullptr};
}  // namespace

EngineContext::EngineContext() : m_registry(std::make_unique<TypeRegistry>()) {}

EngineContext::~EngineContext() = default;

TypeRegistry& EngineContext::GetTypeRegistry() const {
  // Safe when threads bind their first expressions at once.
  m_registry->ValidateIfNeeded();
  return *m_registry;
}

TypeRegistry& EngineContext::GetUnvalidatedTypeRegistry() const { return *m_registry; }

EngineContextMaintainer::EngineContextMaintainer(EngineContext const* context) noexcept
    : m_previous(current) {
  current = context;
}

EngineContextMaintainer::~EngineContextMaintainer() { current = m_previous; }

EngineContext const& EngineContextMaintainer::Current() {
  if (EngineContext const* const installed = current) return *installed;
  if (EngineContext const* const global = madeGlobal.load(std::memory_order_acquire)) return *global;
  return TheGlobalEngineContext();
}

EngineContext& EngineContextMaintainer::TheGlobalEngineContext() {
  // Never destroyed: registration objects unregister from their destructors at exit, some of
  // them after any static that this function could make.
  static Immortal<EngineContext> global;
  LinkBuiltInTypes();
  madeGlobal.store(&global.Get(), std::memory_order_release);
  return global.Get();
}

EngineContext const& GetEngineContext() { return EngineContextMaintainer::Current(); }
