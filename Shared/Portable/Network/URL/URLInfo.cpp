/*
 * Splits URL text by recording pointers to its delimiters in one scan, run by both constructors,
 * and cuts views between them on request. A null pointer means the part is absent, and the
 * accessors test for that before they do pointer arithmetic. Since a delimiter may be present with
 * nothing after it, an empty part differs from a missing one. Equality, the last path name and the
 * file and content ID helpers are built on these accessors and leave percent-decoding to the
 * URLEncoding functions.
 */
#include "Network/URL/URLInfo.h"

#include <array>

#include "Core/Ascii/Ascii.h"
#include "Core/Ascii/AsciiNumerals.h"

URLInfo::URLInfo(ConstData bytes) : m_begin(bytes.begin()), m_end(bytes.end()) {
  if (!Ascii::Low().ContainsAll(bytes)) throw URLInfoNonAscii();
  Scan();
}

// Since bytes are not checked here, one of 0x80 or above surfaces later, when an accessor such as
// Authority() or Query() builds a URLEncodedData and that throws. Scheme() and UHost() return it
// unnoticed.
URLInfo::URLInfo(UStringRef<UTF8> const& text) : m_begin(text.begin()), m_end(text.end()) { Scan(); }

namespace {

// The bytes the scan acts on; every other byte only moves it on.
constexpr std::array<bool, 256> MakeMarks() {
  std::array<bool, 256> marks{};
  for (unsigned char c : {'#', '?', '/', ':', '@', '[', ']'}) marks[c] = true;
  return marks;
}
constexpr std::array<bool, 256> kMarks = MakeMarks();

}  // namespace

void URLInfo::Scan() {
  // Empty text, null pointers included, leaves every mark null.
  if (!(m_end > m_begin)) return;
  bool inAuthority = false;
  unsigned char const* openBracket = nullptr;
  unsigned char const* closeBracket = nullptr;
  for (unsigned char const* p = m_begin; p < m_end; ++p) {
    unsigned char const c = *p;
    if (!kMarks[c]) continue;
    // Tested before everything else because "#" ends the URL proper wherever it stands; delimiters
    // after it belong to the fragment.
    if (c == '#') {
      m_fragmentMark = p;
      return;
    }
    // Inside a query only "#" still matters: in "//h?a/b:c" the later "/" and ":" are plain query
    // bytes.
    if (m_queryMark) continue;
    switch (c) {
      case '?':
        // In an opaque URL the "?" is part of the opaque text.
        if (m_schemeColon && !m_authorityStart && !m_pathStart) break;
        m_queryMark = p;
        inAuthority = false;
        break;
      case '/': {
        // The start of the hierarchical part moves once a scheme colon is found.
        unsigned char const* const start = m_schemeColon ? m_schemeColon + 1 : m_begin;
        if (inAuthority) {
          m_pathStart = p;
          inAuthority = false;
        } else if (!m_pathStart && !m_authorityStart) {
          // Only a "/" right at the start makes the path absolute. In "a/b" the slash is passed
          // over and the text stays a relative path.
          if (p == start) m_pathStart = p;
        } else if (m_pathStart && m_pathStart == start && !m_authorityStart && p == m_pathStart + 1) {
          m_authorityStart = m_pathStart;
          m_pathStart = nullptr;
          inAuthority = true;
        }
        break;
      }
      case ':':
        if (inAuthority) {
          // Colons inside an open bracket belong to the address: in "[::1]:80" only the one after
          // "]" becomes the port colon.
          if (openBracket && !(closeBracket && closeBracket > openBracket)) break;
          m_portColon = p;
        } else if (!m_schemeColon && !m_authorityStart && !m_pathStart) {
          m_schemeColon = p;
        }
        break;
      case '@':
        if (inAuthority) {
          m_atSign = p;
          // A colon seen before the "@" was part of the user info, as in "u:p@h", so it must not
          // remain as the port colon.
          m_portColon = nullptr;
        }
        break;
      case '[':
        if (inAuthority && !openBracket) openBracket = p;
        break;
      case ']':
        if (inAuthority && openBracket) closeBracket = p;
        break;
      default:
        break;
    }
  }
}

