/*
 * Checks the per-thread settings an evaluation relies on: the engine context, the inspector
 * context with its interrupter, and the allocator. Each is installed by an object on the stack
 * whose destructor puts the previous one back, so the tests nest such objects in blocks and look
 * at what is current as each block closes. Another thread must see the defaults instead of what
 * the test thread installed: the global engine context, no inspector context and no allocator.
 * Further tests cover registrations that are undone during exit and contexts that reuse the
 * address of a destroyed one.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <thread>

#include "Core/Stacks.h"
#include "Inspectors/Portable/Engine/EngineContext.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/GlobalDependency.h"
#include "Inspectors/Portable/Engine/InspectorCache.h"
#include "Inspectors/Portable/Engine/InspectorContext.h"
#include "Inspectors/Portable/Engine/InspectorRegistration.h"
#include "Inspectors/Portable/Engine/TypeRegistry.h"

namespace engine_context_test {

namespace {

// ---- Engine contexts

TEST(EngineContextMaintainer, NestedMaintainersRestoreThePreviousContext) {
  EngineContext const& global = EngineContextMaintainer::TheGlobalEngineContext();
  EngineContext outer, inner;
  EXPECT_EQ(&GetEngineContext(), &global);
  {
    EngineContextMaintainer first(&outer);
    EXPECT_EQ(&GetEngineContext(), &outer);
    {
      EngineContextMaintainer second(&inner);
      EXPECT_EQ(&EngineContextMaintainer::Current(), &inner);
    }
    EXPECT_EQ(&GetEngineContext(), &outer);
    {
      // Null installs nothing of its own: the global context serves the call.
      EngineContextMaintainer none(nullptr);
      EXPECT_EQ(&GetEngineContext(), &global);
    }
    EXPECT_EQ(&GetEngineContext(), &outer);
  }
  EXPECT_EQ(&GetEngineContext(), &global);
}

TEST(EngineContextMaintainer, AnotherThreadStillSeesTheGlobalContext) {
  EngineContext mine;
  EngineContextMaintainer maintainer(&mine);
  EngineContext const* seen = nullptr;
  // The join comes before seen is read, so the plain pointer needs no synchronisation of its own.
  std::jthread([&seen] { seen = &GetEngineContext(); }).join();
  EXPECT_EQ(seen, &EngineContextMaintainer::TheGlobalEngineContext());
  EXPECT_EQ(&GetEngineContext(), &mine);
}

// Constant-initialised, so destroyed after every object that static initialisation made: the
// registration objects of inspector files are made this way and unregister at exit after the
// engine's own statics are gone.
struct LateRegistrations {
  // Also runs in a process where the death test's statement never ran, so both calls must accept a
  // block that was never registered.
  ~LateRegistrations() {
    Unregister_Type(&type);
    Unregister_Global_Dependency(&dependency);
  }
  // The braces give each block a constant starting value, as constinit on the object below
  // demands.
  TypeRegistrationBlock type{};
  GlobalDependencyRegistrationBlock dependency{};
  CacheRegistrationBlock cache{};
};
// constinit makes the compiler reject dynamic initialisation, and the late destruction depends on
// that: statics are destroyed in the reverse of the order in which their initialisation completed.
constinit LateRegistrations late;

// These callbacks only have the signatures that registration asks for; the test needs entries, not
// behaviour.
void DestroyNothing(void*) {}
void MixNothing(Fingerprinter&) {}
void ClearNothing(Instant const&, void*) {}

TEST(EngineContextDeathTest, RegistrationsMayOutliveEveryOtherStaticAtExit) {
  // The statement runs in a child process. std::exit runs the destructors of statics there, late's
  // among them, and a crash in one of them would keep the child from ending with status 0.
  // Registering inside the statement keeps the entries out of the parent's registry.
  EXPECT_EXIT(
      {
        Register_Type(&late.type, sizeof late.type, "late", 8, &DestroyNothing, nullptr, nullptr);
        Register_Global_Dependency(&late.dependency, sizeof late.dependency, "Late", &MixNothing);
        Register_Cache(&late.cache, sizeof late.cache, &ClearNothing, nullptr);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "");
}

TEST(EngineContext, GetTypeRegistryValidatesAndTheUnvalidatedFormDoesNot) {
  EngineContext context;
  TypeRegistry& unvalidated = context.GetUnvalidatedTypeRegistry();
  EXPECT_FALSE(unvalidated.IsValidated());
  // Both forms return one registry, and validation changes it in place, so the reference taken
  // earlier sees the new state.
  EXPECT_EQ(&context.GetTypeRegistry(), &unvalidated);
  EXPECT_TRUE(unvalidated.IsValidated());
}

// ---- Inspector contexts and interruption

class PlainContext : public InspectorContext {};

// A host context that paces evaluations, as the agent's does: an interrupter as a second base.
class PacedContext : public InspectorContext, public InspectorInterrupter {
 public:
  // The answer is fixed for the object's life: true lets a check pass, false makes it interrupt.
  explicit PacedContext(bool tooSoon) : m_tooSoon(tooSoon) {}
  bool TooSoon() const override {
    ++asked;
    return m_tooSoon;
  }
  void ThrowInterruptingEvent() const override { throw InspectorInterruption(); }

  // Counts the questions whatever the answer was, so a test can tell whether a check reached this
  // context at all. It is mutable because TooSoon is const.
  mutable int asked = 0;

 private:
  bool m_tooSoon;
};

TEST(InspectorContextMaintainer, NestedMaintainersRestoreTheContextAndItsCachedInterrupter) {
  PacedContext outer(true);
  PlainContext inner;
  EXPECT_EQ(Get_Generic_Inspector_Context(), nullptr);
  {
    InspectorContextMaintainer first(&outer);
    InspectorInterrupter const& outerInterrupter = InspectorContextMaintainer::CurrentInterrupter();
    // The interrupter is a second base and so need not share the context's address; the cast
    // converts the pointer before the two are compared.
    EXPECT_EQ(&outerInterrupter, static_cast<InspectorInterrupter const*>(&outer));
    {
      InspectorContextMaintainer second(&inner);
      EXPECT_EQ(Get_Generic_Inspector_Context(), &inner);
      // PlainContext has no interrupter base, so the shared object that never interrupts is
      // current in its place.
      EXPECT_EQ(&InspectorContextMaintainer::CurrentInterrupter(),
                &InspectorContextMaintainer::NoInterruptions());
    }
    EXPECT_EQ(Get_Generic_Inspector_Context(), &outer);
    EXPECT_EQ(&InspectorContextMaintainer::CurrentInterrupter(), &outerInterrupter);
    {
      // Installing the context that is already current must not lose its interrupter, neither
      // inside this block nor after it.
      InspectorContextMaintainer same(&outer);
      EXPECT_EQ(&InspectorContextMaintainer::CurrentInterrupter(), &outerInterrupter);
    }
  }
  EXPECT_EQ(Get_Generic_Inspector_Context(), nullptr);
}

// The interrupter found for a context is kept for the next installation of the same context; a
// context of another class made where a destroyed one stood must not inherit it.
TEST(InspectorContextMaintainer, AContextMadeWhereAnotherStoodIsLookedUpAfresh) {
  static_assert(alignof(PacedContext) <= alignof(std::max_align_t));
  // Room for either class, as the sum of both sizes is at least the larger. Only one object lives
  // here at a time.
  alignas(std::max_align_t) unsigned char place[sizeof(PacedContext) + sizeof(PlainContext)];
  for (bool pacedFirst : {true, false}) {
    // Both orders matter: paced before plain would reveal an interrupter wrongly kept, plain
    // before paced a wrongly kept absence of one.
    for (bool paced : {pacedFirst, !pacedFirst}) {
      InspectorContext* const context =
          paced ? static_cast<InspectorContext*>(::new (place) PacedContext(false))
                : ::new (place) PlainContext;
      // The test says something only if both classes have their InspectorContext base at the very
      // start; otherwise the two contexts would not share an address.
      ASSERT_EQ(static_cast<void*>(context), static_cast<void*>(place));
      // The second round installs the same living context again, and so uses whatever the first
      // one kept.
      for (int installation = 0; installation < 2; ++installation) {
        InspectorContextMaintainer maintainer(context);
        if (paced) {
          EXPECT_THROW(Check_For_Inspector_Interruption(), InspectorInterruption) << pacedFirst;
        } else {
          EXPECT_NO_THROW(Check_For_Inspector_Interruption()) << pacedFirst;
        }
      }
      // The object came from placement new, so it is ended by hand, after its maintainer is gone
      // and before another is made in the same bytes.
      context->~InspectorContext();
    }
  }
}

TEST(CheckForInspectorInterruption, NeverThrowsWithoutAPacingContext) {
  PlainContext plain;
  for (InspectorContext const* context :
       {static_cast<InspectorContext const*>(nullptr), static_cast<InspectorContext const*>(&plain)}) {
    InspectorContextMaintainer maintainer(context);
    EXPECT_NO_THROW(Check_For_Inspector_Interruption());
  }
}

TEST(CheckForInspectorInterruption, AsksThePolicyAndThrowsOnlyWhenItIsTime) {
  // patient answers that it is too soon, due that it is time.
  PacedContext patient(true), due(false);
  {
    InspectorContextMaintainer maintainer(&patient);
    EXPECT_NO_THROW(Check_For_Inspector_Interruption());
    EXPECT_EQ(patient.asked, 1);
  }
  InspectorContextMaintainer maintainer(&due);
  EXPECT_THROW(Check_For_Inspector_Interruption(), InspectorInterruption);
}

// A check that found the current context never interrupts is not asked again, until another
// context is installed: a pacing context inside or after a plain one is still asked.
TEST(CheckForInspectorInterruption, APacingContextIsAskedAfterAPlainOneWasFoundNeverToInterrupt) {
  PlainContext plain;
  PacedContext due(false);
  InspectorContextMaintainer outer(&plain);
  EXPECT_NO_THROW(Check_For_Inspector_Interruption());
  {
    InspectorContextMaintainer inner(&due);
    EXPECT_THROW(Check_For_Inspector_Interruption(), InspectorInterruption);
    {
      InspectorContextMaintainer none(nullptr);
      EXPECT_NO_THROW(Check_For_Inspector_Interruption());
    }
    EXPECT_THROW(Check_For_Inspector_Interruption(), InspectorInterruption);
  }
  EXPECT_NO_THROW(Check_For_Inspector_Interruption());
  {
    InspectorContextMaintainer again(&due);
    EXPECT_THROW(Check_For_Inspector_Interruption(), InspectorInterruption);
  }
  // Three checks ran with due current: two in the first block, around the null context, and one in
  // the last. The checks under plain and under null did not reach it.
  EXPECT_EQ(due.asked, 3);
}

TEST(InspectorContextMaintainer, ContextsArePerThread) {
  PlainContext context;
  InspectorContextMaintainer maintainer(&context);
  // Starts out non-null, so the null found at the end must have been written by the thread.
  InspectorContext const* seen = &context;
  std::jthread([&seen] { seen = Get_Generic_Inspector_Context(); }).join();
  EXPECT_EQ(seen, nullptr);
}

// ---- Inspector memory

TEST(AllocateInspectorMemory, ZeroBytesGiveSixteenAlignedOnes) {
  StackAllocator<256> arena;
  InspectorAllocatorProvider provider(arena);
  auto* const first = static_cast<unsigned char*>(Allocate_Inspector_Memory(0));
  auto* const second = static_cast<unsigned char*>(Allocate_Inspector_Memory(17));
  auto* const third = static_cast<unsigned char*>(Allocate_Inspector_Memory(1));
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(first) % 16, 0u);
  // A request for 0 bytes still takes 16, which gives it an address of its own, and 17 bytes are
  // rounded up to 32.
  EXPECT_EQ(second - first, 16);
  EXPECT_EQ(third - second, 32);
}

TEST(AllocateInspectorMemory, OutsideAnEvaluationThrowsNoInspectorAllocator) {
  // No provider is alive in this test, so there is no current allocator to take memory from.
  EXPECT_THROW(Allocate_Inspector_Memory(8), NoInspectorAllocator);
  EXPECT_THROW(InspectorAllocatorProvider::Current(), NoInspectorAllocator);
}

TEST(InspectorAllocatorProvider, NestedProvidersRestoreThePreviousAllocator) {
  StackAllocator<64> outer, inner;
  InspectorAllocatorProvider first(outer);
  {
    InspectorAllocatorProvider second(inner);
    EXPECT_EQ(&InspectorAllocatorProvider::Current(), &inner);
  }
  EXPECT_EQ(&InspectorAllocatorProvider::Current(), &outer);
  StackAllocatorBase* seen = &outer;
  std::jthread([&seen] {
    try {
      // The exception has to be caught within the thread: if it left the thread's function,
      // std::terminate would end the whole test program.
      seen = &InspectorAllocatorProvider::Current();
    } catch (NoInspectorAllocator const&) {
      seen = nullptr;
    }
  }).join();
  EXPECT_EQ(seen, nullptr);
}

}  // namespace

}  // namespace engine_context_test
