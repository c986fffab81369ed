#pragma once
// The per-thread values that relevance evaluation reaches without passing them along: the host's
// inspector context with its interruption policy, and the arena into which inspectors place
// their results. Scoped maintainers install them and restore what was current before, so calls
// nest and threads evaluate independently.

#include <cstddef>
#include <cstdint>

#include "Core/Exceptions/Exceptions.h"
#include "Inspectors/Portable/Engine/EngineContext.h"

class StackAllocatorBase;

// The base of the host's evaluation context; the engine only stores and hands it out.
class InspectorContext {
 public:
  InspectorContext() = default;
  virtual ~InspectorContext();
  InspectorContext(InspectorContext const&) = default;
  InspectorContext& operator=(InspectorContext const&) = default;
};

// The pacing policy of long evaluations. A host context that wants evaluations paced derives
// from this as a second base.
class InspectorInterrupter {
 public:
  InspectorInterrupter() = default;
  virtual ~InspectorInterrupter();
  InspectorInterrupter(InspectorInterrupter const&) = default;
  InspectorInterrupter& operator=(InspectorInterrupter const&) = default;

  // True while the evaluation may go on without asking ThrowInterruptingEvent.
  virtual bool TooSoon() const = 0;
  // Throws the host's interruption exception when the evaluation must stop; else returns.
  virtual void ThrowInterruptingEvent() const = 0;

  // Takes one of the checks that the interrupter has said it would answer "too soon" without
  // any other effect; false when none is left and the interrupter must be asked. The engine
  // checks once per value, and a call into the interrupter costs more than the work on a value
  // itself: an interrupter that knows its next answers lets the check be a countdown inline.
  bool TakeQuietCheck() const noexcept {
    if (m_quietChecks == 0) return false;
    --m_quietChecks;
    return true;
  }
  // Takes up to `count` of those checks at once and returns how many it took: what as many
  // calls of TakeQuietCheck would, until the first of them that returns false.
  std::uint64_t TakeQuietChecks(std::uint64_t count) const noexcept {
    std::uint64_t const taken = count < m_quietChecks ? count : m_quietChecks;
    m_quietChecks -= std::uint32_t(taken);
    return taken;
  }

 protected:
  // The next `count` checks answer "too soon" and change nothing but this count. Whoever asks
  // TooSoon itself must take them first, so that every caller counts down the same checks.
  void SetQuietChecks(std::uint32_t count) const noexcept { m_quietChecks = count; }
  std::uint32_t QuietChecks() const noexcept { return m_quietChecks; }

 private:
  mutable std::uint32_t m_quietChecks = 0;
};

class DoNotInterrupt : public InspectorInterrupter {
 public:
  bool TooSoon() const override;
  void ThrowInterruptingEvent() const override;
};

namespace zln_detail {
// False while the calling thread's context is known never to interrupt (no context, or one
// that is not an InspectorInterrupter), so that the check in every long loop is one load.
extern thread_local constinit bool interruptionPossible;
void AskInterrupter();
// Visible here so that installing and restoring, done on every call of the flat interface
// (once per value of a stream), are a few loads and stores instead of out-of-line calls.
extern thread_local constinit InspectorContext const* currentContext;
// Cached for currentContext; null until first asked for.
extern thread_local constinit InspectorInterrupter const* currentInterrupter;
extern thread_local constinit StackAllocatorBase* currentAllocator;

// For a check already known to be possible: true when the current interrupter had said that
// this check would find it too soon, so that it need not be asked.
inline bool TakeQuietCheck() noexcept {
  InspectorInterrupter const* const interrupter = currentInterrupter;
  return interrupter && interrupter->TakeQuietCheck();
}
inline std::uint64_t TakeQuietChecks(std::uint64_t count) noexcept {
  InspectorInterrupter const* const interrupter = currentInterrupter;
  return interrupter ? interrupter->TakeQuietChecks(count) : 0;
}
}  // namespace zln_detail

class InspectorContextMaintainer {
 public:
  // A context other than the current one makes the cached interrupter be looked up again.
  explicit InspectorContextMaintainer(InspectorContext const* context) noexcept
      : m_previous(zln_detail::currentContext),
        m_previousInterrupter(zln_detail::currentInterrupter),
        m_previousPossible(zln_detail::interruptionPossible) {
    if (context != zln_detail::currentContext) {
      zln_detail::currentInterrupter = nullptr;
      // Without a context nothing interrupts; a context is asked on the first check.
      zln_detail::interruptionPossible = context != nullptr;
    }
    zln_detail::currentContext = context;
    ++zln_detail::contextInstallations;
  }
  ~InspectorContextMaintainer() {
    zln_detail::currentContext = m_previous;
    ++zln_detail::contextInstallations;
    zln_detail::currentInterrupter = m_previousInterrupter;
    zln_detail::interruptionPossible = m_previousPossible;
  }
  InspectorContextMaintainer(InspectorContextMaintainer const&) = delete;
  InspectorContextMaintainer& operator=(InspectorContextMaintainer const&) = delete;

  // The calling thread's context, or null.
  static InspectorContext const* Current() noexcept;
  // The current context's interrupter, looked up once per context: the context itself when it
  // is an InspectorInterrupter, else NoInterruptions().
  static InspectorInterrupter const& CurrentInterrupter() noexcept;
  static InspectorInterrupter const& NoInterruptions() noexcept;

 private:
  InspectorContext const* m_previous;
  InspectorInterrupter const* m_previousInterrupter;
  bool m_previousPossible;
};

// An inspector asks for result memory outside any evaluation.
class NoInspectorAllocator : public DebuggableException {};

// Makes an allocator the calling thread's inspector allocator while it lives.
class InspectorAllocatorProvider {
 public:
  explicit InspectorAllocatorProvider(StackAllocatorBase& allocator) noexcept
      : m_previous(zln_detail::currentAllocator) {
    zln_detail::currentAllocator = &allocator;
  }
  ~InspectorAllocatorProvider() { zln_detail::currentAllocator = m_previous; }
  InspectorAllocatorProvider(InspectorAllocatorProvider const&) = delete;
  InspectorAllocatorProvider& operator=(InspectorAllocatorProvider const&) = delete;

  // Throws NoInspectorAllocator when none is installed.
  static StackAllocatorBase& Current();

 private:
  StackAllocatorBase* m_previous;
};

// The calling thread's inspector context, or null.
InspectorContext const* Get_Generic_Inspector_Context();
// Gives the host's interruption policy its chance to stop the evaluation (by throwing).
inline void Check_For_Inspector_Interruption() {
  if (zln_detail::interruptionPossible && !zln_detail::TakeQuietCheck()) zln_detail::AskInterrupter();
}
// The same as `count` calls of Check_For_Inspector_Interruption one after the other, for a loop
// that passes many values at once: the checks the interrupter said it would answer alike are
// counted down together, and it is asked at each of the others, as the calls would ask it.
inline void Check_For_Inspector_Interruptions(std::uint64_t count) {
  while (count != 0 && zln_detail::interruptionPossible) {
    count -= zln_detail::TakeQuietChecks(count);
    if (count == 0) return;
    zln_detail::AskInterrupter();
    --count;
  }
}
// Memory for one result, 16-byte aligned, rounded up to a multiple of 16 (at least 16). It
// belongs to the evaluation and goes back with the arena position; inspectors never free it.
// Throws NoInspectorAllocator outside an evaluation.
void* Allocate_Inspector_Memory(std::size_t size);
