#include "Network/HTTP/HttpErrors.h"

#include <openssl/err.h>

#include <cstring>
#include <new>

#include "Core/CaughtException.h"
#include "Strings/UFormat.h"

namespace {

AutoUString<UTF8> OwnedText(char const* text) {
  auto const* p = reinterpret_cast<unsigned char const*>(text);
  return AutoUString<UTF8>(UTF8(), p, p + std::strlen(text));
}

AutoUString<UTF8> WithDetails(UStringRef<UTF8> const& message, unsigned long error) {
  char details[256];
  ERR_error_string_n(error, details, sizeof details);
  return MakeUString(UFormat(UTF8Ref("{message}: {details}"), UTF8Ref("{message}: {details}"))
                         .With(message)
                         .With(std::string_view(details)));
}

}  // namespace

Http_err_SSL::Http_err_SSL(UStringRef<UTF8> const& message) : m_code(long(ERR_peek_error())) {
  if (m_code != 0) {
    m_message = WithDetails(message, ERR_get_error());
  } else {
    m_message = CopiedUString<UTF8>(message);
  }
}

Http_err_SSL::Http_err_SSL(long code, UStringRef<UTF8> const& message)
    : m_code(code), m_message(WithDetails(message, ERR_get_error())) {}

char const* Http_err_SSL::what() const noexcept {
  try {
    m_narrow.assign(reinterpret_cast<char const*>(m_message.begin()), m_message.SizeInBytes());
    return m_narrow.c_str();
  } catch (...) {
    return TypeName();
  }
}

namespace HttpErrorMessage {

AutoUString<UTF8> GetErrorMessage() {
  try {
    throw;
  } catch (Http_err_SSL const& caught) {
    return OwnedText(caught.what());
  } catch (Http_err_SOCKET_START const&) {
    return OwnedText("Http_err_SOCKET_START");
  } catch (Http_err_SOCKET_CREATE const&) {
    return OwnedText("Http_err_SOCKET_CREATE");
  } catch (Http_err_SOCKET_CONNECT const&) {
    return OwnedText("Http_err_SOCKET_CONNECT");
  } catch (Http_err_SOCKET_SEND const&) {
    return OwnedText("Http_err_SOCKET_SEND");
  } catch (Http_err_SOCKET_RECEIVE const&) {
    return OwnedText("Http_err_SOCKET_RECEIVE");
  } catch (Http_err_SHORT_RESPONSE const&) {
    return OwnedText("Http_err_SHORT_RESPONSE");
  } catch (Http_err_SOCKET_WSOCK const&) {
    return OwnedText("Http_err_SOCKET_WSOCK");
  } catch (Http_err_AuthenticationFailed const&) {
    return OwnedText("Http_err_AuthenticationFailed");
  } catch (Http_err_PROTOCOL const&) {
    return OwnedText("Http_err_PROTOCOL");
  } catch (Http_err_MEMORY const&) {
    return OwnedText("Http_err_MEMORY");
  } catch (Http_err_BAD_SERVERNAME const&) {
    return OwnedText("Http_err_BAD_SERVERNAME");
  } catch (Http_err_BAD_URL const&) {
    return OwnedText("Http_err_BAD_URL");
  } catch (Http_err_PROXY_CONNECT const&) {
    return OwnedText("Http_err_PROXY_CONNECT");
  } catch (Http_err_URL_REDIRECTION const&) {
    return OwnedText("Http_err_URL_REDIRECTION");
  }
}

}  // namespace HttpErrorMessage

void RegisterHttpErrorCopiers() {
  RegisterExceptionCopier<Http_err_SOCKET_START>();
  RegisterExceptionCopier<Http_err_SOCKET_CREATE>();
  RegisterExceptionCopier<Http_err_SOCKET_CONNECT>();
  RegisterExceptionCopier<Http_err_SOCKET_SEND>();
  RegisterExceptionCopier<Http_err_SOCKET_RECEIVE>();
  RegisterExceptionCopier<Http_err_SHORT_RESPONSE>();
  RegisterExceptionCopier<Http_err_SOCKET_WSOCK>();
  RegisterExceptionCopier<Http_err_AuthenticationFailed>();
  RegisterExceptionCopier<Http_err_PROTOCOL>();
  RegisterExceptionCopier<Http_err_MEMORY>();
  RegisterExceptionCopier<Http_err_BAD_SERVERNAME>();
  RegisterExceptionCopier<Http_err_BAD_URL>();
  RegisterExceptionCopier<Http_err_PROXY_CONNECT>();
  RegisterExceptionCopier<Http_err_URL_REDIRECTION>();
  RegisterExceptionCopier<Http_err_SOCKET_TIMEOUT>();
  RegisterExceptionCopier<Http_err_SSL>();
}

namespace {
[[maybe_unused]] bool const g_httpErrorCopiersRegistered = (RegisterHttpErrorCopiers(), true);
}  // namespace
