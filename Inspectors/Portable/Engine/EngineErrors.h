#pragma once
// The errors of the relevance engine. They carry what identifies a failure and never a user
// text: the callers' message makers turn the class and its data into the text that is reported
// instead of a value, so `what` stays the class's type name and handlers dispatch on the class.

#include <cstddef>
#include <cstdint>
#include <string>

#include "Core/Bytes.h"
#include "Core/Exceptions/Exceptions.h"
#include "Core/Parsing/Parser.h"

class GuardType;

// Errors whose text the inspector that raises them defines.
class InspectorDefinedError : public DebuggableException {
 public:
  virtual ConstData Message() const = 0;
};

// --- Lexing and parsing -----------------------------------------------------------------------

class WordTooLong : public DebuggableException {};
class PhraseTooLong : public DebuggableException {};
class InvalidOperator : public DebuggableException {};
class StringConstantTooLong : public DebuggableException {};
class UnfinishedStringConstant : public DebuggableException {};
// Also raised when text cannot be converted to a byte string.
class StringEncodingError : public DebuggableException {};
class IntegerConstantTooLarge : public DebuggableException {};
// A byte that may not appear in relevance text outside a string constant.
class UnexpectedCharacter : public DebuggableException {
 public:
  explicit UnexpectedCharacter(unsigned char character) : m_character(character) {}
  unsigned char Character() const { return m_character; }

 private:
  unsigned char m_character;
};
class UnfinishedCommentError : public DebuggableException {};
// ParsingFailure (the grammar rejects the tokens, text follows a complete expression, or the
// text nests too deeply) is the parsing framework's own class, from Core/Parsing/Parser.h.

// --- Binding ----------------------------------------------------------------------------------

class SingularExpressionRequired : public DebuggableException {};
class BooleanExpressionRequired : public DebuggableException {};
class ItUsedWithoutWhose : public DebuggableException {};
class TupleIndexNotAnIntegerLiteral : public DebuggableException {};
class BadStructuredTypeName : public DebuggableException {};

class TupleIndexOutOfRange : public DebuggableException {
 public:
  explicit TupleIndexOutOfRange(std::uint64_t index) : m_index(index) {}
  std::uint64_t Index() const { return m_index; }

 private:
  std::uint64_t m_index;
};

// A property, cast or operator that the registry does not have for the types at hand.
class OperationNotDefined : public DebuggableException {
 public:
  static constexpr std::size_t kMaximumNameLength = 256;
  // A longer name is cut to its first kMaximumNameLength bytes.
  explicit OperationNotDefined(ConstData name);
  ConstData Name() const { return ConstData(m_name, m_length); }

 private:
  // Held inline so that raising the error in a failing bind cannot itself fail.
  unsigned char m_name[kMaximumNameLength];
  std::size_t m_length;
};

class InspectorBlacklisted : public DebuggableException {
 public:
  // A property: the name is built from its phrase and the index and object type names.
  InspectorBlacklisted(ConstData phrase, ConstData indexTypeName, ConstData objectTypeName);
  // A cast: the name is built from the operand type name and the cast phrase.
  InspectorBlacklisted(ConstData typeName, ConstData castPhrase);
  ConstData Name() const { return ConstData(m_name.data(), m_name.size()); }

 private:
  std::string m_name;
};

// Two types that have no common ancestor.
class IncompatibleTypes : public DebuggableException {
 public:
  IncompatibleTypes(GuardType const& first, GuardType const& second) : m_first(&first), m_second(&second) {}
  GuardType const& First() const { return *m_first; }
  GuardType const& Second() const { return *m_second; }

 private:
  GuardType const* m_first;
  GuardType const* m_second;
};

// An expression was coerced to a type name that its type does not match.
class ConversionHasWrongType : public DebuggableException {
 public:
  ConversionHasWrongType(GuardType const& type, ConstData typeName);
  GuardType const& Type() const { return *m_type; }
  ConstData RequestedTypeName() const { return ConstData(m_typeName.data(), m_typeName.size()); }

 private:
  GuardType const* m_type;
  std::string m_typeName;
};

// --- Evaluation -------------------------------------------------------------------------------

// Expression error code 1: a singular expression has no value.
class ArgumentDoesNotExist : public DebuggableException {};
// Expression error code 2: a singular expression has a second value.
class ArgumentNotUnique : public DebuggableException {};
// Expression error code 3.
class ValueNotConverted : public DebuggableException {};
class NoInspectorContext : public DebuggableException {};
class CannotEvaluateNow : public DebuggableException {};
class InspectorInterruption : public DebuggableException {};
// Accessors catch it and treat it as "no value"; it never leaves an expression node.
class NoSuchObject : public DebuggableException {};

class UserDefinedInspectionError : public DebuggableException {
 public:
  static constexpr std::size_t kMaximumTextLength = 1024;
  // A longer text is cut to its first kMaximumTextLength bytes.
  explicit UserDefinedInspectionError(ConstData text);
  ConstData Text() const { return ConstData(m_text, m_length); }

 private:
  unsigned char m_text[kMaximumTextLength];
  std::size_t m_length;
};

// A value would hold more than kMaximumValueBytes (Engine/ValueSize.h). The builders that join
// or repeat text raise it before they take the memory.
class ValueTooLarge : public DebuggableException {
 public:
  explicit ValueTooLarge(std::uint64_t size) : m_size(size) {}
  // The bytes the value would have held, at most the largest count.
  std::uint64_t Size() const { return m_size; }

 private:
  std::uint64_t m_size;
};

class InspectorInternalError : public InspectorDefinedError {
 public:
  // The low 32 bits of the line are printed.
  InspectorInternalError(char const* sourceFile, std::uint64_t line);
  ConstData Message() const override { return ConstData(m_message.data(), m_message.size()); }

 private:
  std::string m_message;
};

// --- Registration -----------------------------------------------------------------------------

class TypeRegistrationBlockTooSmall : public DebuggableException {};
class PropertyRegistrationBlockTooSmall : public DebuggableException {};
class CastRegistrationBlockTooSmall : public DebuggableException {};
class UnaryOperatorRegistrationBlockTooSmall : public DebuggableException {};
class BinaryOperatorRegistrationBlockTooSmall : public DebuggableException {};
class CacheRegistrationBlockTooSmall : public DebuggableException {};
class GlobalDependencyRegistrationBlockTooSmall : public DebuggableException {};

// An expression whose inspectors read from more than one data source at once. No inspector of
// the portable engine raises it; hosts whose inspectors reach outside data sources do.
class TooManyDatasources : public DebuggableException {};
