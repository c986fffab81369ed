#pragma once
// ZLNGatherHeaders: the fields of a peer's gather request (the site version it has and who it
// is), read once per request for the gather handler. Each field is read under its hyphenated
// name and, when that is absent or empty, under its underscore form.

#include "Core/StringFamily/UString.h"
#include "Universe/HTTP/ZnHttp/HTTPHeaders.h"

class HTTPPlugInInterface;

namespace zn {
class HttpRequest;
}

class ZLNGatherHeaders {
 public:
  explicit ZLNGatherHeaders(zn::HttpRequest const& request);
  explicit ZLNGatherHeaders(HTTPHeaders const& fields);
  // The fields of a plug-in's request.
  explicit ZLNGatherHeaders(HTTPPlugInInterface& request);

  // The first value under the hyphen name when it is not empty, else the first value under the
  // underscore name, else the empty text.
  static AutoUString<UTF8> GetHeader(HTTPHeaders const& fields, UStringRef<UTF8> const& hyphenName,
                                     UStringRef<UTF8> const& underscoreName);
  static AutoUString<UTF8> GetHeader(zn::HttpRequest const& request, UStringRef<UTF8> const& hyphenName,
                                     UStringRef<UTF8> const& underscoreName);

  CopiedUString<UTF8> clientSiteVersion;
  CopiedUString<UTF8> clientSiteManyVersion;
  CopiedUString<UTF8> childSiteVersion;
  CopiedUString<UTF8> clientValid;
  CopiedUString<UTF8> directory;
  CopiedUString<UTF8> userAgent;
  CopiedUString<UTF8> lastServerDate;
};
