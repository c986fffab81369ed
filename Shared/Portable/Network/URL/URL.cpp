#include "Network/URL/URL.h"

#include "Core/Ascii/Ascii.h"
#include "Network/URL/URLEncoding.h"
#include "Network/URL/URLInfo.h"

namespace {

CopiedUString<UTF8> CheckedCopy(ConstData bytes) {
  if (!Ascii::Low().ContainsAll(bytes)) throw URLNonAscii();
  return CopiedUString<UTF8>(UStringRef<UTF8>(bytes.begin(), bytes.end()));
}

}  // namespace

URL::URL(ConstData bytes) : m_text(CheckedCopy(bytes)) {}

URL& URL::operator=(ConstData bytes) {
  m_text = CheckedCopy(bytes);
  return *this;
}

URL& URL::operator=(UStringRef<UTF8> const& text) {
  m_text = text;
  return *this;
}

bool URL::EndsWith(UStringRef<UTF8> const& name) const {
  ConstData const text = Bytes();
  unsigned char const* slash = text.end();
  while (slash != text.begin() && slash[-1] != '/') --slash;
  AutoUString<UTF8> const decoded = URLDecodeBytes(ConstData(slash, text.end()));
  return ConstData(decoded.Ref()) == ConstData(name);
}

bool operator==(URL const& a, URL const& b) {
  if (a.Bytes() == b.Bytes()) return true;
  return URLInfo(a) == URLInfo(b);
}

bool operator<(URL const& a, URL const& b) {
  if (a == b) return false;
  return a.Bytes() < b.Bytes();
}