// The marks are tested in the order they can occur in the text, so the first one set is the
// nearest. Meaningful only when there is an authority.
unsigned char const* URLInfo::AuthorityEnd() const {
  if (m_pathStart) return m_pathStart;
  if (m_queryMark) return m_queryMark;
  return FragmentOrEnd();
}

unsigned char const* URLInfo::PathEnd() const { return m_queryMark ? m_queryMark : FragmentOrEnd(); }

UStringRef<UTF8> URLInfo::Scheme() const {
  if (!m_schemeColon) throw NoSchemeError();
  return UStringRef<UTF8>(m_begin, m_schemeColon);
}

URLEncodedData URLInfo::SchemeSpecificPart() const {
  if (!m_schemeColon) throw NoSchemeError();
  return URLEncodedData(m_schemeColon + 1, FragmentOrEnd());
}

URLEncodedData URLInfo::Authority() const {
  if (!m_authorityStart) throw NoAuthorityError();
  return URLEncodedData(m_authorityStart + 2, AuthorityEnd());
}

URLEncodedData URLInfo::UserInfo() const {
  if (!m_authorityStart) throw NoAuthorityError();
  if (!m_atSign) throw NoUserInfoError();
  return URLEncodedData(m_authorityStart + 2, m_atSign);
}

// Needs an authority, since adding 2 skips its "//"; UHost and HasBracketedHost check for one
// first.
unsigned char const* URLInfo::HostStart() const { return m_atSign ? m_atSign + 1 : m_authorityStart + 2; }

// The port colon ends the host even when no port follows: "//h:" has the host "h".
unsigned char const* URLInfo::HostEnd() const { return m_portColon ? m_portColon : AuthorityEnd(); }

UStringRef<UTF8> URLInfo::UHost() const {
  if (!m_authorityStart) throw NoHostError();
  return UStringRef<UTF8>(HostStart(), HostEnd());
}

bool URLInfo::HasBracketedHost() const {
  if (!m_authorityStart) return false;
  unsigned char const* const start = HostStart();
  unsigned char const* const end = HostEnd();
  // The length test comes first, so end[-1] is not read for an empty host and a lone "[" does not
  // count as a pair.
  return end - start >= 2 && *start == '[' && end[-1] == ']';
}

UStringRef<UTF8> URLInfo::UnbracketedHost() const {
  UStringRef<UTF8> const host = UHost();
  if (!HasBracketedHost()) return host;
  return UStringRef<UTF8>(host.begin() + 1, host.end() - 1);
}

// The distance includes the colon itself, so 1 means that nothing follows it.
bool URLInfo::HasPort() const { return m_portColon && AuthorityEnd() - m_portColon > 1; }

std::uint32_t URLInfo::Port() const {
  if (!HasPort()) throw NoPortError();
  std::uint32_t port = 0;
  ConstData const text(m_portColon + 1, AuthorityEnd());
  switch (TryReadAsciiDecimalNumeral(text, port)) {
    case ReadNumeralResult::Read:
      break;
    case ReadNumeralResult::TooLarge:
      // The reader stops at the digit that overflows: what follows it may be no digit at all.
      if (Ascii::Numeric().ContainsAll(text)) throw PortNumberTooLarge();
      // "99999999999" is reported as too large, but "99999999999x" ends here, as it is no number
      // at all.
      throw InvalidPortNumber();
    default:
      throw InvalidPortNumber();
  }
  return port;
}

// Also true for an opaque URL with text after the colon: "mailto:a@b" has the relative path "a@b".
// Text such as "?q" has none, because the path would end where it starts.
bool URLInfo::HasRelativePath() const {
  return !m_authorityStart && !m_pathStart && PathEnd() > AfterScheme();
}

