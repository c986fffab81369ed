#include "Network/URL/URLBuilder.h"

#include <algorithm>

#include "Core/Ascii/AsciiNumerals.h"

namespace {

using Text = CopiedUString<UTF8>;

UStringRef<UTF8> Literal(std::string_view text) { return UTF8Ref(text); }

bool HasByte(UStringRef<UTF8> const& text, unsigned char c) {
  return std::find(text.begin(), text.end(), c) != text.end();
}

}  // namespace

URLBuilder::URLBuilder(URL const& url) { Init(URLInfo(url)); }

URLBuilder::URLBuilder(URLInfo const& info) { Init(info); }

URLBuilder& URLBuilder::Init(URLInfo const& info) {
  if (info.HasScheme()) Scheme(info.Scheme());
  if (info.IsOpaque()) {
    OpaquePart(info.SchemeSpecificPart());
  } else {
    if (info.HasUserInfo()) UserInfo(info.UserInfo());
    if (info.HasAuthority()) Host(info.UHost());
    if (info.HasPort()) Port(info.Port());
    if (info.HasPath()) Path(info.Path());
    if (info.HasQuery()) Query(info.Query());
  }
  if (info.HasFragment()) Fragment(info.Fragment());
  return *this;
}

URLBuilder& URLBuilder::Scheme(UStringRef<UTF8> const& scheme) {
  m_scheme = Text(scheme);
  return *this;
}

URLBuilder& URLBuilder::Scheme(char const* scheme) { return Scheme(Literal(scheme)); }

URLBuilder& URLBuilder::OpaquePart(URLEncodedData const& encoded) {
  m_opaquePart = Text(encoded.UText());
  return *this;
}

URLBuilder& URLBuilder::UserInfo(URLEncodedData const& encoded) {
  m_userInfo = Text(encoded.UText());
  return *this;
}

URLBuilder& URLBuilder::UserInfo(UStringRef<UTF8> const& text) {
  m_userInfo = Text(URLEncodeBytes(ConstData(text), URLEncoder::UserInfo()));
  return *this;
}

URLBuilder& URLBuilder::Host(UStringRef<UTF8> const& host) {
  if (HasByte(host, ':') && !(!host.empty() && host.front() == '[')) {
    Text bracketed(Literal("["));
    bracketed += host;
    bracketed += static_cast<unsigned char>(']');
    m_host = bracketed;
  } else {
    m_host = Text(host);
  }
  return *this;
}

URLBuilder& URLBuilder::Port(std::uint32_t port) {
  m_port = port;
  return *this;
}

URLBuilder& URLBuilder::Path(UStringRef<UTF8> const& encoded) {
  m_path = Text(encoded);
  return *this;
}

URLBuilder& URLBuilder::Path(char const* encoded) { return Path(Literal(encoded)); }

URLBuilder& URLBuilder::Query(URLEncodedData const& encoded) {
  m_query = Text(encoded.UText());
  return *this;
}

URLBuilder& URLBuilder::Query(UStringRef<UTF8> const& text) {
  m_query = Text(URLEncodeBytes(ConstData(text), URLEncoder::Query()));
  return *this;
}

URLBuilder& URLBuilder::Fragment(URLEncodedData const& encoded) {
  m_fragment = Text(encoded.UText());
  return *this;
}

URLBuilder& URLBuilder::Fragment(UStringRef<UTF8> const& text) {
  m_fragment = Text(URLEncodeBytes(ConstData(text), URLEncoder::Fragment()));
  return *this;
}

URLBuilder& URLBuilder::Authority(URLEncodedData const& encoded) {
  RemoveAuthority();
  unsigned char const* const begin = encoded.begin();
  unsigned char const* const end = encoded.end();
  unsigned char const* host = begin;
  unsigned char const* const at = std::find(begin, end, static_cast<unsigned char>('@'));
  if (at != end) {
    m_userInfo = Text(UStringRef<UTF8>(begin, at));
    host = at + 1;
  }
  unsigned char const* scanFrom = host;
  if (end - host >= 2 && *host == '[') {
    unsigned char const* const close = std::find(host, end, static_cast<unsigned char>(']'));
    scanFrom = close != end ? close : host + 1;
  }
  unsigned char const* const colon = std::find(scanFrom, end, static_cast<unsigned char>(':'));
  Host(UStringRef<UTF8>(host, colon));
  // A port that is not a decimal number of 32 bits is dropped without an error.
  std::uint32_t port = 0;
  if (colon != end &&
      TryReadAsciiDecimalNumeral(ConstData(colon + 1, end), port) == ReadNumeralResult::Read) {
    m_port = port;
  }
  return *this;
}

