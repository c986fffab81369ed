#pragma once
// The value every transfer hands back to its caller: one of a fixed table of status codes, the
// HTTP status when one was recorded, a free detail text and the URL a download was finally
// fetched from. The fixed English texts go into the messages callers write when a gather, a
// registration, a report post or a download fails, so they must not change.

#include <cstdint>

#include "Core/StringFamily/OwnedUString.h"
#include "Core/StringFamily/UStringRef.h"

class FileLocation;
class URLPath;

class TransportStatus {
 public:
  // Scoped, because several codes share their names with the factories below.
  enum class TransportStatusCode : std::int32_t {
#define ZLN_TRANSPORT_STATUS(code, text) code,
#include "Network/HTTP/TransportStatusCodes.def"
  };

  TransportStatus() = default;
  explicit TransportStatus(TransportStatusCode code) : m_code(code) {}
  // The detail is the location's path text.
  TransportStatus(TransportStatusCode code, FileLocation const& location);
  TransportStatus(TransportStatusCode code, UStringRef<UTF8> const& detail)
      : m_code(code), m_helperText(detail) {}
  // An HTTP code of 0 records none.
  TransportStatus(TransportStatusCode code, std::uint32_t httpCode, UStringRef<UTF8> const& detail);

  static TransportStatus Success() { return TransportStatus(TransportStatusCode::Success); }
  static TransportStatus UserCanceled() { return TransportStatus(TransportStatusCode::UserCanceled); }
  static TransportStatus ObjectNotComplete(UStringRef<UTF8> const& detail) {
    return TransportStatus(TransportStatusCode::ObjectNotComplete, detail);
  }
  // "Copying from {f1} to {f2}".
  static TransportStatus CopyFailed(FileLocation const& source, FileLocation const& destination);
  static TransportStatus CreateSiteFailed(UStringRef<UTF8> const& detail) {
    return TransportStatus(TransportStatusCode::CreateSiteFailed, detail);
  }
  static TransportStatus ObjectNotFound(UStringRef<UTF8> const& detail) {
    return TransportStatus(TransportStatusCode::ObjectNotFound, detail);
  }
  static TransportStatus OldFileList(UStringRef<UTF8> const& detail) {
    return TransportStatus(TransportStatusCode::OldFileList, detail);
  }
  static TransportStatus FileNotComplete(FileLocation const& location);

  // The HTTP code plays no part: a status of code 0 is success whatever it carries.
  bool GetSuccess() const { return m_code == TransportStatusCode::Success; }
  bool GetUserCanceled() const { return m_code == TransportStatusCode::UserCanceled; }
  // Whether gathering may go on file by file after this result for a whole archive.
  bool Recoverable() const;

  // The fixed text of the code; the texts of HTTP 304, 400 and 403 take precedence.
  UStringRef<UTF8> TransportStatusCodeAsText() const;
  UStringRef<UTF8> TransportStatusHelperText() const { return m_helperText.Ref(); }
  // The code's text, or when there is a detail, the code's text, a line feed and the detail.
  AutoUString<UTF8> GetText() const;

  void SetTransformedUrl(URLPath const& url);

  TransportStatusCode m_code = TransportStatusCode::UndefinedError;
  CopiedUString<UTF8> m_helperText;
  CopiedUString<UTF8> m_transformedUrl;
  bool m_hasHttpCode = false;
  std::uint32_t m_httpCode = 0;
};
