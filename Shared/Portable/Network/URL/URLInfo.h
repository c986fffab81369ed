#pragma once
// URLInfo: the parts of a URL's text, found by one left-to-right scan that records where each
// delimiter sits. The accessors hand out views into that same text, so a URLInfo must not
// outlive the URL or text it was made from. Parsing never fails; asking for a part that is
// missing throws the InvalidURLInfoUse error of that part.
//
// The scan follows the delimiters only: the scheme is whatever precedes the first ":" that
// comes before any "?", "#", authority or path ("ab/cd:ef" has the scheme "ab/cd"), the last
// "@" of the authority ends the user info, the last ":" outside brackets is the port colon,
// and no default port is known.

#include <cstdint>

#include "Core/Buffers.h"
#include "Core/Bytes.h"
#include "Core/ExceptionPL.h"
#include "Core/Exceptions/Exceptions.h"
#include "Core/StringFamily/UString.h"
#include "Network/URL/URL.h"
#include "Network/URL/URLEncoding.h"
#include "Network/URL/URLPath.h"

class URLInfoNonAscii : public DebuggableException {};
class URLHasNoLastComponent : public DebuggableException {};

class InvalidURLInfoUse : public ExceptionPL {
 public:
  using ExceptionPL::ExceptionPL;
};
class NoSchemeError : public InvalidURLInfoUse {
 public:
  NoSchemeError() : InvalidURLInfoUse("URLInfo: Attempt to use missing Scheme.") {}
};
class NoAuthorityError : public InvalidURLInfoUse {
 public:
  NoAuthorityError() : InvalidURLInfoUse("URLInfo: Attempt to use missing Authority.") {}
};
class NoUserInfoError : public InvalidURLInfoUse {
 public:
  NoUserInfoError() : InvalidURLInfoUse("URLInfo: Attempt to use missing UserInfo.") {}
};
class NoHostError : public InvalidURLInfoUse {
 public:
  NoHostError() : InvalidURLInfoUse("URLInfo: Attempt to use missing Host.") {}
};
class NoPortError : public InvalidURLInfoUse {
 public:
  NoPortError() : InvalidURLInfoUse("URLInfo: Attempt to use missing Port.") {}
};
class InvalidPortNumber : public InvalidURLInfoUse {
 public:
  InvalidPortNumber() : InvalidURLInfoUse("URLInfo: Invalid port number.") {}
};
// A port of decimal digits only, too many of them for 32 bits: no port either, but a caller may
// tell it from a port text that is no number at all.
class PortNumberTooLarge : public InvalidPortNumber {};
class NoPathError : public InvalidURLInfoUse {
 public:
  NoPathError() : InvalidURLInfoUse("URLInfo: Attempt to use missing Path.") {}
};
class NoQueryError : public InvalidURLInfoUse {
 public:
  NoQueryError() : InvalidURLInfoUse("URLInfo: Attempt to use missing Query.") {}
};
class NoFragmentError : public InvalidURLInfoUse {
 public:
  NoFragmentError() : InvalidURLInfoUse("URLInfo: Attempt to use missing Fragment.") {}
};

class URLInfo {
 public:
  // Throws URLInfoNonAscii for a byte of 0x80 or above.
  explicit URLInfo(ConstData bytes);
  explicit URLInfo(URL const& url) : URLInfo(url.UText()) {}
  // A URLInfo of a temporary would point into freed text.
  explicit URLInfo(URL&&) = delete;
  // No ASCII check.
  explicit URLInfo(UStringRef<UTF8> const& text);

  UStringRef<UTF8> UText() const { return UStringRef<UTF8>(m_begin, m_end); }

  bool HasScheme() const { return m_schemeColon != nullptr; }
  bool HasAuthority() const { return m_authorityStart != nullptr; }
  bool HasUserInfo() const { return m_authorityStart != nullptr && m_atSign != nullptr; }
  // A path that begins with "/" (under an authority or not).
  bool HasAbsolutePath() const { return m_pathStart != nullptr; }
  bool HasQuery() const { return m_queryMark != nullptr; }
  bool HasFragment() const { return m_fragmentMark != nullptr; }

  UStringRef<UTF8> Scheme() const;
  URLEncodedData SchemeSpecificPart() const;
  URLEncodedData Authority() const;
  URLEncodedData UserInfo() const;
  UStringRef<UTF8> UHost() const;
  bool HasBracketedHost() const;
  UStringRef<UTF8> UnbracketedHost() const;
  // A port colon with at least one byte after it in the authority.
  bool HasPort() const;
  // The port as written, also above 65535: whoever narrows it to a port number refuses larger
  // values. Throws NoPortError, InvalidPortNumber when the text is not all decimal digits, or
  // PortNumberTooLarge (an InvalidPortNumber) when it exceeds 32 bits.
  std::uint32_t Port() const;
  bool HasRelativePath() const;
  bool HasPath() const { return HasAbsolutePath() || HasRelativePath(); }
  URLPath Path() const;
  URLEncodedData Query() const;
  URLEncodedData Fragment() const;
  // A scheme, and neither an authority nor a path that begins with "/" ("mailto:a@b").
  bool IsOpaque() const;
  UStringRef<UTF8> UTextWithoutFragment() const;

 private:
  void Scan();
  // The first of path start, query mark, fragment mark and end of text.
  unsigned char const* AuthorityEnd() const;
  // Where the query (or, without one, the fragment) begins, or the end of text.
  unsigned char const* PathEnd() const;
  unsigned char const* FragmentOrEnd() const { return m_fragmentMark ? m_fragmentMark : m_end; }
  unsigned char const* AfterScheme() const { return m_schemeColon ? m_schemeColon + 1 : m_begin; }
  unsigned char const* HostStart() const;
  unsigned char const* HostEnd() const;

  unsigned char const* m_begin;
  unsigned char const* m_end;
  unsigned char const* m_schemeColon = nullptr;
  unsigned char const* m_authorityStart = nullptr;
  unsigned char const* m_atSign = nullptr;
  unsigned char const* m_portColon = nullptr;
  unsigned char const* m_pathStart = nullptr;
  unsigned char const* m_queryMark = nullptr;
  unsigned char const* m_fragmentMark = nullptr;
};

// Scheme bytes compare exactly; authority, opaque part, path segment names, query and fragment
// compare with their percent escapes decoded; an opaque URL compares by its opaque part alone.
bool operator==(URLInfo const& a, URLInfo const& b);

// The percent-decoded name of the last path segment, as UTF-8 text (the decoded bytes as they
// are): "http://h/a/b%20c;x" gives "b c". Throws URLHasNoLastComponent when there is no path or
// its relative part is empty.
AutoUString<UTF8> LastComponentName(URLInfo const& info);
AutoUString<UTF8> LastComponentName(URL const& url);

// A scheme equal to "file" ignoring ASCII case, and an authority ("file:/x" is not local).
bool IsLocalFile(URLInfo const& info);
// A scheme equal to "cid" ignoring ASCII case.
bool IsContentIDURL(URLInfo const& info);
bool IsContentIDURL(URL const& url);
// Decodes the scheme-specific part into the buffer; returns the buffer's position after it.
unsigned char* ExtractContentID(URLInfo const& info, Buffer& output);
unsigned char* ExtractContentID(URL const& url, Buffer& output);
