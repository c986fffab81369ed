#pragma once
// The engine context: the engine state that owns the type registry. Each thread uses the context
// installed by its innermost EngineContextMaintainer, else the one process-wide context, into
// which every registration made during start-up goes.

#include <atomic>
#include <cstdint>
#include <memory>

class TypeRegistry;

class EngineContext {
 public:
  EngineContext();
  virtual ~EngineContext();
  EngineContext(EngineContext const&) = delete;
  EngineContext& operator=(EngineContext const&) = delete;

  // The registry, validated first (without a blacklist log) when it is not validated.
  TypeRegistry& GetTypeRegistry() const;
  // The registry as it stands; only registration uses it, since nothing may be looked up in it.
  TypeRegistry& GetUnvalidatedTypeRegistry() const { return *m_registry; }

 private:
  std::unique_ptr<TypeRegistry> m_registry;
};

namespace zln_detail {
// Visible here because every call of the flat interface checks the registry it was bound
// against (once per value of a stream): the lookup is then two loads instead of a call.
// Trivially destructible, so a thread that ends leaves nothing to dispose of.
extern thread_local constinit EngineContext const* currentEngineContext;
// Advanced on the calling thread by every making and ending of an engine or inspector context
// maintainer, and by nothing else but the thread's separation below. A stream that noted it
// (with the count of registry resets, TypeRegistry.h) knows while their sum stays the same that
// neither context of the thread has changed and no registry was reset: both counts only grow, so
// the sum stays only when both do.
extern thread_local constinit std::uint64_t contextInstallations;
// Each thread's count starts at 0 and is moved once, before a stream first notes it, to a
// multiple of this stride of its own: a stream noted on one thread and continued on another
// then never finds its sum there, whatever the two threads installed.
inline constexpr std::uint64_t kInstallationsStride = std::uint64_t(1) << 40;
// Moves the calling thread's count to its own start; returns what it added.
std::uint64_t SeparateContextInstallations() noexcept;
// What that added, or 0 once the thread has its start.
inline std::uint64_t SeparatedContextInstallations() noexcept {
  if (contextInstallations >= kInstallationsStride) [[likely]]
    return 0;
  return SeparateContextInstallations();
}
// The global context once made: every lookup after the first skips the static's guard and the
// call that links the built-in types.
extern std::atomic<EngineContext const*> madeGlobalEngineContext;
}  // namespace zln_detail

// Makes an engine context the calling thread's current one while it lives. Only as a scoped
// object: maintainers of one thread must end in the reverse order of their making.
class EngineContextMaintainer {
 public:
  // Null installs no context of its own: the global context is current for the call.
  explicit EngineContextMaintainer(EngineContext const* context) noexcept;
  ~EngineContextMaintainer();
  EngineContextMaintainer(EngineContextMaintainer const&) = delete;
  EngineContextMaintainer& operator=(EngineContextMaintainer const&) = delete;

  // The calling thread's context, else the global one.
  static EngineContext const& Current() {
    if (EngineContext const* const installed = zln_detail::currentEngineContext) return *installed;
    if (EngineContext const* const global =
            zln_detail::madeGlobalEngineContext.load(std::memory_order_acquire))
      return *global;
    return TheGlobalEngineContext();
  }
  // The process-wide context: made on first use and never destroyed, so that registration
  // objects destroyed late at exit still find their lists.
  static EngineContext& TheGlobalEngineContext();

 private:
  EngineContext const* m_previous;
};

// How every registry lookup of the engine finds its registry.
inline EngineContext const& GetEngineContext() { return EngineContextMaintainer::Current(); }
