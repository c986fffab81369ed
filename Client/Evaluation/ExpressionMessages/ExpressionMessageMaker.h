#pragma once
// ExpressionMessageMaker: the one-line English text shown or reported in place of a value when a
// relevance expression fails. The engine's errors carry no user text; this class turns the
// exception being handled into one. It writes into storage the caller owns (the agent gives 256
// bytes), never allocates (except for the blacklisted-inspector text), and never lets an
// exception out of its entry points: a text that does not fit is cut at the end of the storage,
// and no terminating zero is written.
//
// Every text is one virtual operation, so that a subclass can replace any single text.
//
// Use: build a maker over the storage; parse, coerce and evaluate in a try block; in the handler
// call the entry point of the step that failed; read Message().

#include <exception>
#include <new>

#include "Core/Bytes.h"
#include "Core/Exceptions/Exceptions.h"

class ArgumentDoesNotExist;
class ArgumentNotUnique;
class BinaryManipulationNotSupported;
class BooleanExpressionRequired;
class CannotEvaluateNow;
class CharacterSetResult;
class ConversionHasWrongType;
class IncompatibleTypes;
class InspectorBlacklisted;
class InspectorDefinedError;
class InspectorInterruption;
class IntegerConstantTooLarge;
class InvalidOperator;
class ItUsedWithoutWhose;
class NoInspectorContext;
class NotValidHEX;
class OperationNotDefined;
class ParsingFailure;
class PhraseTooLong;
class SingularExpressionRequired;
class StringConstantTooLong;
class StringEncodingError;
class TupleIndexNotAnIntegerLiteral;
class TupleIndexOutOfRange;
class UnexpectedCharacter;
class UnfinishedCommentError;
class UnfinishedStringConstant;
class UnrepresentableBinaryString;
class UnrepresentableBinaryStringEncoding;
class UnrepresentableBinaryStringU16;
class UnrepresentableBinaryStringU8;
class UserDefinedInspectionError;
class ValueNotConverted;
class ValueTooLarge;
class WordTooLong;

class TooManyDatasources;

class ExpressionMessageMaker {
 public:
  ExpressionMessageMaker(unsigned char* begin, unsigned char* end)
      : m_begin(begin), m_end(end), m_position(begin) {}
  explicit ExpressionMessageMaker(Data storage) : ExpressionMessageMaker(storage.begin(), storage.end()) {}
  ExpressionMessageMaker(ExpressionMessageMaker const&) = delete;
  ExpressionMessageMaker& operator=(ExpressionMessageMaker const&) = delete;

  // The text written since the last reset.
  ConstData Message() const { return ConstData(m_begin, m_position); }

  // The write position goes back to the start of the storage.
  virtual void Reset();

  // Call only from inside a handler of the exception that parsing, evaluation or coercion threw
  // (it is rethrown to be inspected): each resets, then writes the text for that exception.
  virtual void HandleParsingException();
  // The more specific byte-string kinds are matched before their base; a parse-time kind thrown
  // while evaluating gets its parse-time text.
  virtual void HandleEvaluationException();
  // The parse-time kinds, without reset. An exception that matches none of them is rethrown.
  virtual void HandleParsingSpecificExceptions();
  virtual void HandleCoercionException();

  // Each appends its text.
  virtual void Handle(std::bad_alloc const& error);
  virtual void Handle(OperationNotDefined const& error);
  // The converter's text and a full stop when there is room for it.
  virtual void Handle(CharacterSetResult const& error);
  virtual void Handle(SingularExpressionRequired const& error);
  virtual void Handle(BooleanExpressionRequired const& error);
  virtual void Handle(ItUsedWithoutWhose const& error);
  virtual void Handle(ParsingFailure const& error);
  virtual void Handle(WordTooLong const& error);
  virtual void Handle(PhraseTooLong const& error);
  virtual void Handle(StringConstantTooLong const& error);
  virtual void Handle(UnfinishedStringConstant const& error);
  virtual void Handle(StringEncodingError const& error);
  virtual void Handle(IntegerConstantTooLarge const& error);
  virtual void Handle(InvalidOperator const& error);
  virtual void Handle(UnexpectedCharacter const& error);
  virtual void Handle(IncompatibleTypes const& error);
  virtual void Handle(TupleIndexOutOfRange const& error);
  virtual void Handle(TupleIndexNotAnIntegerLiteral const& error);
  virtual void Handle(UnfinishedCommentError const& error);
  virtual void Handle(InspectorBlacklisted const& error);
  // The generic parsing text; the first forwards to the second, which rethrows the current
  // exception to tell an error of the system's own (prefix and its text) from anything else.
  virtual void HandleOtherParsingException(std::exception const& error);
  virtual void HandleOtherParsingException();
  virtual void Handle(InspectorInterruption const& error);
  virtual void Handle(ArgumentDoesNotExist const& error);
  virtual void Handle(ArgumentNotUnique const& error);
  virtual void Handle(ValueNotConverted const& error);
  virtual void Handle(NoInspectorContext const& error);
  virtual void Handle(UserDefinedInspectionError const& error);
  virtual void Handle(InspectorDefinedError const& error);
  virtual void Handle(CannotEvaluateNow const& error);
  // The bound one value may hold is named in the text.
  virtual void Handle(ValueTooLarge const& error);
  virtual void Handle(UnrepresentableBinaryString const& error);
  virtual void Handle(UnrepresentableBinaryStringU8 const& error);
  virtual void Handle(UnrepresentableBinaryStringU16 const& error);
  virtual void Handle(UnrepresentableBinaryStringEncoding const& error);
  // Not routed by HandleEvaluationException: thrown while evaluating, it gets the generic text.
  virtual void Handle(BinaryManipulationNotSupported const& error);
  virtual void Handle(TooManyDatasources const& error);
  // The conversion failure's text follows when the error carries one.
  virtual void Handle(NotValidHEX const& error);
  // The generic evaluation text, in the manner of the parsing one.
  virtual void HandleOtherEvaluationException(std::exception const& error);
  virtual void HandleOtherEvaluationException();
  virtual void Handle(ConversionHasWrongType const& error);
  // The generic coercion text, in the manner of the parsing one.
  virtual void HandleOtherCoercionException(std::exception const& error);
  virtual void HandleOtherCoercionException();

 protected:
  // Copies as many of the bytes as fit between the write position and the end.
  void Append(ConstData text);
  // The same without the zero bytes at the end of the text, for texts taken from exceptions.
  void AppendExceptionText(ConstData text);
  // The prefix and the error's own text for an error of the system's own, else the sentence.
  // Rethrows the current exception to tell them apart.
  void AppendGenericText(ConstData prefix, ConstData sentence);

 private:
  unsigned char* m_begin;
  unsigned char* m_end;
  unsigned char* m_position;
};
