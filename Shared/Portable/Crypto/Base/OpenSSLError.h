#pragma once
// The exceptions through which the OpenSSL layer reports failures: one small class per failing
// operation, derived from OpenSSLError, whose text is built from OpenSSL's error queue.

#include <cstdint>
#include <memory>
#include <string>

#include "Core/Exceptions/Exceptions.h"
#include "Core/StringFamily/UString.h"

class OpenSSLError : public DebuggableException {
 public:
  OpenSSLError() = default;
  OpenSSLError(OpenSSLError const& other);
  OpenSSLError& operator=(OpenSSLError const&) = delete;
  ~OpenSSLError() override;

  // The reasons queued on the calling thread's OpenSSL error queue, taken (and removed) on the
  // first call, followed by the type name: "reason; reason (12NewBIOFailed)". With no queued
  // error, just the type name. Later calls return the same text.
  char const* what() const noexcept override;
  // The same text in UTF-8; valid until the next call.
  UStringRef<UTF8> uwhat() const override;

 private:
  mutable std::unique_ptr<std::string> m_narrow;
  mutable AutoUString<UTF8> m_utf8;
};

// The reason text of an OpenSSL error code, or "Error reason string is null, code = N.\n".
std::string reasonErrorString(unsigned long code);

// Marks the calling thread's OpenSSL error queue and drops what was queued after the mark when
// it goes. For questions whose negative answers queue errors (a predicate, a value that does not
// decode and reads as absent): those are nobody's failure, and must not become the text of the
// next, unrelated one.
class OpenSSLErrorQueueMark {
 public:
  OpenSSLErrorQueueMark();
  ~OpenSSLErrorQueueMark();
  OpenSSLErrorQueueMark(OpenSSLErrorQueueMark const&) = delete;
  OpenSSLErrorQueueMark& operator=(OpenSSLErrorQueueMark const&) = delete;
};

class RAND_bytesFailed : public OpenSSLError {};

// A certificate verification result (OpenSSL's X509_STORE_CTX error code). The codes that
// callers tell apart have a type of their own, X509VerifyError<code>, derived from this one, so
// that a caller can catch a single result (an expired client certificate) or all of them.
class X509VerifyGenericError : public DebuggableException {
 public:
  explicit X509VerifyGenericError(std::int32_t code) : m_code(code) {}
  std::int32_t Code() const { return m_code; }

 private:
  std::int32_t m_code;
};

template <std::int32_t VerifyCode>
class X509VerifyError : public X509VerifyGenericError {
 public:
  X509VerifyError() : X509VerifyGenericError(VerifyCode) {}
};

// Throws the X509VerifyError of the code when the code has one, else X509VerifyGenericError.
[[noreturn]] void ThrowX509VerifyError(int code);
