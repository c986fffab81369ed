#pragma once
// Carrying a failure from one thread to another: a handler keeps a type-erased copy of the
// exception it caught (CopyCurrentException), and the waiting side rethrows it later with its
// own type (ThrowACopy, ConsumeAndThrowACopy).
//
// An exception type crosses threads with its own type when it has a copy constructor and
// RegisterExceptionCopier<T>() was called once before it may need copying. Copiers are tried
// newest first, so a base class's copier must be registered before those of the classes
// derived from it; otherwise the derived exceptions are copied (sliced) as the base.
//
// What comes back for an exception without a registered copier of its type:
// - a standard exception (derived from std::exception): a CopiedStdException with its `what`
//   text as the message;
// - anything else (an int, a class outside the std::exception family): a CopiedUnknownException
//   with the message "An exception of a type that cannot be copied was caught". The failure is
//   never lost, only its type and data.

#include <exception>

#include "Core/AutoPtr.h"
#include "Core/ExceptionPL.h"

// The form in which a standard exception without a copier of its own travels between threads.
class CopiedStdException : public ExceptionPL {
 public:
  using ExceptionPL::ExceptionPL;
};

// The form of a caught exception that no copier accepts (see above).
class CopiedUnknownException : public ExceptionPL {
 public:
  CopiedUnknownException();
};

class CaughtException {
 public:
  virtual ~CaughtException() = default;
  // Throws a new exception of the copied type, built from the held copy.
  [[noreturn]] virtual void ThrowACopy() const = 0;
  virtual char const* what() const noexcept = 0;
  virtual UStringRef<UTF8> uwhat() const = 0;
};

template <typename T>
class CaughtExceptionOfType : public CaughtException {
 public:
  explicit CaughtExceptionOfType(T const& caught) : m_copy(caught) {}

  [[noreturn]] void ThrowACopy() const override { throw T(m_copy); }
  char const* what() const noexcept override { return m_copy.what(); }
  UStringRef<UTF8> uwhat() const override {
    if constexpr (requires(T const& e) { e.uwhat(); }) {
      return m_copy.uwhat();
    } else {
      // The local 8-bit encoding is UTF-8, so the text is viewed where it lies, without a copy.
      return UTF8Ref(m_copy.what());
    }
  }

 private:
  T m_copy;
};

// A standard exception is held, and thrown again, as a CopiedStdException.
template <>
class CaughtExceptionOfType<std::exception> : public CaughtExceptionOfType<CopiedStdException> {
 public:
  explicit CaughtExceptionOfType(std::exception const& caught)
      : CaughtExceptionOfType<CopiedStdException>(CopiedStdException(caught.what())) {}
};

// A copier: called while an exception is handled, it answers a copy when the exception is of
// its type, and lets the exception escape otherwise.
using ExceptionCopier = AutoPtr<CaughtException> (*)();

// The copier for T. Must be called while an exception is being handled.
template <typename T>
AutoPtr<CaughtException> CopyCurrentException() {
  try {
    throw;
  } catch (T const& caught) {
    return AutoPtr<CaughtException>(new CaughtExceptionOfType<T>(caught));
  }
}

// Appends a copier to the process-wide list unless it is there already.
void RegisterExceptionCopierFunction(ExceptionCopier copier);

// Registers the copier for std::exception first (so that it is always the last one tried),
// then the one for T. Only the first call for each T does anything.
template <typename T>
void RegisterExceptionCopier() {
  static bool const registered = (RegisterExceptionCopierFunction(&CopyCurrentException<std::exception>),
                                  RegisterExceptionCopierFunction(&CopyCurrentException<T>), true);
  (void)registered;
}

// A copy of the exception being handled, made by the newest registered copier that accepts it
// (see above for exceptions that none accepts). Must be called while an exception is being
// handled. A failure while copying (such as an allocation failure) propagates.
AutoPtr<CaughtException> CopyCurrentException();

// Throws the held copy, which is destroyed as the stack unwinds; returns when null.
void ConsumeAndThrowACopy(AutoPtr<CaughtException> copy);
