#include "Inspectors/Portable/Engine/GlobalDependency.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Core/MutexGuarded.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/Immortal.h"

// The process-wide list of registered dependencies. Numbers are made lazily on first use after
// a change, and the first evaluations of several threads may ask for them at once: every access
// holds the lock.
class GlobalDependencyList {
 public:
  // Six are registered in practice; 31 fit the mask.
  GlobalDependencyList() { m_entries.reserve(31); }

  void Add(GlobalDependency& dependency) {
    m_entries.push_back(&dependency);
    m_sorted = false;
    m_numbersCorrect = false;
  }

  void Remove(GlobalDependency const& dependency) {
    ConstData const name = dependency.Name();
    std::erase_if(m_entries, [name](GlobalDependency const* entry) { return entry->Name() == name; });
    m_numbersCorrect = false;
  }

  void FixNumbers() {
    Sort();
    if (m_numbersCorrect) return;
    for (std::size_t i = 0; i < m_entries.size(); ++i) m_entries[i]->m_number = std::uint32_t(i);
    m_numbersCorrect = true;
  }

  std::uint32_t Count() const { return std::uint32_t(m_entries.size()); }

  GlobalDependency const* Find(std::uint32_t number) const {
    return number < m_entries.size() ? m_entries[number] : nullptr;
  }

 private:
  void Sort() {
    if (m_sorted) return;
    std::sort(m_entries.begin(), m_entries.end(),
              [](GlobalDependency const* a, GlobalDependency const* b) { return a->Name() < b->Name(); });
    m_sorted = true;
    m_numbersCorrect = false;
  }

  std::vector<GlobalDependency*> m_entries;
  bool m_sorted = true;
  bool m_numbersCorrect = true;
};

namespace {

MutexGuarded<GlobalDependencyList>& TheList() {
  // Never destroyed: static registration objects unregister at exit in an order nobody controls.
  static Immortal<MutexGuarded<GlobalDependencyList>> list;
  return list.Get();
}

}  // namespace

void Register_Global_Dependency(GlobalDependencyRegistrationBlock* block, std::size_t blockSize,
                                char const* name, DependencyFingerprintFunction function) {
  if (!block || blockSize < sizeof(GlobalDependency)) throw GlobalDependencyRegistrationBlockTooSmall();
  static_assert(sizeof(GlobalDependency) <= GlobalDependencyRegistrationBlock::kDeclaredSize);
  static_assert(std::is_trivially_destructible_v<GlobalDependency>,
                "records are never destroyed, only unlinked");
  auto* const dependency = ::new (static_cast<void*>(block->m_storage))
      GlobalDependency(ConstData(name, std::strlen(name)), function);
  TheList().Acquire()->Add(*dependency);
}

void Unregister_Global_Dependency(GlobalDependencyRegistrationBlock* block) {
  if (!block) return;
  TheList().Acquire()->Remove(block->Dependency());
}

void FixDependencyNumbers() { TheList().Acquire()->FixNumbers(); }

std::uint32_t GlobalDependencyCount() {
  auto list = TheList().Acquire();
  list->FixNumbers();
  return list->Count();
}

GlobalDependency const* FindGlobalDependency(std::uint32_t number) {
  auto list = TheList().Acquire();
  list->FixNumbers();
  return list->Find(number);
}