URLBuilder& URLBuilder::RemoveScheme() {
  m_scheme = NullOr<Text>();
  return *this;
}
URLBuilder& URLBuilder::RemoveOpaquePart() {
  m_opaquePart = NullOr<Text>();
  return *this;
}
URLBuilder& URLBuilder::RemoveUserInfo() {
  m_userInfo = NullOr<Text>();
  return *this;
}
URLBuilder& URLBuilder::RemoveHost() {
  m_host = NullOr<Text>();
  return *this;
}
URLBuilder& URLBuilder::RemovePort() {
  m_port = NullOr<std::uint32_t>();
  return *this;
}
URLBuilder& URLBuilder::RemovePath() {
  m_path = NullOr<Text>();
  return *this;
}
URLBuilder& URLBuilder::RemoveQuery() {
  m_query = NullOr<Text>();
  return *this;
}
URLBuilder& URLBuilder::RemoveFragment() {
  m_fragment = NullOr<Text>();
  return *this;
}
URLBuilder& URLBuilder::RemoveAuthority() { return RemoveUserInfo().RemoveHost().RemovePort(); }
URLBuilder& URLBuilder::Reset() {
  return RemoveScheme().RemoveOpaquePart().RemoveAuthority().RemovePath().RemoveQuery().RemoveFragment();
}

URLPathBuilder URLBuilder::Path() {
  if (m_path.IsNull()) return URLPathBuilder(*this);
  return URLPathBuilder(*this, URLPath(ConstData(m_path->Ref())));
}

URLQueryBuilder URLBuilder::Query() {
  if (m_query.IsNull()) return URLQueryBuilder(*this);
  return URLQueryBuilder(*this, URLEncodedData(ConstData(m_query->Ref())));
}

AutoUString<UTF8> URLBuilder::EncodeColonInFirstComponent(URLPath const& path) {
  UStringRef<UTF8> const text = path.UText();
  AutoUString<UTF8> const first = FirstURLPathComponent(text);
  if (!HasByte(first.Ref(), ':')) return AutoUString<UTF8>(UTF8(), text.begin(), text.end());
  AutoUString<UTF8> result = URLEncodeBytes(ConstData(first.Ref()), URLEncoder::SegmentNc());
  result += UStringRef<UTF8>(text.begin() + first.SizeInUnits(), text.end());
  return result;
}

URL URLBuilder::Finish() const {
  AutoUString<UTF8> text;
  if (!m_scheme.IsNull()) {
    text += m_scheme->Ref();
    text += static_cast<unsigned char>(':');
  }
  if (!m_opaquePart.IsNull()) {
    text += m_opaquePart->Ref();
  } else {
    if (!m_host.IsNull()) {
      text += Literal("//");
      if (!m_userInfo.IsNull()) {
        text += m_userInfo->Ref();
        text += static_cast<unsigned char>('@');
      }
      text += m_host->Ref();
      if (!m_port.IsNull()) {
        text += static_cast<unsigned char>(':');
        ConstDataOfCapacity<10> const digits = MakeAsciiDecimalNumeral(*m_port);
        text += UStringRef<UTF8>(digits.begin(), digits.end());
      }
    }
    if (!m_path.IsNull()) {
      UStringRef<UTF8> const path = m_path->Ref();
      bool const absolute = !path.empty() && path.front() == '/';
      if (!m_host.IsNull()) {
        // Under an authority the path always begins with "/", and its dot segments go.
        AutoUString<UTF8> rooted(UTF8(), Literal("/").begin(), Literal("/").end());
        rooted += absolute ? UStringRef<UTF8>(path.begin() + 1, path.end()) : path;
        text += RemoveDotSegments(rooted.Ref()).Ref();
      } else if (m_scheme.IsNull() && !absolute) {
        text += EncodeColonInFirstComponent(URLPath(ConstData(path))).Ref();
      } else {
        text += path;
      }
    }
    if (!m_query.IsNull() && !m_query->empty()) {
      text += static_cast<unsigned char>('?');
      text += m_query->Ref();
    }
  }
  if (!m_fragment.IsNull()) {
    text += static_cast<unsigned char>('#');
    text += m_fragment->Ref();
  }
  return URL(text);
}

// ---------------------------------------------------------------------------------------------

namespace {

class URLBuilderNotAttached : public DebuggableException {};

}  // namespace

URLPathBuilder& URLPathBuilder::Reset() {
  m_text = Text();
  return *this;
}

