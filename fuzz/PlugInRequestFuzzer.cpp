// A request head as a blocking plug-in reads it: the fields of the request view (the forwarded
// address, the referer rule, the gather fields, the body length), the plug-in path it matches
// and the url and file values of its query. Whatever comes, the forwarded address is a valid
// one, a matched path is one of the plug-in's and begins the request path, and a file name made
// a location below a site folder stays below it with no "." or ".." component.

#include <string>
#include <string_view>

#include "Core/Ascii/Ascii.h"
#include "Core/Ascii/AsciiNumerals.h"
#include "Files/FileLocation.h"
#include "Universe/HTTP/ZnHttp/CGIUtility.h"
#include "Universe/HTTP/ZnHttp/HTTPPlugIn.h"
#include "Universe/HTTP/ZnHttp/HttpRequest.h"
#include "Universe/HTTP/ZnHttp/ZLNGatherHeaders.h"
#include "fuzz/FuzzInput.h"
#include "tests/Shared/Portable/Universe/HTTP/ZnHttp/PlugInRequestView.h"

namespace {

// The plug-in paths without a settings store: the thread limit is never read here.
class Paths : public HTTPPlugIn {
 public:
  Paths() {
    AddPath(UTF8Ref("site"));
    AddPath(UTF8Ref("site/file"));
    AddPath(UTF8Ref("api"));
  }
  void Run(std::unique_ptr<HTTPPlugInInterface>) override {}
};

std::string Text(UStringRef<UTF8> const& text) { return std::string(AsStringView(text)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(unsigned char const* data, std::size_t size) {
  zn::HttpRequest request;
  boost::system::error_code ec;
  zn::HttpRequestParse(ConstData(data, data + size), request, ec);
  if (ec || !request.parsedTarget.HasPath()) return 0;

  zln_test::PlugInRequestView view(request, IPAddressUnified::IPv4(192, 0, 2, 1));
  fuzz::Check(view.GetForwardedOrClientIPAddress().IsValid(), "the forwarded address is not valid");
  bool const referer = IsRefererValid(view);
  if (!request.headers.contains(UTF8Ref("Referer")) && !request.headers.contains(UTF8Ref("Origin")))
    fuzz::Check(referer, "a request without referer and origin is refused");
  ZLNGatherHeaders const fields(view);
  std::uint32_t version = 0;
  (void)TryReadAsciiDecimalNumeral(ConstData(AsStringView(fields.clientSiteVersion.Ref())), version);
  unsigned long long length = 0;
  (void)TryReadAsciiDecimalNumeral(ConstData(AsStringView(request.headers.ValueOrEmpty(UTF8Ref("Content-Length")))),
                                   length);

  static Paths const paths;
  std::string const matched = paths.PathMatchingTarget(request.parsedTarget.Path());
  if (!matched.empty()) {
    std::string path = Text(request.parsedTarget.Path().UText());
    if (!path.empty() && path.front() == '/') path.erase(0, 1);
    fuzz::Check(matched == "site" || matched == "site/file" || matched == "api", "a path that is no plug-in's");
    fuzz::Check(path.size() >= matched.size() &&
                    Ascii::EqualIgnoringCase(ConstData(std::string_view(path).substr(0, matched.size())),
                                             ConstData(std::string_view(matched))),
                "a matched path does not begin the request path");
  }

  static std::string const kFolder = "/var/sites/site";
  FileLocation made;
  try {
    (void)CGIUtility::LastQueryValue(request.parsedTarget, "url");
    std::string const file = CGIUtility::LastQueryValue(request.parsedTarget, "file");
    made = MakeSafeSubLocation(FileLocation(UTF8Ref(kFolder)), UTF8Ref(file));
  } catch (std::exception const&) {
    // An escape that does not decode, or a name that is no UTF-8: the request is answered 400.
    return 0;
  }
  std::string const location = Text(made.Path());
  fuzz::Check(location.compare(0, kFolder.size(), kFolder) == 0 &&
                  (location.size() == kFolder.size() || location[kFolder.size()] == '/'),
              "a file name leads out of the site folder");
  std::string_view rest = std::string_view(location).substr(kFolder.size());
  while (!rest.empty()) {
    rest.remove_prefix(1);
    std::string_view const part = rest.substr(0, rest.find('/'));
    fuzz::Check(part != "." && part != "..", "a \".\" or \"..\" component stays");
    rest.remove_prefix(part.size());
  }
  return 0;
}
