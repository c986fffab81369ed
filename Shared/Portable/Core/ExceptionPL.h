#pragma once
// ExceptionPL: the base of the errors that carry a message. The message is UTF-8 (`uwhat`);
// `what` gives it in the local 8-bit encoding for code that only knows std::exception.

#include <string>

#include "Core/Exceptions/Exceptions.h"
#include "Core/StringFamily/UString.h"

class ExceptionPL : public DebuggableException {
 public:
  explicit ExceptionPL(UStringRef<UTF8> const& message);
  // The text is in the local 8-bit encoding; a null pointer gives an empty message.
  explicit ExceptionPL(char const* local8BitText);
  explicit ExceptionPL(std::string const& local8BitText);
  ExceptionPL(ExceptionPL const& other);
  ExceptionPL& operator=(ExceptionPL const& other);
  ~ExceptionPL() override;

  // Valid until the next call of `what` on this object: the text is cached in the object.
  char const* what() const noexcept override;
  // The message, or the run-time type name when the message is empty.
  UStringRef<UTF8> uwhat() const override;

 private:
  CopiedUString<UTF8> m_message;
  mutable std::string m_what;
};
