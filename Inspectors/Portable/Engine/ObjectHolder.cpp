#include "Inspectors/Portable/Engine/ObjectHolder.h"

#include <utility>

void ConstObjectHolder::DestroyTaken(ValueDestroyFunction destroy, void* taken) noexcept {
  try {
    destroy(taken);
  } catch (...) {
    // A value that fails to go away cannot be helped here, and holders are destroyed while
    // unwinding.
  }
}

void ObjectHolder::Destroy() noexcept {
  void* const taken = std::exchange(value, nullptr);
  if (!taken || !destroy) return;
  try {
    destroy(taken);
  } catch (...) {
    // As above.
  }
}
