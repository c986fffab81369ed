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
  }
  // The types are unrelated, so the order of the handlers does not matter.
#define ZLN_HTTP_ERROR(type) \
  catch (type const&) {      \
    return OwnedText(#type); \
  }
#define ZLN_HTTP_ERROR_WITH_DATA(type) ZLN_HTTP_ERROR(type)
#include "Network/HTTP/HttpErrors.def"
}

}  // namespace HttpErrorMessage

void RegisterHttpErrorCopiers() {
#define ZLN_HTTP_ERROR(type) RegisterExceptionCopier<type>();
#define ZLN_HTTP_ERROR_WITH_DATA(type) ZLN_HTTP_ERROR(type)
#define ZLN_HTTP_ERROR_UNNAMED(type) ZLN_HTTP_ERROR(type)
#include "Network/HTTP/HttpErrors.def"
  RegisterExceptionCopier<Http_err_SSL>();
}

namespace {
[[maybe_unused]] bool const g_httpErrorCopiersRegistered = (RegisterHttpErrorCopiers(), true);
}  // namespace
