#include "Strings/PercentCoding/PercentCoding.h"

#include "Core/Ascii/Ascii.h"
#include "Network/URL/URLBuilder.h"
#include "Network/URL/URLInfo.h"
#include "Network/URL/URLPath.h"
#include "Strings/Transcoder.h"

namespace {

template <typename E>
AutoUString<E> Tagged(AutoUString<UTF8> const& text, E const& encoding) {
  return AutoUString<E>(encoding, text.begin(), text.end());
}

}  // namespace

std::uint64_t PercentEncodedLength(unsigned char const* begin, unsigned char const* end, ByteSet const& set) {
  return URLEncoder::EncodedLength(ConstData(begin, end), set);
}

std::uint64_t PercentDecodedLength(unsigned char const* begin, unsigned char const* end) {
  ByteSet const& hex = Ascii::HexDigits();
  std::uint64_t length = 0;
  unsigned char const* p = begin;
  while (end - p > 2) {
    p += (*p == '%' && hex.Contains(p[1]) && hex.Contains(p[2])) ? 3 : 1;
    ++length;
  }
  return length + std::uint64_t(end > p ? end - p : 0);
}

std::string PercentEncode(ConstData bytes, ByteSet const& set) {
  return std::string(AsStringView(URLEncodeBytes(bytes, set).Ref()));
}

std::string PercentDecode(ConstData bytes) { return std::string(AsStringView(URLDecodeBytes(bytes).Ref())); }

AutoUString<IANANamedTextEncoding> PercentEncodeNamed(UStringRef<IANANamedTextEncoding> const& text,
                                                      ByteSet const& set) {
  return Tagged(URLEncodeBytes(ConstData(text.begin(), text.end()), set), text.Encoding());
}

AutoUString<IANANamedTextEncoding> PercentDecodeNamed(UStringRef<IANANamedTextEncoding> const& text) {
  return Tagged(URLDecodeBytes(ConstData(text.begin(), text.end())), text.Encoding());
}

AutoUString<UTF8> PercentEncodeUTF8(UStringRef<UTF8> const& text, ByteSet const& set) {
  return URLEncodeBytes(ConstData(text), set);
}

AutoUString<UTF8> PercentDecodeUTF8(UStringRef<UTF8> const& text) { return URLDecodeBytes(ConstData(text)); }

AutoUString<UTF8> PercentEncodeToUTF8WithEncoding(UStringRef<UTF8> const& text,
                                                  IANANamedTextEncoding const& target, ByteSet const& set,
                                                  CharacterSet::InvalidCharacterAction action) {
  if (text.empty()) return AutoUString<UTF8>();
  AutoUString<IANANamedTextEncoding> const converted =
      Transcoder<IANANamedTextEncoding, UTF8>(target)(text, action);
  return URLEncodeBytes(ConstData(converted.begin(), converted.end()), set);
}

AutoUString<UTF8> PercentDecodeToUTF8WithEncoding(UStringRef<UTF8> const& escaped,
                                                  IANANamedTextEncoding const& source,
                                                  CharacterSet::InvalidCharacterAction action) {
  if (escaped.empty()) return AutoUString<UTF8>();
  AutoUString<UTF8> const decoded = URLDecodeBytes(ConstData(escaped));
  UStringRef<IANANamedTextEncoding> const tagged(decoded.begin(), decoded.end(), source);
  return Transcoder<UTF8, IANANamedTextEncoding>()(tagged, action);
}

AutoUString<IANANamedTextEncoding> PercentEncodedUTF8ToEncoding(UStringRef<UTF8> const& escaped,
                                                                IANANamedTextEncoding const& target,
                                                                CharacterSet::InvalidCharacterAction action) {
  AutoUString<IANANamedTextEncoding> result(target, 0, 0);
  Transcoder<IANANamedTextEncoding, UTF8> const toTarget(target);
  unsigned char const* p = escaped.begin();
  unsigned char const* const end = escaped.end();
  while (p < end) {
    unsigned char const* runEnd = p;
    if (*p == '%') {
      // Groups of three that each begin with "%"; a shorter last group ends the run.
      while (runEnd < end && *runEnd == '%') runEnd += end - runEnd >= 3 ? 3 : end - runEnd;
      AutoUString<UTF8> const decoded = URLDecodeBytes(ConstData(p, runEnd));
      AutoUString<IANANamedTextEncoding> const converted =
          toTarget(decoded.Ref(), CharacterSet::SubstituteInvalidCharacters);
      AutoUString<UTF8> const reescaped =
          URLEncodeBytes(ConstData(converted.begin(), converted.end()), ByteSet());
      result += UStringRef<IANANamedTextEncoding>(reescaped.begin(), reescaped.end());
    } else {
      while (runEnd < end && *runEnd != '%') ++runEnd;
      AutoUString<IANANamedTextEncoding> const converted = toTarget(UStringRef<UTF8>(p, runEnd), action);
      result += UStringRef<IANANamedTextEncoding>(converted.begin(), converted.end());
    }
    p = runEnd;
  }
  return result;
}

namespace {

// Rebuilds the URL's path segment by segment from each segment's decoded text. An absolute
// path stays absolute, also without an authority, where the builder would not restore its "/".
template <typename Reencode>
AutoUString<UTF8> ReencodePath(URL const& url, Reencode const& reencode) {
  URLInfo const info(url);
  if (!info.HasPath()) return AutoUString<UTF8>(UTF8(), url.UText().begin(), url.UText().end());
  URLPath const path = info.Path();
  URLBuilder builder(info);
  builder.RemovePath();
  URLPathBuilder segments = builder.Path();
  if (path.IsAbsolute()) segments.Absolute();
  for (URLPathLoop loop(path, URLPathLoop::AtStart()); !loop.IsAtEnd(); ++loop) {
    AutoUString<UTF8> const decoded = URLDecodeBytes(loop->Segment());
    segments.Add(reencode(decoded.Ref()).Ref());
  }
  URL const rebuilt = segments.End().Finish();
  return AutoUString<UTF8>(UTF8(), rebuilt.UText().begin(), rebuilt.UText().end());
}

}  // namespace

AutoUString<UTF8> PercentEncodeURL(URL const& url) {
  return ReencodePath(url, [](UStringRef<UTF8> const& segment) {
    return PercentEncodeUTF8(segment, URLEncoder::Unreserved());
  });
}

AutoUString<UTF8> PercentEncodeURLWithEncoding(URL const& url, IANANamedTextEncoding const& encoding) {
  return ReencodePath(url, [&encoding](UStringRef<UTF8> const& segment) {
    AutoUString<UTF8> const twice = PercentDecodeUTF8(segment);
    return PercentEncodeToUTF8WithEncoding(twice.Ref(), encoding, URLEncoder::Unreserved(),
                                           CharacterSet::StopOnInvalidCharacter);
  });
}