URLPath URLInfo::Path() const {
  if (m_pathStart) return URLPath(m_pathStart, PathEnd());
  if (!HasRelativePath()) throw NoPathError();
  return URLPath(AfterScheme(), PathEnd());
}

// "//h?" has an empty query, while "//h" throws; operator== therefore tells the two apart.
URLEncodedData URLInfo::Query() const {
  if (!m_queryMark) throw NoQueryError();
  return URLEncodedData(m_queryMark + 1, FragmentOrEnd());
}

URLEncodedData URLInfo::Fragment() const {
  if (!m_fragmentMark) throw NoFragmentError();
  return URLEncodedData(m_fragmentMark + 1, m_end);
}

bool URLInfo::IsOpaque() const { return m_schemeColon && !m_authorityStart && !m_pathStart; }

UStringRef<UTF8> URLInfo::UTextWithoutFragment() const { return UStringRef<UTF8>(m_begin, FragmentOrEnd()); }

// Presence is compared before each part is read, so no accessor throws for a missing one.
bool operator==(URLInfo const& a, URLInfo const& b) {
  if (a.HasScheme() != b.HasScheme()) return false;
  if (a.HasScheme() && !(ConstData(a.Scheme()) == ConstData(b.Scheme()))) return false;
  if (a.IsOpaque() != b.IsOpaque()) return false;
  // Skipped when a has a scheme but no authority; the test after the opaque comparison covers that
  // case.
  if (!a.HasScheme() || a.HasAuthority()) {
    if (a.HasAuthority() != b.HasAuthority()) return false;
    if (a.HasAuthority() && !(a.Authority() == b.Authority())) return false;
  }
  if (a.IsOpaque()) return a.SchemeSpecificPart() == b.SchemeSpecificPart();
  if (a.HasScheme() && a.HasAbsolutePath() && !a.HasAuthority() && b.HasAuthority()) return false;
  if (a.HasPath() != b.HasPath()) return false;
  if (a.HasPath() && !(a.Path() == b.Path())) return false;
  if (a.HasQuery() != b.HasQuery()) return false;
  if (a.HasQuery() && !(a.Query() == b.Query())) return false;
  if (a.HasFragment() != b.HasFragment()) return false;
  return !a.HasFragment() || a.Fragment() == b.Fragment();
}

AutoUString<UTF8> LastComponentName(URLInfo const& info) {
  if (!info.HasPath()) throw URLHasNoLastComponent();
  URLPathLoop const loop(info.Path(), URLPathLoop::AtEnd());
  if (loop.IsAtEnd()) throw URLHasNoLastComponent();
  // The name is decoded last, so a "%2F" in it shows up as "/" in the result.
  return URLDecodeBytes(loop->Name());
}

// The URLInfo is temporary, but the result owns its text and does not point into url.
AutoUString<UTF8> LastComponentName(URL const& url) { return LastComponentName(URLInfo(url)); }

namespace {

bool SchemeIs(URLInfo const& info, std::string_view name) {
  // HasScheme() must come first, because Scheme() throws when there is none.
  return info.HasScheme() && Ascii::EqualIgnoringCase(ConstData(info.Scheme()), ConstData(name));
}

}  // namespace

bool IsLocalFile(URLInfo const& info) { return info.HasAuthority() && SchemeIs(info, "file"); }

bool IsContentIDURL(URLInfo const& info) { return SchemeIs(info, "cid"); }

bool IsContentIDURL(URL const& url) { return IsContentIDURL(URLInfo(url)); }

// Does not compare the scheme with "cid"; text without any scheme throws NoSchemeError.
// "cid:a%40b" writes "a@b".
unsigned char* ExtractContentID(URLInfo const& info, Buffer& output) {
  return info.SchemeSpecificPart().DecodeInto(output);
}

unsigned char* ExtractContentID(URL const& url, Buffer& output) {
  return ExtractContentID(URLInfo(url), output);
}
