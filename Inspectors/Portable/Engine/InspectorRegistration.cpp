#include "Inspectors/Portable/Engine/InspectorRegistration.h"

#include <new>
#include <utility>

#include "Inspectors/Portable/Engine/EngineContext.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/TypeRegistry.h"

// Every caller declares its blocks at these sizes, so a record that outgrew them would make
// every registration of its kind fail at start-up.
static_assert(sizeof(TypeRegistration) <= TypeRegistrationBlock::kDeclaredSize);
static_assert(sizeof(PropertyRegistration) <= PropertyRegistrationBlock::kDeclaredSize);
static_assert(sizeof(CastRegistration) <= CastRegistrationBlock::kDeclaredSize);
static_assert(sizeof(UnaryOperatorRegistration) <= UnaryOperatorRegistrationBlock::kDeclaredSize);
static_assert(sizeof(BinaryOperatorRegistration) <= BinaryOperatorRegistrationBlock::kDeclaredSize);

void zln_detail::InvalidateRegistry(TypeRegistry& registry) noexcept { registry.Invalidate(); }

namespace {

// Registration never validates: the names it carries may name types registered later.
TypeRegistry& CurrentRegistry() { return GetEngineContext().GetUnvalidatedTypeRegistry(); }

// A record that is made but not linked (the registry could not be had) is simply never found.
template <typename Record, typename TooSmall, std::size_t N, typename... A>
Record& MakeRecord(RegistrationBlockStorage<N>* block, std::size_t blockSize, A&&... arguments) {
  static_assert(alignof(Record) <= alignof(std::max_align_t));
  if (!block || blockSize < sizeof(Record)) throw TooSmall();
  return *::new (static_cast<void*>(block->storage)) Record(std::forward<A>(arguments)...);
}

// Unlinks through the list that holds the record, never through the current engine context:
// at exit the context that was current at registration may be gone, and a list that went
// before its records has unlinked them already.
template <typename Record, std::size_t N>
void Unlink(RegistrationBlockStorage<N>* block) {
  if (!block) return;
  Record& record = RegistrationRecord<Record>(*block);
  List* const owner = record.link.Owner();
  if (!owner) return;
  auto* const list = static_cast<RegistrationList<Record>*>(owner);
  list->Owner().Invalidate();
  list->Remove(&record.link);
}

char const* NameOrEmpty(char const* name) { return name ? name : ""; }

}  // namespace

void Register_Type(TypeRegistrationBlock* block, std::size_t blockSize, char const* name,
                   std::uint32_t valueSize, ValueDestroyFunction destroy, char const* parentName,
                   ValueFingerprintFunction fingerprint) {
  auto& record = MakeRecord<TypeRegistration, TypeRegistrationBlockTooSmall>(
      block, blockSize, NameOrEmpty(name), valueSize, destroy, fingerprint, parentName);
  CurrentRegistry().Add(record);
}

namespace {

void FillNames(PropertyRegistration& record, char const* singular, char const* plural,
               char const* indexTypeName, char const* objectTypeName, char const* resultTypeName) {
  record.singular = NameOrEmpty(singular);
  record.plural = NameOrEmpty(plural);
  record.indexTypeName = NameOrEmpty(indexTypeName);
  record.objectTypeName = NameOrEmpty(objectTypeName);
  record.resultTypeName = NameOrEmpty(resultTypeName);
}

// Iterated and aggregate properties keep their state in the iterator; the caller sets the phase
// functions before adding the record.
PropertyRegistration& MakeIteratedRecord(PropertyRegistrationBlock* block, std::size_t blockSize,
                                         char const* singular, char const* plural, char const* indexTypeName,
                                         char const* objectTypeName, char const* resultTypeName,
                                         std::uint32_t iteratorStateSize, IteratorConstructFunction constructor,
                                         IteratorDestroyFunction destructor, void const* data,
                                         InspectorFingerprintFunction fingerprint) {
  auto& record = MakeRecord<PropertyRegistration, PropertyRegistrationBlockTooSmall>(block, blockSize);
  FillNames(record, singular, plural, indexTypeName, objectTypeName, resultTypeName);
  PropertyAccessor& accessor = record.accessor;
  accessor.fingerprint = fingerprint;
  accessor.iteratorStateSize = iteratorStateSize;
  if (constructor) accessor.iteratorConstructor = constructor;
  if (destructor) accessor.iteratorDestructor = destructor;
  accessor.data = data;
  accessor.iterated = true;
  return record;
}

}  // namespace

void Register_Property(PropertyRegistrationBlock* block, std::size_t blockSize, char const* singular,
                       char const* plural, char const* indexTypeName, char const* objectTypeName,
                       char const* resultTypeName, PropertyPhaseFunction getter, void const* data,
                       InspectorFingerprintFunction fingerprint) {
  auto& record = MakeRecord<PropertyRegistration, PropertyRegistrationBlockTooSmall>(block, blockSize);
  FillNames(record, singular, plural, indexTypeName, objectTypeName, resultTypeName);
  PropertyAccessor& accessor = record.accessor;
  accessor.fingerprint = fingerprint;
  accessor.iteratorStateSize = 1;
  accessor.firstMiddle = getter;
  accessor.data = data;
  accessor.iterated = false;
  CurrentRegistry().Add(record);
}

