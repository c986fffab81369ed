#pragma once
// URL: the encoded text of a URL, owned, with no structure of its own. Parts are found by
// laying a URLInfo over the text (Network/URL/URLInfo.h); URLs are built and resolved against
// each other with the builders (Network/URL/URLBuilder.h).
//
// Made from bytes, a URL must be ASCII. Made from UTF-8 text it is copied without that check,
// so such a URL may carry any byte, control characters included: whoever writes a URL into a
// protocol line must refuse carriage return and line feed itself.

#include "Core/Bytes.h"
#include "Core/Exceptions/Exceptions.h"
#include "Core/StringFamily/UString.h"

class URLNonAscii : public DebuggableException {};

class URL {
 public:
  URL() = default;
  // Throws URLNonAscii for a byte of 0x80 or above; nothing is stored then.
  explicit URL(ConstData bytes);
  // Copied unchanged, without the ASCII check.
  explicit URL(UStringRef<UTF8> const& text) : m_text(text) {}
  explicit URL(AutoUString<UTF8> text) : m_text(text) {}

  // As the constructors; a URL assigned non-ASCII bytes keeps its text.
  URL& operator=(ConstData bytes);
  URL& operator=(UStringRef<UTF8> const& text);

  UStringRef<UTF8> UText() const { return m_text.Ref(); }
  ConstData Bytes() const { return ConstData(m_text.Ref()); }
  bool empty() const { return m_text.empty(); }

  // Whether the text after the last "/" of the whole text (all of it without one), once
  // percent-decoded, is the name byte for byte.
  bool EndsWith(UStringRef<UTF8> const& name) const;

  // Replaces this URL by itself resolved against the base.
  URL& operator+=(URL const& base);

 private:
  CopiedUString<UTF8> m_text;
};

// Byte-identical texts are equal; otherwise the parsed parts are compared, percent escapes
// decoded (Network/URL/URLInfo.h). Parsing the parts may throw the views' ASCII errors for a
// URL made from UTF-8 text that is not ASCII.
bool operator==(URL const& a, URL const& b);
// The byte order of the texts, with URLs equal by operator== ordered as equal, so a URL can key
// ordered sets and maps.
bool operator<(URL const& a, URL const& b);
