#pragma once
// Calls registered inspectors the way the expression nodes do: through the accessors that
// validation copied, with results in holders, so that "no value" (false or NoSuchObject) comes
// back as an empty optional and every other exception passes.

#include <cstddef>
#include <optional>

#include "Core/Stacks.h"
#include "Inspectors/Portable/Engine/GuardType.h"
#include "Inspectors/Portable/Engine/InspectorAccessors.h"
#include "Inspectors/Portable/Engine/ObjectHolder.h"

namespace inspector_call_test {

// Result storage for one value, with the result type's destroy function.
class ResultSlot {
 public:
  explicit ResultSlot(GuardType const* type) {
    holder.storage = m_storage;
    holder.destroy = type ? type->DestroyFunction() : nullptr;
  }

  template <typename R>
  std::optional<R> Take() {
    if (!holder.value) return std::nullopt;
    R const copy = *static_cast<R const*>(holder.value);
    holder.Destroy();
    return copy;
  }

  ConstObjectHolder holder;

 private:
  alignas(std::max_align_t) unsigned char m_storage[256];
};

// One bound property: its iterator state lives as long as this object, as it lives as long as
// a bound property node.
class BoundProperty {
 public:
  explicit BoundProperty(PropertyAccessor const& accessor) : m_accessor(accessor) {
    m_accessor.BindAndConstructIterator(m_iterator, m_arena);
  }

  // One phase function, called with the given index and object values.
  template <typename R>
  std::optional<R> Call(PropertyPhaseFunction phase, void const* index = nullptr,
                        void const* object = nullptr) {
    ResultSlot slot(m_accessor.resultType);
    PropertyAccessor::Get(slot.holder, index, object, m_iterator, phase, m_accessor.data);
    return slot.Take<R>();
  }

  // A plain property's value for one object.
  template <typename R>
  std::optional<R> Get(void const* index, void const* object) {
    return Call<R>(m_accessor.firstMiddle, index, object);
  }

  void* IteratorState() const { return m_iterator.value; }

 private:
  PropertyAccessor const& m_accessor;
  StackAllocator<512> m_arena;
  ObjectHolder m_iterator;
};

template <typename R>
std::optional<R> Apply(UnaryAccessor const& accessor, void const* operand) {
  ResultSlot slot(accessor.resultType);
  ConstObjectHolder argument;
  argument.value = operand;
  accessor.Get(slot.holder, argument);
  return slot.Take<R>();
}

template <typename R>
std::optional<R> Apply(BinaryAccessor const& accessor, void const* left, void const* right) {
  ResultSlot slot(accessor.resultType);
  ConstObjectHolder leftArgument, rightArgument;
  leftArgument.value = left;
  rightArgument.value = right;
  accessor.Get(slot.holder, leftArgument, rightArgument);
  return slot.Take<R>();
}

}  // namespace inspector_call_test