URLPathBuilder& URLPathBuilder::Absolute() {
  if (m_text.empty() || m_text.Ref().front() != '/') {
    Text rooted(Literal("/"));
    rooted += m_text.Ref();
    m_text = rooted;
  }
  return *this;
}

URLPathBuilder& URLPathBuilder::Relative() {
  if (!m_text.empty() && m_text.Ref().front() == '/') m_text.erase(0, 1);
  return *this;
}

void URLPathBuilder::StartPathComponent() {
  if (!m_text.empty() && m_text.Ref().back() != '/') m_text += static_cast<unsigned char>('/');
}

URLPathBuilder& URLPathBuilder::Add(UStringRef<UTF8> const& segment) {
  StartPathComponent();
  m_text += URLEncodeBytes(ConstData(segment), URLEncoder::PChar()).Ref();
  return *this;
}

URLPathBuilder& URLPathBuilder::Add(UStringRef<UTF8> const& name, UStringRef<UTF8> const& parameters) {
  StartPathComponent();
  m_text += URLEncodeBytes(ConstData(name), URLEncoder::PChar()).Ref();
  m_text += static_cast<unsigned char>(';');
  m_text += URLEncodeBytes(ConstData(parameters), URLEncoder::PChar()).Ref();
  return *this;
}

URLPathBuilder& URLPathBuilder::Add(URLPath const& path) {
  bool const wasEmpty = m_text.empty();
  StartPathComponent();
  m_text += wasEmpty ? path.UText() : path.RelativePart().UText();
  return *this;
}

URLBuilder& URLPathBuilder::End() {
  if (!m_attached) throw URLBuilderNotAttached();
  return m_attached->Path(m_text.Ref());
}

void URLQueryBuilder::MakeByteSet() {
  m_elementSet = URLEncoder::Query();
  for (unsigned char c : ConstData(std::string_view("&+;=?"))) m_elementSet.Remove(c);
  m_elementSet.Add(' ');
}

URLQueryBuilder& URLQueryBuilder::Reset() {
  m_text = Text();
  return *this;
}

URLEncodedString URLQueryBuilder::Encode(UStringRef<UTF8> const& text) const {
  AutoUString<UTF8> encoded = URLEncodeBytes(ConstData(text), m_elementSet);
  std::replace(encoded.begin(), encoded.end(), static_cast<unsigned char>(' '),
               static_cast<unsigned char>('+'));
  return URLEncodedString(encoded);
}

void URLQueryBuilder::StartQueryElement() {
  if (!m_text.empty()) m_text += static_cast<unsigned char>('&');
}

URLQueryBuilder& URLQueryBuilder::Add(URLEncodedData const& element) {
  StartQueryElement();
  m_text += element.UText();
  return *this;
}

URLQueryBuilder& URLQueryBuilder::Add(URLEncodedData const& name, URLEncodedData const& value) {
  StartQueryElement();
  m_text += name.UText();
  m_text += static_cast<unsigned char>('=');
  m_text += value.UText();
  return *this;
}

URLQueryBuilder& URLQueryBuilder::Add(UStringRef<UTF8> const& name, UStringRef<UTF8> const& value) {
  URLEncodedString const n = Encode(name);
  URLEncodedString const v = Encode(value);
  return Add(n.Data(), v.Data());
}

URLBuilder& URLQueryBuilder::End() {
  if (!m_attached) throw URLBuilderNotAttached();
  return m_attached->Query(URLEncodedData(ConstData(m_text.Ref())));
}

// ---------------------------------------------------------------------------------------------

AutoUString<UTF8> MergePaths(URLInfo const& base, URLInfo const& reference) {
  UStringRef<UTF8> const relative = reference.Path().UText();
  AutoUString<UTF8> merged;
  if (base.HasAuthority() && !base.HasAbsolutePath()) {
    merged += Literal("/");
  } else if (base.HasPath()) {
    UStringRef<UTF8> const path = base.Path().UText();
    unsigned char const* slash = path.end();
    while (slash != path.begin() && slash[-1] != '/') --slash;
    merged += UStringRef<UTF8>(path.begin(), slash);
  }
  merged += relative;
  return merged;
}

