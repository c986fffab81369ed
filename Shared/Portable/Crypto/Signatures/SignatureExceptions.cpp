#include "Crypto/Signatures/SignatureExceptions.h"

NoAuthorizedSignature::NoAuthorizedSignature() : m_record(std::make_shared<Record>()) {}

NoAuthorizedSignature::NoAuthorizedSignature(AutoPtr<CaughtException> cause)
    : m_record(std::make_shared<Record>()) {
  m_record->cause = std::move(cause);
}

UStringRef<UTF8> NoAuthorizedSignature::uwhat() const {
  // Built on first use: the most-derived type is known only once construction is over.
  if (m_record->text.empty()) {
    std::string text = TypeName();
    if (m_record->cause) {
      UStringRef<UTF8> const cause = m_record->cause->uwhat();
      text += " (";
      text.append(reinterpret_cast<char const*>(cause.begin()), cause.size());
      text += ")";
    }
    m_record->text = std::move(text);
  }
  return UTF8Ref(m_record->text.c_str());
}

// The local 8-bit encoding is UTF-8, so the text serves both.
char const* NoAuthorizedSignature::what() const noexcept {
  try {
    return reinterpret_cast<char const*>(uwhat().begin());
  } catch (...) {
    return TypeName();
  }
}

CaughtException const* NoAuthorizedSignature::Cause() const { return m_record->cause.get(); }

NoAuthorizedDigestAlgorithm::NoAuthorizedDigestAlgorithm(std::string_view algorithm)
    : m_text("Digest Algorithm \"" + std::string(algorithm) + "\" not allowed or invalid") {}
