#pragma once
// The value holders of the expression nodes: arena storage for one value, the current value,
// and the function that destroys a value constructed in that storage. A holder whose value
// points elsewhere (a constant, an operand's value) has no destroy function and destroys
// nothing; only values constructed in the holder's own storage are destroyed by it.

#include <utility>

#include "Inspectors/Portable/Engine/InspectorCallbacks.h"

// The holder of a node's result.
struct ConstObjectHolder {
  ConstObjectHolder() = default;
  ConstObjectHolder(ConstObjectHolder const&) = delete;
  ConstObjectHolder& operator=(ConstObjectHolder const&) = delete;
  ~ConstObjectHolder() {
    if (destroy && value) Destroy();
  }

  // Forgets the value before destroying it, so that a destroy function that throws (which is
  // swallowed) never leaves the holder pointing at a half-destroyed value. Inline because
  // evaluation drops a value per step, and most values have nothing to destroy.
  void Destroy() noexcept {
    if (!destroy) {
      value = nullptr;
      return;
    }
    void const* const taken = std::exchange(value, nullptr);
    if (taken) DestroyTaken(destroy, const_cast<void*>(taken));
  }

  ValueDestroyFunction destroy = nullptr;
  void* storage = nullptr;
  void const* value = nullptr;

 private:
  static void DestroyTaken(ValueDestroyFunction destroy, void* taken) noexcept;
};

// The holder of a mutable object: a property's iterator state.
struct ObjectHolder {
  ObjectHolder() = default;
  ObjectHolder(ObjectHolder const&) = delete;
  ObjectHolder& operator=(ObjectHolder const&) = delete;
  ~ObjectHolder() {
    if (destroy && value) Destroy();
  }

  void Destroy() noexcept;

  ValueDestroyFunction destroy = nullptr;
  void* storage = nullptr;
  void* value = nullptr;
};
