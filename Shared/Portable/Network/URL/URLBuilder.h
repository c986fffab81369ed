#pragma once
// Building URL text from parts, and resolving one URL against another (RFC 3986 section 5.2).
//
// URLBuilder holds eight optional parts and joins them with Finish. Text given as plain UTF-8
// is percent-encoded with the set of its part; text given as URLEncodedData, and the path, are
// taken as already encoded. URLPathBuilder and URLQueryBuilder assemble a path segment by
// segment and a query element by element, alone or for a URLBuilder whose part they set when
// ended.

#include <cstdint>

#include "Core/Ascii/ByteSet.h"
#include "Core/NullOr.h"
#include "Core/StringFamily/UString.h"
#include "Network/URL/URL.h"
#include "Network/URL/URLEncoding.h"
#include "Network/URL/URLInfo.h"
#include "Network/URL/URLPath.h"

class URLPathBuilder;
class URLQueryBuilder;

class URLBuilder {
 public:
  URLBuilder() = default;
  // Throw InvalidPortNumber when the port is not a decimal number of 32 bits.
  explicit URLBuilder(URL const& url);
  explicit URLBuilder(URLInfo const& info);

  // Takes the URL's parts: for an opaque URL its scheme, opaque part and fragment; otherwise
  // every part that is present.
  URLBuilder& Init(URLInfo const& info);

  URLBuilder& Scheme(UStringRef<UTF8> const& scheme);
  URLBuilder& Scheme(char const* scheme);
  URLBuilder& OpaquePart(URLEncodedData const& encoded);
  URLBuilder& UserInfo(URLEncodedData const& encoded);
  URLBuilder& UserInfo(UStringRef<UTF8> const& text);
  // A host holding ":" that does not begin with "[" is an IPv6 literal and gets its brackets.
  URLBuilder& Host(UStringRef<UTF8> const& host);
  URLBuilder& Port(std::uint32_t port);
  // The path must already be encoded.
  URLBuilder& Path(UStringRef<UTF8> const& encoded);
  URLBuilder& Path(char const* encoded);
  URLBuilder& Path(URLPath const& path) { return Path(path.UText()); }
  URLBuilder& Query(URLEncodedData const& encoded);
  URLBuilder& Query(UStringRef<UTF8> const& text);
  URLBuilder& Fragment(URLEncodedData const& encoded);
  URLBuilder& Fragment(UStringRef<UTF8> const& text);
  // Replaces user info, host and port by those of the encoded authority text. The user info
  // ends at the first "@"; a port that is not a decimal number of 32 bits is dropped.
  URLBuilder& Authority(URLEncodedData const& encoded);

  URLBuilder& RemoveScheme();
  URLBuilder& RemoveOpaquePart();
  URLBuilder& RemoveUserInfo();
  URLBuilder& RemoveHost();
  URLBuilder& RemovePort();
  URLBuilder& RemovePath();
  URLBuilder& RemoveQuery();
  URLBuilder& RemoveFragment();
  URLBuilder& RemoveAuthority();
  URLBuilder& Reset();

  // Builders attached to this one, starting from its current path or query.
  URLPathBuilder Path();
  URLQueryBuilder Query();

  // The path with its first segment percent-encoded with SegmentNc when that segment holds ":",
  // so that it cannot be read as a scheme: "a:b/c" gives "a%3ab/c".
  static AutoUString<UTF8> EncodeColonInFirstComponent(URLPath const& path);

  // The URL text of the parts; the builder is unchanged. Never fails.
  URL Finish() const;

  NullOr<CopiedUString<UTF8>> const& GetScheme() const { return m_scheme; }
  NullOr<CopiedUString<UTF8>> const& GetHost() const { return m_host; }
  NullOr<std::uint32_t> const& GetPort() const { return m_port; }
  NullOr<CopiedUString<UTF8>> const& GetPath() const { return m_path; }
  NullOr<CopiedUString<UTF8>> const& GetQuery() const { return m_query; }

 private:
  NullOr<CopiedUString<UTF8>> m_scheme;
  NullOr<CopiedUString<UTF8>> m_opaquePart;
  NullOr<CopiedUString<UTF8>> m_userInfo;
  NullOr<CopiedUString<UTF8>> m_host;
  NullOr<std::uint32_t> m_port;
  NullOr<CopiedUString<UTF8>> m_path;
  NullOr<CopiedUString<UTF8>> m_query;
  NullOr<CopiedUString<UTF8>> m_fragment;
};

