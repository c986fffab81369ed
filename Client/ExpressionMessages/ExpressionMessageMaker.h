#pragma once
// ExpressionMessageMaker: the one-line English text shown or reported in place of a value when a
// relevance expression fails. The engine's errors carry no user text; this class turns the
// exception being handled into one. It writes into storage the caller owns (the agent gives 256
// bytes), never allocates, and never lets an exception out of its entry points: a text that does
// not fit is cut at the end of the storage, and no terminating zero is written.
//
// Every text is one virtual operation, so that a subclass can replace any single text.
//
// Use: build a maker over the storage; evaluate in a try block; in the handler call the entry
// point of the step that failed; read Message().

#include <exception>

#include "Core/Bytes.h"

class BinaryManipulationNotSupported;
class NotValidHEX;
class UnrepresentableBinaryString;
class UnrepresentableBinaryStringEncoding;
class UnrepresentableBinaryStringU16;
class UnrepresentableBinaryStringU8;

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

  // Call only from inside a handler of the exception that evaluation threw (it is rethrown to be
  // inspected): resets, then writes the text for that exception. The more specific byte-string
  // kinds are matched before their base.
  virtual void HandleEvaluationException();

  // Each appends its text.
  virtual void Handle(UnrepresentableBinaryString const& error);
  virtual void Handle(UnrepresentableBinaryStringU8 const& error);
  virtual void Handle(UnrepresentableBinaryStringU16 const& error);
  virtual void Handle(UnrepresentableBinaryStringEncoding const& error);
  // Not routed by HandleEvaluationException: thrown while evaluating, it gets the generic text.
  virtual void Handle(BinaryManipulationNotSupported const& error);
  // The conversion failure's text follows when the error carries one.
  virtual void Handle(NotValidHEX const& error);
  // The generic evaluation text; the first forwards to the second, which rethrows the current
  // exception to tell an error of the system's own (prefix and its text) from anything else.
  virtual void HandleOtherEvaluationException(std::exception const& error);
  virtual void HandleOtherEvaluationException();

 protected:
  // Copies as many of the bytes as fit between the write position and the end.
  void Append(ConstData text);
  // The same without the zero bytes at the end of the text, for texts taken from exceptions.
  void AppendExceptionText(ConstData text);

 private:
  unsigned char* m_begin;
  unsigned char* m_end;
  unsigned char* m_position;
};
