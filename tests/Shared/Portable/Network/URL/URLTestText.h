#pragma once
// What the URL suites share: views of literal text and the text of results.

#include <string>
#include <string_view>

#include "Core/StringFamily/UString.h"
#include "Network/URL/URL.h"
#include "Network/URL/URLEncoding.h"

namespace url_test {

inline UStringRef<UTF8> U(std::string_view text) { return UTF8Ref(text); }
inline URL Url(std::string_view text) { return URL(UTF8Ref(text)); }
inline std::string Str(UStringRef<UTF8> const& text) { return std::string(AsStringView(text)); }
inline std::string Str(URL const& url) { return Str(url.UText()); }
inline std::string Str(URLEncodedData const& data) { return Str(data.UText()); }
inline URLEncodedData Encoded(std::string_view text) { return URLEncodedData(ConstData(text)); }

}  // namespace url_test
