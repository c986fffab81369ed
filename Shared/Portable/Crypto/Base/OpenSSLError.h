#pragma once
// The exceptions through which the OpenSSL layer reports failures: one small class per failing
// operation, derived from OpenSSLError, whose text is built from OpenSSL's error queue.

#include <memory>
#include <string>

#include "Core/Exceptions.h"
#include "Strings/Family/UString.h"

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

class RAND_bytesFailed : public OpenSSLError {};
