#pragma once
// The callable records through which expression nodes call inspectors. A registration holds
// one with its type references empty; validation copies it and fills them in, so the copies the
// registry hands out are complete and are only read afterwards, from any thread.

#include <cstdint>

#include "Inspectors/Portable/Engine/InspectorCallbacks.h"

class GuardType;
class StackAllocatorBase;
struct ConstObjectHolder;
struct ObjectHolder;

struct PropertyAccessor {
  // The pair stored where the caller passes no iterator functions.
  static void NoConstructor(void* iterator);
  static void NoDestructor(void* iterator);

  // Calls one phase function (nothing when it is null) into the result holder's storage; the
  // storage becomes the holder's value when the function answers true. NoSuchObject leaves the
  // holder empty; every other exception passes.
  static void Get(ConstObjectHolder& result, void const* index, void const* object, ObjectHolder& iterator,
                  PropertyPhaseFunction phase, void const* data);

  // Takes iterator state of the registered size from the arena, after destroying what the
  // holder still has; the iterator destructor becomes the holder's destroy function.
  void BindIterator(ObjectHolder& iterator, StackAllocatorBase& allocator) const;
  // Runs the iterator constructor on the bound storage and makes it the holder's value.
  void ConstructIterator(ObjectHolder& iterator) const;
  void BindAndConstructIterator(ObjectHolder& iterator, StackAllocatorBase& allocator) const;

  GuardType const* resultType = nullptr;
  InspectorFingerprintFunction fingerprint = nullptr;
  GuardType const* objectType = nullptr;
  GuardType const* indexType = nullptr;
  std::uint32_t iteratorStateSize = 1;
  IteratorConstructFunction iteratorConstructor = &NoConstructor;
  IteratorDestroyFunction iteratorDestructor = &NoDestructor;
  PropertyPhaseFunction firstInitial = nullptr;
  PropertyPhaseFunction nextInitial = nullptr;
  PropertyPhaseFunction firstMiddle = nullptr;
  PropertyPhaseFunction nextMiddle = nullptr;
  // For an iterated middle phase, optional: counts the rest of its values without making them,
  // for a count that wants nothing else of them.
  PropertyCountFunction countMiddle = nullptr;
  PropertyPhaseFunction firstFinal = nullptr;
  PropertyPhaseFunction nextFinal = nullptr;
  void const* data = nullptr;
  bool iterated = false;
};

// A cast or a unary operator.
struct UnaryAccessor {
  // Calls the getter into the result holder's storage, which then becomes its value;
  // NoSuchObject leaves the holder empty.
  void Get(ConstObjectHolder& result, ConstObjectHolder const& operand) const;
  // The getter on raw pointers; every exception passes.
  void CallGetter(void* result, void const* operand) const;

  GuardType const* resultType = nullptr;
  InspectorFingerprintFunction fingerprint = nullptr;
  UnaryGetter getter = nullptr;
  void const* data = nullptr;
  GuardType const* operandType = nullptr;
};

struct BinaryAccessor {
  void Get(ConstObjectHolder& result, ConstObjectHolder const& left, ConstObjectHolder const& right) const;
  void CallGetter(void* result, void const* left, void const* right) const;

  GuardType const* resultType = nullptr;
  InspectorFingerprintFunction fingerprint = nullptr;
  BinaryGetter getter = nullptr;
  void const* data = nullptr;
  GuardType const* leftType = nullptr;
  GuardType const* rightType = nullptr;
  std::uint32_t operatorID = 0;
};
