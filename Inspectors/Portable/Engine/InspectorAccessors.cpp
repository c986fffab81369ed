/*
 * Runs registered inspector functions for expression nodes and settles what "no value" means to
 * the caller: the Get forms leave the result holder's value unset, while the CallGetter forms
 * throw NoSuchObject. A holder's value is pointed at its storage only after the callback has
 * succeeded, so storage without a constructed object is not taken for a result. Iterator state is
 * bound first, then constructed, before a phase function can use it.
 */
#include "Inspectors/Portable/Engine/InspectorAccessors.h"

#include "Core/Stacks.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/ObjectHolder.h"

void PropertyAccessor::NoConstructor(void*) {}

void PropertyAccessor::NoDestructor(void*) {}

void PropertyAccessor::Get(ConstObjectHolder& result, void const* index, void const* object,
                           ObjectHolder& iterator, PropertyPhaseFunction phase, void const* data) {
  if (!phase) return;
  try {
    // A false answer leaves result.value untouched, so the holder must come in empty.
    if (phase(result.storage, index, object, iterator.value, data)) result.value = result.storage;
  } catch (NoSuchObject const&) {
    // The inspector's way of saying that this object has no value.
  }
}

void PropertyAccessor::BindIterator(ObjectHolder& iterator, StackAllocatorBase& allocator) const {
  // Must come first: the lines below overwrite the storage and destroy function that the old state
  // needs.
  iterator.Destroy();
  iterator.storage = allocator.Allocate(iteratorStateSize);
  iterator.destroy = iteratorDestructor;
}

void PropertyAccessor::ConstructIterator(ObjectHolder& iterator) const {
  iteratorConstructor(iterator.storage);
  iterator.value = iterator.storage;
}

void PropertyAccessor::BindAndConstructIterator(ObjectHolder& iterator, StackAllocatorBase& allocator) const {
  BindIterator(iterator, allocator);
  ConstructIterator(iterator);
}

void UnaryAccessor::Get(ConstObjectHolder& result, ConstObjectHolder const& operand) const {
  try {
    getter(result.storage, operand.value, data);
    // Taken() also clears the thread's flag; left set, it would make the next getter's value look
    // missing.
    if (!GetterNoValue::Taken()) result.value = result.storage;
  } catch (NoSuchObject const&) {
  }
}

void UnaryAccessor::CallGetter(void* result, void const* operand) const {
  getter(result, operand, data);
  if (GetterNoValue::Taken()) throw NoSuchObject();
}

void BinaryAccessor::Get(ConstObjectHolder& result, ConstObjectHolder const& left,
                         ConstObjectHolder const& right) const {
  try {
    getter(result.storage, left.value, right.value, data);
    if (!GetterNoValue::Taken()) result.value = result.storage;
  } catch (NoSuchObject const&) {
  }
}

void BinaryAccessor::CallGetter(void* result, void const* left, void const* right) const {
  getter(result, left, right, data);
  if (GetterNoValue::Taken()) throw NoSuchObject();
}
