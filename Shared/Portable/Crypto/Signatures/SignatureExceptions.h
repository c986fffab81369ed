#pragma once
// The failures of a signed message's verification, from the most general: no signer was both
// verified and authorised; none was verified at all; the message is not a signed message. A
// handler of the first catches all three. The first two carry, when there was one, the failure
// of the most recent signer as their cause, and their text names it:
// "NoAuthorizedSignature (PKCS7SignatureVerifyFailed)".

#include <memory>
#include <string>
#include <string_view>

#include "Core/CaughtException.h"
#include "Core/Exceptions/Exceptions.h"

class NoAuthorizedSignature : public DebuggableException {
 public:
  NoAuthorizedSignature();
  explicit NoAuthorizedSignature(AutoPtr<CaughtException> cause);

  char const* what() const noexcept override;
  UStringRef<UTF8> uwhat() const override;
  // The cause, or null. Copies of the exception share it.
  CaughtException const* Cause() const;

 private:
  struct Record {
    AutoPtr<CaughtException> cause;
    std::string text;
  };
  // Shared by copies, so that rethrowing a copy never loses the cause.
  std::shared_ptr<Record> m_record;
};

class NoVerifiedSignature : public NoAuthorizedSignature {
 public:
  using NoAuthorizedSignature::NoAuthorizedSignature;
};

class NotASignedMessage : public NoVerifiedSignature {
 public:
  using NoVerifiedSignature::NoVerifiedSignature;
};

// A signature whose structure is not in the form of the system's signed messages
// (SignedDataForm.h); it is refused before its signature is checked.
class MalformedSignedData : public DebuggableException {
 public:
  UStringRef<UTF8> uwhat() const override {
    return UTF8Ref("The signature's structure is not that of a signed message of this system.");
  }
};

// A signer used a digest algorithm that the allowed algorithms refuse for signatures. Its text,
// `Digest Algorithm "sha1" not allowed or invalid`, is what the cause of the signature set's
// failure reads; `what` gives the class name.
class NoAuthorizedDigestAlgorithm : public DebuggableException {
 public:
  explicit NoAuthorizedDigestAlgorithm(std::string_view algorithm);
  UStringRef<UTF8> uwhat() const override { return UTF8Ref(m_text.c_str()); }

 private:
  std::string m_text;
};
