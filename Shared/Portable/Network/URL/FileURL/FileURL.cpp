#include "Network/URL/FileURL/FileURL.h"

#include <algorithm>

#include "Core/Ascii/Ascii.h"
#include "Network/URL/URLEncoding.h"

namespace {

// The bytes a path keeps as they are. ";" is escaped too, since in a URL path it would open a
// segment's parameters and cut the file name short.
ByteSet const& PathBytes() {
  static ByteSet const set = [] {
    ByteSet s = URLEncoder::Unreserved();
    s.Add(ConstData(std::string_view("!$&'()*+,=:@/")));
    return s;
  }();
  return set;
}

AutoUString<UTF8> URLText(MacintoshPlatform::FileLocation const& location) {
  location.RequireNonEmpty();
  AutoUString<UTF8> text(UTF8(), UTF8Ref("file://").begin(), UTF8Ref("file://").end());
  text += URLEncodeBytes(ConstData(location.Path()), PathBytes()).Ref();
  return text;
}

}  // namespace

namespace MacintoshPlatform {

URL MakeFileURL(FileLocation const& location) {
  AutoUString<UTF8> text = URLText(location);
  // The root keeps its "/": without it the URL would name no path at all.
  bool const root = location.Path().size() == 1;
  if (!root && text.Ref().back() == '/') text.Body().SetEnd(text.end() - 1);
  return URL(ConstData(text.Ref()));
}

URL MakeDirectoryURL(FileLocation const& location) {
  AutoUString<UTF8> text = URLText(location);
  if (text.Ref().back() != '/') text += static_cast<unsigned char>('/');
  return URL(ConstData(text.Ref()));
}

::FileLocation ResolveFileURL(URLInfo const& info) {
  if (!info.HasScheme() ||
      !Ascii::EqualIgnoringCase(ConstData(info.Scheme()), ConstData(std::string_view("file")))) {
    throw CFURLCreateWithStringFailed();
  }
  if (info.HasAuthority()) {
    ConstData const authority = info.Authority().Bytes();
    if (!authority.empty() &&
        !Ascii::EqualIgnoringCase(authority, ConstData(std::string_view("localhost")))) {
      throw CFURLCreateWithStringFailed();
    }
  }
  if (!info.HasAbsolutePath()) throw CFURLCreateWithStringFailed();
  AutoUString<UTF8> const path = URLDecodeBytes(info.Path().Bytes());
  if (std::find(path.begin(), path.end(), static_cast<unsigned char>(0)) != path.end()) {
    throw CFURLCreateWithStringFailed();
  }
  return ::FileLocation(UStringRef<Binary8Bit>(path.begin(), path.end()));
}

}  // namespace MacintoshPlatform
