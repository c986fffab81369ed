#include "Inspectors/Portable/ObjectHolder.h"

#include <utility>

void ConstObjectHolder::Destroy() noexcept {
  void const* const taken = std::exchange(value, nullptr);
  if (!taken || !destroy) return;
  try {
    destroy(const_cast<void*>(taken));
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
