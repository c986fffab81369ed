#include "Network/HTTP/TransportStatus.h"

#include "Files/FileLocation.h"
#include "Network/URL/URLPath.h"
#include "Strings/UFormat.h"

namespace {

// Indexed by code; a code without text of its own falls back like a value outside the table.
char const* const kCodeTexts[] = {
#define ZLN_TRANSPORT_STATUS(code, text) text,
#include "Network/HTTP/TransportStatusCodes.def"
};
constexpr std::int32_t kCodeCount = std::int32_t(sizeof kCodeTexts / sizeof kCodeTexts[0]);

char const kUnknownCondition[] = "Unknown Error Condition";

}  // namespace

TransportStatus::TransportStatus(TransportStatusCode code, FileLocation const& location)
    : m_code(code), m_helperText(location.Path()) {}

TransportStatus::TransportStatus(TransportStatusCode code, std::uint32_t httpCode,
                                 UStringRef<UTF8> const& detail)
    : m_code(code), m_helperText(detail), m_hasHttpCode(httpCode != 0), m_httpCode(httpCode) {}

TransportStatus TransportStatus::CopyFailed(FileLocation const& source, FileLocation const& destination) {
  AutoUString<UTF8> detail =
      MakeUString(UFormat(UTF8Ref("Copying from {f1} to {f2}"), UTF8Ref("Copying from {f1} to {f2}"))
                      .With(source.Path())
                      .With(destination.Path()));
  return TransportStatus(TransportStatusCode::CopyFailed, detail.Ref());
}

TransportStatus TransportStatus::FileNotComplete(FileLocation const& location) {
  return TransportStatus(TransportStatusCode::FileNotComplete, location);
}

bool TransportStatus::Recoverable() const {
  switch (m_code) {
    case TransportStatusCode::Success:
    case TransportStatusCode::ObjectNotFound:
    case TransportStatusCode::ContentChecksumError:
    case TransportStatusCode::FileNotComplete:
      return true;
    default:
      return false;
  }
}

UStringRef<UTF8> TransportStatus::TransportStatusCodeAsText() const {
  if (m_hasHttpCode) {
    switch (m_httpCode) {
      case 304:
        return UTF8Ref("HTTP 304 Error (Cache prevents delivery of new data)");
      case 400:
        return UTF8Ref("HTTP 400 Error (Bad Request)");
      case 403:
        return UTF8Ref("HTTP 403 Error (Forbidden)");
      default:
        break;
    }
  }
  auto const code = static_cast<std::int32_t>(m_code);
  if (code < 0 || code >= kCodeCount || kCodeTexts[code] == nullptr) return UTF8Ref(kUnknownCondition);
  return UTF8Ref(kCodeTexts[code]);
}

AutoUString<UTF8> TransportStatus::GetText() const {
  UStringRef<UTF8> const code = TransportStatusCodeAsText();
  if (m_helperText.empty()) return AutoUString<UTF8>(UTF8(), code.begin(), code.end());
  return MakeUString(UFormat(UTF8Ref("{code}{_lf}{helper}"), UTF8Ref("{code}{_lf}{helper}"))
                         .With(code)
                         .With(m_helperText.Ref()));
}

void TransportStatus::SetTransformedUrl(URLPath const& url) {
  m_transformedUrl = CopiedUString<UTF8>(url.UText());
}
