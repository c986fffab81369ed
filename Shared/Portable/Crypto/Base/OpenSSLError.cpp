/*
 * Turns OpenSSL's error queue into exception texts, and verification codes into typed exceptions.
 * The text is built lazily: the first what() drains the queue and stores the string, which uwhat()
 * and later calls reuse. It therefore reflects the queue of the thread that asks, at the moment it
 * first asks.
 */
#include "Crypto/Base/OpenSSLError.h"

#include <openssl/err.h>

#include <cstdio>
#include <string_view>
#include <utility>

OpenSSLError::OpenSSLError(OpenSSLError const& other)
    : DebuggableException(other),
      m_narrow(other.m_narrow ? std::make_unique<std::string>(*other.m_narrow) : nullptr),
      m_utf8(UTF8(), other.m_utf8.begin(), other.m_utf8.end()) {}

OpenSSLError::~OpenSSLError() = default;

std::string reasonErrorString(unsigned long code) {
  if (char const* reason = ERR_reason_error_string(code)) return reason;
  char text[80];
  std::snprintf(text, sizeof text, "Error reason string is null, code = %lu.\n", code);
  return text;
}

char const* OpenSSLError::what() const noexcept {
  try {
    if (!m_narrow) {
      auto message = std::make_unique<std::string>();
      if (unsigned long code = ERR_get_error()) {
        *message = reasonErrorString(code);
        while ((code = ERR_get_error()) != 0) {
          message->append("; ");
          message->append(reasonErrorString(code));
        }
        message->append(" (").append(TypeName()).append(")");
      } else {
        *message = TypeName();
      }
      // Stored only when complete, so running out of memory on the way leaves no partial text
      // behind.
      m_narrow = std::move(message);
    }
    return m_narrow->c_str();
  } catch (...) {
    return TypeName();
  }
}

UStringRef<UTF8> OpenSSLError::uwhat() const {
  std::string_view const narrow = what();
  m_utf8 = UTF8FromLocal(UStringRef<Local8Bit>(narrow.data(), narrow.data() + narrow.size()));
  return m_utf8.Ref();
}

namespace {

// Code 10 throws X509VerifyError<10>; 24 is not in the list and ends in the generic error.
template <std::int32_t... Codes>
[[noreturn]] void ThrowOneOf(int code, std::integer_sequence<std::int32_t, Codes...>) {
  // Each code with a type of its own throws that type; the fold stops at the first match.
  ((code == Codes ? throw X509VerifyError<Codes>() : void()), ...);
  throw X509VerifyGenericError(code);
}

using TypedVerifyCodes =
    std::integer_sequence<std::int32_t, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                          21, 22, 23, 25, 26, 27, 28, 29, 30, 31, 32, 50, 79>;

}  // namespace

void ThrowX509VerifyError(int code) { ThrowOneOf(code, TypedVerifyCodes()); }

OpenSSLErrorQueueMark::OpenSSLErrorQueueMark() { ERR_set_mark(); }

OpenSSLErrorQueueMark::~OpenSSLErrorQueueMark() { ERR_pop_to_mark(); }
