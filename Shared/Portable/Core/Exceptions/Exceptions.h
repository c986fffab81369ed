#pragma once
// The base classes of the system's error types. Every failure is an exception; most error
// types derive from DebuggableException and add nothing, so their text is their class's
// run-time type name as it is written in C++ (for example "ConstDataTooSmall").
// ExceptionPL, the base of errors that carry a message, is in Core/ExceptionPL.h.
// Everything here is inline, so that the small services the core takes from later subsystems
// (secure random numbers) can throw these errors without linking the core; the names come from
// the small ZLNTypeNames target below both.

#include <exception>
#include <typeinfo>

#include "Core/StringFamily/UStringRef.h"
#include "Core/TypeNames/ReadableTypeName.h"

namespace MacintoshPlatform {
// Where a platform keeps debugging information about a failure; this platform keeps none.
class ExceptionDebuggingInfo {};
}  // namespace MacintoshPlatform

class DebuggableException : public std::exception, public MacintoshPlatform::ExceptionDebuggingInfo {
 public:
  DebuggableException() = default;
  DebuggableException(DebuggableException const&) = default;
  DebuggableException& operator=(DebuggableException const&) = default;
  ~DebuggableException() override = default;

  // The readable run-time type name of the most-derived class.
  char const* what() const noexcept override { return TypeName(); }

  virtual UStringRef<UTF8> uwhat() const { return UTF8Ref(TypeName()); }

 protected:
  // The readable run-time type name of the most-derived class, or an empty text.
  char const* TypeName() const noexcept { return ReadableTypeName(typeid(*this)); }
};

// Raised by readers when bytes do not have the form they expect.
class FormatError : public DebuggableException {};

// Marks exceptions that belong to ordinary operation (a stop request, an abort).
class NonDumpableException {
 public:
  virtual ~NonDumpableException() = default;
};

class NonDumpableDebuggableException : public DebuggableException, public NonDumpableException {};

// The platform's hook for debug messages; it does nothing on this platform. The format is
// printf-style: never pass outside text as the format.
inline void TraceDebugMessage(char const* format, ...) __attribute__((format(printf, 1, 2)));
inline void TraceDebugMessage(char const*, ...) {}
