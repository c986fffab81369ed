#include "Universe/HTTP/ZnHttp/ZLNGatherHeaders.h"

#include "Universe/HTTP/ZnHttp/HTTPPlugIn.h"
#include "Universe/HTTP/ZnHttp/HttpRequest.h"

namespace {

UStringRef<UTF8> GatherFieldName(std::string_view text) { return UTF8Ref(text); }

}  // namespace

ZLNGatherHeaders::ZLNGatherHeaders(zn::HttpRequest const& request) : ZLNGatherHeaders(request.headers) {}

ZLNGatherHeaders::ZLNGatherHeaders(HTTPPlugInInterface& request) : ZLNGatherHeaders(request.Headers()) {}

ZLNGatherHeaders::ZLNGatherHeaders(HTTPHeaders const& fields)
    : clientSiteVersion(GetHeader(fields, GatherFieldName("x-zelnor-client-site-version"), GatherFieldName("x_zelnor_client_site_version"))),
      clientSiteManyVersion(GetHeader(fields, GatherFieldName("x-zelnor-client-site-many-version"),
                                      GatherFieldName("x_zelnor_client_site_many_version"))),
      childSiteVersion(GetHeader(fields, GatherFieldName("x-zelnor-child-site-version"), GatherFieldName("x_zelnor_child_site_version"))),
      clientValid(GetHeader(fields, GatherFieldName("x-zelnor-client-valid"), GatherFieldName("x_zelnor_client_valid"))),
      directory(GetHeader(fields, GatherFieldName("x-zelnor-directory"), GatherFieldName("x_zelnor_directory"))),
      userAgent(fields.ValueOrEmpty(HTTPHeaders::UserAgent)),
      lastServerDate(GetHeader(fields, GatherFieldName("x-zelnor-last-server-date"), GatherFieldName("x_zelnor_last_server_date"))) {}

AutoUString<UTF8> ZLNGatherHeaders::GetHeader(HTTPHeaders const& fields, UStringRef<UTF8> const& hyphenName,
                                              UStringRef<UTF8> const& underscoreName) {
  UStringRef<UTF8> const hyphen = fields.ValueOrEmpty(hyphenName);
  UStringRef<UTF8> const chosen = hyphen.empty() ? fields.ValueOrEmpty(underscoreName) : hyphen;
  return AutoUString<UTF8>(UTF8(), chosen.begin(), chosen.end());
}

AutoUString<UTF8> ZLNGatherHeaders::GetHeader(zn::HttpRequest const& request, UStringRef<UTF8> const& hyphenName,
                                              UStringRef<UTF8> const& underscoreName) {
  return GetHeader(request.headers, hyphenName, underscoreName);
}
