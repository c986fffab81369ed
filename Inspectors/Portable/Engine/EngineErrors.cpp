#include "Inspectors/Portable/Engine/EngineErrors.h"

#include <algorithm>
#include <cstring>

#include "Core/CaughtException.h"
#include "Inspectors/Portable/Engine/InspectorBlacklist.h"

namespace {

std::size_t CopyCut(ConstData from, unsigned char* to, std::size_t capacity) {
  std::size_t const length = std::min(from.size(), capacity);
  if (length != 0) std::memcpy(to, from.begin(), length);
  return length;
}

// Errors that evaluation on worker threads may have to carry back to the waiting thread, and the
// binding errors an if-then-else keeps for the branch that failed to bind and raises when that
// branch is taken: without a copier of its own such an error comes back as a standard exception
// whose text is only its class name, and its index or name is lost.
[[maybe_unused]] bool const g_copiersRegistered =
    (RegisterExceptionCopier<ConversionHasWrongType>(), RegisterExceptionCopier<BooleanExpressionRequired>(),
     RegisterExceptionCopier<IncompatibleTypes>(), RegisterExceptionCopier<ItUsedWithoutWhose>(),
     RegisterExceptionCopier<OperationNotDefined>(), RegisterExceptionCopier<SingularExpressionRequired>(),
     RegisterExceptionCopier<TupleIndexOutOfRange>(), RegisterExceptionCopier<TupleIndexNotAnIntegerLiteral>(),
     RegisterExceptionCopier<InspectorBlacklisted>(), true);

}  // namespace

OperationNotDefined::OperationNotDefined(ConstData name) : m_length(CopyCut(name, m_name, kMaximumNameLength)) {}

InspectorBlacklisted::InspectorBlacklisted(ConstData phrase, ConstData indexTypeName, ConstData objectTypeName)
    : m_name(MakeInspectorBlacklistName(phrase, indexTypeName, objectTypeName)) {}

InspectorBlacklisted::InspectorBlacklisted(ConstData typeName, ConstData castPhrase)
    : m_name(MakeInspectorBlacklistName(typeName, castPhrase)) {}

ConversionHasWrongType::ConversionHasWrongType(GuardType const& type, ConstData typeName)
    : m_type(&type), m_typeName(typeName.AsStringView()) {}

UserDefinedInspectionError::UserDefinedInspectionError(ConstData text)
    : m_length(CopyCut(text, m_text, kMaximumTextLength)) {}

InspectorInternalError::InspectorInternalError(char const* sourceFile, std::uint64_t line) {
  m_message = "Inspector internal error (file: ";
  if (sourceFile != nullptr) m_message += sourceFile;
  m_message += " line: ";
  m_message += std::to_string(static_cast<std::uint32_t>(line));
  m_message += ')';
}
