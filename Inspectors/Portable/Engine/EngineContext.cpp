#include "Inspectors/Portable/Engine/EngineContext.h"

#include <atomic>

#include "Inspectors/Portable/Engine/Immortal.h"
#include "Inspectors/Portable/Engine/TypeRegistry.h"

thread_local constinit EngineContext const* zln_detail::currentEngineContext = nullptr;
thread_local constinit std::uint64_t zln_detail::contextInstallations = 0;
std::atomic<EngineContext const*> zln_detail::madeGlobalEngineContext{nullptr};

using zln_detail::currentEngineContext;

std::uint64_t zln_detail::SeparateContextInstallations() noexcept {
  // Starts from the second stride on: a thread not yet separated stays below the first.
  static std::atomic<std::uint64_t> threads{0};
  std::uint64_t const start = (threads.fetch_add(1, std::memory_order_relaxed) + 1) * kInstallationsStride;
  contextInstallations += start;
  return start;
}

EngineContext::EngineContext() : m_registry(std::make_unique<TypeRegistry>()) {}

EngineContext::~EngineContext() = default;

TypeRegistry& EngineContext::GetTypeRegistry() const {
  // Safe when threads bind their first expressions at once.
  m_registry->ValidateIfNeeded();
  return *m_registry;
}

EngineContextMaintainer::EngineContextMaintainer(EngineContext const* context) noexcept
    : m_previous(currentEngineContext) {
  currentEngineContext = context;
  ++zln_detail::contextInstallations;
}

EngineContextMaintainer::~EngineContextMaintainer() {
  currentEngineContext = m_previous;
  ++zln_detail::contextInstallations;
}

EngineContext& EngineContextMaintainer::TheGlobalEngineContext() {
  // Never destroyed: registration objects unregister from their destructors at exit, some of
  // them after any static that this function could make.
  static Immortal<EngineContext> global;
  zln_detail::madeGlobalEngineContext.store(&global.Get(), std::memory_order_release);
  return global.Get();
}