void Register_Iterated_Property(PropertyRegistrationBlock* block, std::size_t blockSize, char const* singular,
                                char const* plural, char const* indexTypeName, char const* objectTypeName,
                                char const* resultTypeName, std::uint32_t iteratorStateSize,
                                IteratorConstructFunction constructor, IteratorDestroyFunction destructor,
                                PropertyPhaseFunction first, PropertyPhaseFunction next, void const* data,
                                InspectorFingerprintFunction fingerprint, PropertyCountFunction count) {
  auto& record = MakeIteratedRecord(block, blockSize, singular, plural, indexTypeName, objectTypeName,
                                    resultTypeName, iteratorStateSize, constructor, destructor, data, fingerprint);
  record.accessor.firstMiddle = first;
  record.accessor.nextMiddle = next;
  // Counting the rest only makes sense where there is a rest to give.
  if (next) record.accessor.countMiddle = count;
  CurrentRegistry().Add(record);
}

void Register_Aggregate_Property(PropertyRegistrationBlock* block, std::size_t blockSize,
                                 char const* singular, char const* plural, char const* indexTypeName,
                                 char const* objectTypeName, char const* resultTypeName,
                                 std::uint32_t iteratorStateSize, IteratorConstructFunction constructor,
                                 IteratorDestroyFunction destructor, PropertyPhaseFunction firstInitial,
                                 PropertyPhaseFunction nextInitial, PropertyPhaseFunction firstMiddle,
                                 PropertyPhaseFunction nextMiddle, PropertyPhaseFunction firstFinal,
                                 PropertyPhaseFunction nextFinal, void const* data,
                                 InspectorFingerprintFunction fingerprint) {
  auto& record = MakeIteratedRecord(block, blockSize, singular, plural, indexTypeName, objectTypeName,
                                    resultTypeName, iteratorStateSize, constructor, destructor, data, fingerprint);
  PropertyAccessor& accessor = record.accessor;
  accessor.firstInitial = firstInitial;
  accessor.nextInitial = nextInitial;
  accessor.firstMiddle = firstMiddle;
  accessor.nextMiddle = nextMiddle;
  accessor.firstFinal = firstFinal;
  accessor.nextFinal = nextFinal;
  CurrentRegistry().Add(record);
}

void Register_Cast(CastRegistrationBlock* block, std::size_t blockSize, char const* phrase,
                   char const* operandTypeName, char const* resultTypeName, UnaryGetter getter,
                   void const* data, InspectorFingerprintFunction fingerprint) {
  auto& record = MakeRecord<CastRegistration, CastRegistrationBlockTooSmall>(block, blockSize);
  record.phrase = NameOrEmpty(phrase);
  record.operandTypeName = NameOrEmpty(operandTypeName);
  record.resultTypeName = NameOrEmpty(resultTypeName);
  record.accessor.fingerprint = fingerprint;
  record.accessor.getter = getter;
  record.accessor.data = data;
  CurrentRegistry().Add(record);
}

void Register_Unary_Operator(UnaryOperatorRegistrationBlock* block, std::size_t blockSize,
                             std::uint32_t operatorID, char const* operandTypeName,
                             char const* resultTypeName, UnaryGetter getter, void const* data,
                             InspectorFingerprintFunction fingerprint) {
  auto& record =
      MakeRecord<UnaryOperatorRegistration, UnaryOperatorRegistrationBlockTooSmall>(block, blockSize);
  record.operatorID = operatorID;
  record.operandTypeName = NameOrEmpty(operandTypeName);
  record.resultTypeName = NameOrEmpty(resultTypeName);
  record.accessor.fingerprint = fingerprint;
  record.accessor.getter = getter;
  record.accessor.data = data;
  CurrentRegistry().Add(record);
}

void Register_Binary_Operator(BinaryOperatorRegistrationBlock* block, std::size_t blockSize,
                              std::uint32_t operatorID, char const* leftTypeName, char const* rightTypeName,
                              char const* resultTypeName, BinaryGetter getter, void const* data,
                              InspectorFingerprintFunction fingerprint) {
  auto& record =
      MakeRecord<BinaryOperatorRegistration, BinaryOperatorRegistrationBlockTooSmall>(block, blockSize);
  record.leftTypeName = NameOrEmpty(leftTypeName);
  record.rightTypeName = NameOrEmpty(rightTypeName);
  record.resultTypeName = NameOrEmpty(resultTypeName);
  record.accessor.fingerprint = fingerprint;
  record.accessor.getter = getter;
  record.accessor.data = data;
  record.accessor.operatorID = operatorID;
  CurrentRegistry().Add(record);
}

void Unregister_Type(TypeRegistrationBlock* block) { Unlink<TypeRegistration>(block); }

void Unregister_Property(PropertyRegistrationBlock* block) { Unlink<PropertyRegistration>(block); }

void Unregister_Cast(CastRegistrationBlock* block) { Unlink<CastRegistration>(block); }

void Unregister_Unary_Operator(UnaryOperatorRegistrationBlock* block) {
  Unlink<UnaryOperatorRegistration>(block);
}

void Unregister_Binary_Operator(BinaryOperatorRegistrationBlock* block) {
  Unlink<BinaryOperatorRegistration>(block);
}