URL operator+(URLInfo const& reference, URLInfo const& base) {
  URLInfo const& r = reference;
  URLInfo const& b = base;
  URLBuilder t;
  auto takeAuthority = [&t](URLInfo const& from) {
    if (from.HasAuthority()) t.Authority(from.Authority());
  };
  auto takeScheme = [&t](URLInfo const& from) {
    if (from.HasScheme()) t.Scheme(from.Scheme());
  };
  auto takePath = [&t](URLInfo const& from) {
    if (from.HasPath()) t.Path(RemoveDotSegments(from.Path()).Ref());
  };
  auto takeQuery = [&t](URLInfo const& from) {
    if (from.HasQuery()) t.Query(from.Query());
  };
  if (r.HasScheme()) {
    takeScheme(r);
    takeAuthority(r);
    takePath(r);
    takeQuery(r);
  } else if (r.HasAuthority()) {
    takeAuthority(r);
    takePath(r);
    takeQuery(r);
    takeScheme(b);
  } else if (r.HasAbsolutePath()) {
    takePath(r);
    takeQuery(r);
    takeAuthority(b);
    takeScheme(b);
  } else if (r.HasRelativePath()) {
    t.Path(RemoveDotSegments(MergePaths(b, r).Ref()).Ref());
    takeQuery(r);
    takeAuthority(b);
    takeScheme(b);
  } else {
    if (b.HasPath()) t.Path(b.Path());
    takeQuery(r.HasQuery() ? r : b);
    takeAuthority(b);
    takeScheme(b);
  }
  if (r.HasFragment()) t.Fragment(r.Fragment());
  return t.Finish();
}

URL operator+(URL const& reference, URL const& base) { return URLInfo(reference) + URLInfo(base); }

URL& URL::operator+=(URL const& base) {
  URL resolved = *this + base;
  *this = resolved.UText();
  return *this;
}

URL MakeRelativeURLFromFileName(UStringRef<UTF8> const& name) {
  URLBuilder builder;
  return builder.Path().Add(name).End().Finish();
}

URL MakeRelativeURLFromDirectoryName(UStringRef<UTF8> const& name) {
  URLBuilder builder;
  return builder.Path().Add(name).Add(UStringRef<UTF8>()).End().Finish();
}

URL AddFileName(URLInfo const& base, UStringRef<UTF8> const& name) {
  URL const relative = MakeRelativeURLFromFileName(name);
  return URLInfo(relative) + base;
}

URL AddFileName(URL const& base, UStringRef<UTF8> const& name) { return AddFileName(URLInfo(base), name); }

URL AddDirectoryName(URLInfo const& base, UStringRef<UTF8> const& name) {
  URL const relative = MakeRelativeURLFromDirectoryName(name);
  return URLInfo(relative) + base;
}

URL AddDirectoryName(URL const& base, UStringRef<UTF8> const& name) {
  return AddDirectoryName(URLInfo(base), name);
}

URL MakeURLHttpsIfRequested(URL const& url, bool https) {
  if (!https) return url;
  return URLBuilder(url).Scheme("https").Finish();
}

URL MakeURLHttp(URL const& url) { return URLBuilder(url).Scheme("http").Finish(); }

AutoUString<UTF8> PopLastComponent(URLPath const& path) {
  URLPathBuilder builder;
  URLPathLoop loop(path, URLPathLoop::AtStart());
  URLPathLoop const last(path, URLPathLoop::AtEnd());
  for (; !loop.IsAtEnd() && !(loop == last); ++loop)
    builder.Add(UStringRef<UTF8>(loop->begin(), loop->end()));
  return AutoUString<UTF8>(UTF8(), builder.Result().begin(), builder.Result().end());
}

URL PopLastPathComponent(URL const& url) {
  URLInfo const info(url);
  if (!info.HasPath()) return url;
  URLBuilder builder(info);
  builder.Path(PopLastComponent(info.Path()).Ref());
  return builder.Finish();
}

void ReplacePathComonents(URLBuilder& builder, URLPathComponent const& from, URLPathComponent const& to) {
  if (builder.GetPath().IsNull()) return;
  Text const path = *builder.GetPath();
  URLPathBuilder rebuilt;
  for (URLPathLoop loop(URLPath(ConstData(path.Ref())), URLPathLoop::AtStart()); !loop.IsAtEnd(); ++loop) {
    URLPathComponent const& segment = loop->Matches(from) ? to : *loop;
    rebuilt.Add(UStringRef<UTF8>(segment.begin(), segment.end()));
  }
  builder.Path(rebuilt.Result());
}

AutoUString<UTF8> ReplacePathComponent(URLPath const& path, URLPathComponent const& from,
                                       URLPathComponent const& to) {
  URLBuilder builder;
  builder.Path(path);
  ReplacePathComonents(builder, from, to);
  UStringRef<UTF8> const result = builder.GetPath()->Ref();
  return AutoUString<UTF8>(UTF8(), result.begin(), result.end());
}

URL ReplacePathComponent(URL const& url, URLPathComponent const& from, URLPathComponent const& to) {
  URLBuilder builder(url);
  ReplacePathComonents(builder, from, to);
  return builder.Finish();
}
