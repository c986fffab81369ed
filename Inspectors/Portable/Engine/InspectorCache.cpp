#include "Inspectors/Portable/Engine/InspectorCache.h"

#include <cstdint>
#include <limits>

#include "Core/MutexGuarded.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/Immortal.h"

class CacheRegistrationList {
 public:
  void Add(CacheRegistration& registration) { m_list.Add(&registration.m_link, AfterEnd); }
  void Remove(CacheRegistration& registration) { m_list.Remove(&registration.m_link); }

  void ClearAll(Instant const& limit) {
    // The loop survives a clear function that takes its own record out of the list.
    for (ListOf<CacheRegistration>::Loop loop(m_list); !loop.Ended(); loop.Advance()) {
      if (CacheRegistration const* registration = loop.Item()) registration->Clear(limit);
    }
  }

 private:
  ListOf<CacheRegistration> m_list;
};

namespace {

MutexGuarded<CacheRegistrationList>& TheList() {
  // Never destroyed: cache blocks are static objects that unregister from their destructors,
  // possibly after any static this function could make.
  static Immortal<MutexGuarded<CacheRegistrationList>> list;
  return list.Get();
}

// Made during start-up at the latest, so that the first registration never races to make it.
[[maybe_unused]] MutexGuarded<CacheRegistrationList>& madeAtStartUp = TheList();

}  // namespace

CacheRegistrationBlock::~CacheRegistrationBlock() { Unregister_Cache(this); }

void Register_Cache(CacheRegistrationBlock* block, std::size_t blockSize, CacheClearFunction clear,
                    void* data) {
  static_assert(sizeof(CacheRegistrationBlock) == CacheRegistrationBlock::kDeclaredSize);
  static_assert(sizeof(CacheRegistration) <= sizeof(CacheRegistrationBlock::m_storage));
  if (!block || blockSize < sizeof(CacheRegistration)) throw CacheRegistrationBlockTooSmall();
  Unregister_Cache(block);
  auto list = TheList().Acquire();
  auto* const registration = ::new (static_cast<void*>(block->m_storage)) CacheRegistration(clear, data);
  block->m_registered = true;
  list->Add(*registration);
}

void Unregister_Cache(CacheRegistrationBlock* block) {
  if (!block || !block->m_registered) return;
  // Locked although nothing clears at exit: a test or a plug-in may unregister at any time.
  auto list = TheList().Acquire();
  list->Remove(block->Record());
  block->Record().~CacheRegistration();
  block->m_registered = false;
}

void ClearInspectorCaches(bool all) {
  auto list = TheList().Acquire();
  // One variable shared by every clear function of the pass.
  Instant limit = all ? Instant(std::numeric_limits<std::int64_t>::max()) : Instant::Now();
  list->ClearAll(limit);
}