class URLPathBuilder {
 public:
  URLPathBuilder() = default;
  explicit URLPathBuilder(URLPath const& path) : m_text(path.UText()) {}
  explicit URLPathBuilder(URLBuilder& attached) : m_attached(&attached) {}
  URLPathBuilder(URLBuilder& attached, URLPath const& path) : m_text(path.UText()), m_attached(&attached) {}

  URLPathBuilder& Reset();
  UStringRef<UTF8> Result() const { return m_text.Ref(); }
  // Makes the text begin with "/" (an empty text becomes "/"); removes one leading "/".
  URLPathBuilder& Absolute();
  URLPathBuilder& Relative();

  // A new segment, percent-encoded with PChar (so existing escapes stay as they are).
  URLPathBuilder& Add(UStringRef<UTF8> const& segment);
  // A new segment of a name and parameters joined by ";", each encoded with PChar.
  URLPathBuilder& Add(UStringRef<UTF8> const& name, UStringRef<UTF8> const& parameters);
  // The path unchanged as new segments; its leading "/" is dropped unless the text is empty.
  URLPathBuilder& Add(URLPath const& path);

  // Sets the attached builder's path and returns that builder; only for an attached builder.
  URLBuilder& End();

 private:
  void StartPathComponent();

  CopiedUString<UTF8> m_text;
  URLBuilder* m_attached = nullptr;
};

class URLQueryBuilder {
 public:
  URLQueryBuilder() { MakeByteSet(); }
  explicit URLQueryBuilder(URLEncodedData const& start) : m_text(start.UText()) { MakeByteSet(); }
  explicit URLQueryBuilder(URLBuilder& attached) : m_attached(&attached) { MakeByteSet(); }
  URLQueryBuilder(URLBuilder& attached, URLEncodedData const& start)
      : m_text(start.UText()), m_attached(&attached) {
    MakeByteSet();
  }

  URLQueryBuilder& Reset();
  bool Empty() const { return m_text.empty(); }
  UStringRef<UTF8> Result() const { return m_text.Ref(); }

  // The text encoded for a query element: "&", "+", ";", "=" and "?" are escaped and a space
  // becomes "+" ("a b&c=d+e" gives "a+b%26c%3dd%2be").
  URLEncodedString Encode(UStringRef<UTF8> const& text) const;

  URLQueryBuilder& Add(URLEncodedData const& element);
  URLQueryBuilder& Add(URLEncodedData const& name, URLEncodedData const& value);
  URLQueryBuilder& Add(UStringRef<UTF8> const& name, UStringRef<UTF8> const& value);

  // Sets the attached builder's query and returns that builder; only for an attached builder.
  URLBuilder& End();

 private:
  void MakeByteSet();
  void StartQueryElement();

  CopiedUString<UTF8> m_text;
  ByteSet m_elementSet;
  URLBuilder* m_attached = nullptr;
};

// The reference resolved against the base.
URL operator+(URLInfo const& reference, URLInfo const& base);
URL operator+(URL const& reference, URL const& base);

// The merged path of RFC 3986 section 5.2.3.
AutoUString<UTF8> MergePaths(URLInfo const& base, URLInfo const& reference);

// A relative URL of the name as one path segment ("a b" gives "a%20b", "a:b" gives "a%3ab");
// the directory form ends with "/".
URL MakeRelativeURLFromFileName(UStringRef<UTF8> const& name);
URL MakeRelativeURLFromDirectoryName(UStringRef<UTF8> const& name);
// Those relative URLs resolved against the base.
URL AddFileName(URLInfo const& base, UStringRef<UTF8> const& name);
URL AddFileName(URL const& base, UStringRef<UTF8> const& name);
URL AddDirectoryName(URLInfo const& base, UStringRef<UTF8> const& name);
URL AddDirectoryName(URL const& base, UStringRef<UTF8> const& name);

// The URL rebuilt with the scheme "https" when asked (else a copy), or with "http".
URL MakeURLHttpsIfRequested(URL const& url, bool https);
URL MakeURLHttp(URL const& url);

// The path's relative part without its last segment ("/a/b/c" gives "a/b"; a single segment
// gives the empty text); the URL with that path.
AutoUString<UTF8> PopLastComponent(URLPath const& path);
URL PopLastPathComponent(URL const& url);

// Rebuilds the builder's path with every segment that matches `from` (name decoded, parameters
// byte for byte) replaced by the whole of `to`.
void ReplacePathComonents(URLBuilder& builder, URLPathComponent const& from, URLPathComponent const& to);
AutoUString<UTF8> ReplacePathComponent(URLPath const& path, URLPathComponent const& from,
                                       URLPathComponent const& to);
URL ReplacePathComponent(URL const& url, URLPathComponent const& from, URLPathComponent const& to);
