#pragma once
// The failures of the handler-driven GET, one type per cause. All but Http_err_CHUNKED_TRANSFER
// can be copied across threads (RegisterHttpErrorCopiers), so that a failure on a download
// thread is thrown again with its own type on the thread that waits for it.

#include <cstdint>
#include <string>

#include "Core/Exceptions/Exceptions.h"
#include "Core/StringFamily/OwnedUString.h"

// The failures without data, listed in HttpErrors.def.
#define ZLN_HTTP_ERROR(type) \
  class type : public DebuggableException {};
#define ZLN_HTTP_ERROR_UNNAMED(type) ZLN_HTTP_ERROR(type)
#include "Network/HTTP/HttpErrors.def"

// A socket library failure with its error number.
class Http_err_SOCKET_WSOCK : public DebuggableException {
 public:
  explicit Http_err_SOCKET_WSOCK(std::int32_t code) : m_code(code) {}
  std::int32_t Code() const { return m_code; }

 private:
  std::int32_t m_code;
};
// A chunked body where none is accepted.
class Http_err_CHUNKED_TRANSFER : public DebuggableException {};

// A failed TLS step, with the OpenSSL error that caused it.
class Http_err_SSL : public DebuggableException {
 public:
  // Peeks at the head of the calling thread's OpenSSL error queue. With an error there, it is
  // taken off the queue and the message becomes "{message}: {details}" with OpenSSL's text of
  // it; with none, the message is the text alone and the queue is left as it is.
  explicit Http_err_SSL(UStringRef<UTF8> const& message);
  // Keeps the given code and always appends OpenSSL's text of the error taken off the head of
  // the queue (OpenSSL's text for error 0 when the queue is empty).
  Http_err_SSL(long code, UStringRef<UTF8> const& message);
  Http_err_SSL(Http_err_SSL const& other) = default;
  Http_err_SSL& operator=(Http_err_SSL const& other) = default;
  ~Http_err_SSL() override = default;

  long Code() const { return m_code; }
  UStringRef<UTF8> uwhat() const override { return m_message.Ref(); }
  // The message as a narrow string, kept until the next call; the type name when the copy fails.
  char const* what() const noexcept override;

 private:
  long m_code = 0;
  CopiedUString<UTF8> m_message;
  mutable std::string m_narrow;
};

namespace HttpErrorMessage {
// Called while an exception is handled: the name of its type for the types above (which is the
// key of its message), the exception's what() for Http_err_SSL. Any other exception,
// Http_err_SOCKET_TIMEOUT and Http_err_CHUNKED_TRANSFER included, is thrown on unchanged.
AutoUString<UTF8> GetErrorMessage();
}  // namespace HttpErrorMessage

// Registers the copiers of every type above but Http_err_CHUNKED_TRANSFER. Only the first call
// does anything. It also runs at start-up in every program that links this file's functions; a
// program that only throws these types calls it itself.
void RegisterHttpErrorCopiers();
