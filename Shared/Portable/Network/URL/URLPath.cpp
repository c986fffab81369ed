#include "Network/URL/URLPath.h"

#include <algorithm>
#include <cstring>

#include "Core/Ascii/Ascii.h"
#include "Network/URL/URL.h"
#include "Network/URL/URLEncoding.h"

namespace {

unsigned char const* FindSlash(unsigned char const* from, unsigned char const* end) {
  return std::find(from, end, static_cast<unsigned char>('/'));
}

bool StartsWith(ConstData text, std::string_view prefix) {
  return text.size() >= prefix.size() && std::memcmp(text.begin(), prefix.data(), prefix.size()) == 0;
}

bool Is(ConstData text, std::string_view whole) { return text == ConstData(whole); }

}  // namespace

URLPath::URLPath(ConstData bytes) : m_begin(bytes.begin()), m_end(bytes.end()) {
  if (!Ascii::Low().ContainsAll(bytes)) throw URLPathNonAscii();
}

bool URLPath::IsAbsolute() const { return !empty() && *m_begin == '/'; }

URLPath URLPath::RelativePart() const { return IsAbsolute() ? URLPath(m_begin + 1, m_end) : *this; }

::URL URLPath::URL() const { return ::URL(UText()); }

::URL CopiedURLPath::URL() const { return ::URL(UText()); }

bool operator==(URLPath const& a, URLPath const& b) {
  if (a.Bytes() == b.Bytes()) return true;
  if (a.IsAbsolute() != b.IsAbsolute()) return false;
  URLPathLoop x(a, URLPathLoop::AtStart());
  URLPathLoop y(b, URLPathLoop::AtStart());
  for (;; ++x, ++y) {
    if (x.IsAtEnd()) return y.IsAtEnd();
    if (y.IsAtEnd()) return false;
    if (!x->Matches(*y)) return false;
  }
}

void URLPathComponent::Scan(unsigned char const* begin, unsigned char const* end) {
  m_nameBegin = begin;
  m_parametersEnd = end;
  unsigned char const* p = begin;
  while (p < end && *p != ';' && *p != '?') ++p;
  m_nameEnd = p;
  m_parametersBegin = p;
}

bool URLPathComponent::Matches(URLPathComponent const& other) const {
  return EqualDecoded(Name(), other.Name()) && Parameters() == other.Parameters();
}

namespace {
unsigned char const kDots[] = {'.', '.'};
}  // namespace

URLPathComponent const URLPathComponent::dot(kDots, kDots + 1);
URLPathComponent const URLPathComponent::dotDot(kDots, kDots + 2);

URLPathLoop::URLPathLoop(URLPath const& path, AtStart) {
  URLPath const relative = path.RelativePart();
  m_begin = relative.begin();
  m_end = relative.end();
  m_atEnd = !(m_end > m_begin);
  if (!m_atEnd) m_current.Scan(m_begin, FindSlash(m_begin, m_end));
}

URLPathLoop::URLPathLoop(URLPath const& path, AtEnd) {
  URLPath const relative = path.RelativePart();
  m_begin = relative.begin();
  m_end = relative.end();
  m_atEnd = !(m_end > m_begin);
  if (m_atEnd) return;
  unsigned char const* start = m_end;
  while (start != m_begin && start[-1] != '/') --start;
  m_current.Scan(start, m_end);
}

URLPathLoop& URLPathLoop::operator++() {
  if (m_atEnd) return *this;
  if (m_current.end() < m_end) {
    unsigned char const* const next = m_current.end() + 1;
    m_current.Scan(next, FindSlash(next, m_end));
  } else {
    m_atEnd = true;
  }
  return *this;
}

URLPathLoop& URLPathLoop::operator--() {
  if (m_atEnd) return *this;
  if (m_current.begin() == m_begin) {
    m_atEnd = true;
    return *this;
  }
  unsigned char const* const stop = m_current.begin() - 1;  // the "/" before the current segment
  unsigned char const* start = stop;
  while (start != m_begin && start[-1] != '/') --start;
  m_current.Scan(start, stop);
  return *this;
}

bool URLPathLoop::operator==(URLPathLoop const& other) const {
  if (m_atEnd) return other.m_atEnd;
  return m_current.begin() == other.m_current.begin();
}

URLPathComponent FirstComponent(URLPath const& path) {
  URLPathLoop const loop(path, URLPathLoop::AtStart());
  if (loop.IsAtEnd()) throw NoSuchURLPathComponent();
  return *loop;
}

URLPathComponent LastComponent(URLPath const& path) {
  URLPathLoop const loop(path, URLPathLoop::AtEnd());
  if (loop.IsAtEnd()) throw NoSuchURLPathComponent();
  return *loop;
}

bool HasPathComponent(unsigned n, URLPath const& path) {
  URLPathLoop loop(path, URLPathLoop::AtStart());
  for (unsigned i = 0; i < n && !loop.IsAtEnd(); ++i) ++loop;
  return !loop.IsAtEnd();
}

URLPathComponent PathComponent(unsigned n, URLPath const& path) {
  URLPathLoop loop(path, URLPathLoop::AtStart());
  for (unsigned i = 0; i < n && !loop.IsAtEnd(); ++i) ++loop;
  if (loop.IsAtEnd()) throw NoSuchURLPathComponent();
  return *loop;
}

namespace {

// The length of the first segment with its one optional leading "/".
std::uint64_t FirstSegmentLength(ConstData text) {
  unsigned char const* from = text.begin();
  if (from < text.end() && *from == '/') ++from;
  return std::uint64_t(FindSlash(from, text.end()) - text.begin());
}

}  // namespace

AutoUString<UTF8> FirstURLPathComponent(UStringRef<UTF8> const& text) {
  return AutoUString<UTF8>(UTF8(), text.begin(), text.begin() + FirstSegmentLength(ConstData(text)));
}

void RemoveLastURLPathSegment(AutoUString<UTF8>& text) {
  unsigned char* end = text.end();
  if (end != text.begin() && end[-1] == '/') --end;
  while (end != text.begin() && end[-1] != '/') --end;
  if (end != text.begin()) --end;  // the "/" goes too
  text.Body().SetEnd(end);
}

AutoUString<UTF8> RemoveDotSegments(UStringRef<UTF8> const& path) {
  // The input is a view that only ever shrinks from the front, except where "/." or "/.." at
  // its end becomes "/": the first byte of the view is that "/".
  ConstData input(path);
  AutoUString<UTF8> output;
  while (!input.empty()) {
    if (StartsWith(input, "../")) {
      input = ConstData(input.begin() + 3, input.end());
    } else if (StartsWith(input, "./")) {
      input = ConstData(input.begin() + 2, input.end());
    } else if (StartsWith(input, "/./")) {
      input = ConstData(input.begin() + 2, input.end());
    } else if (Is(input, "/.")) {
      input = ConstData(input.begin(), input.begin() + 1);
    } else if (StartsWith(input, "/../")) {
      input = ConstData(input.begin() + 3, input.end());
      RemoveLastURLPathSegment(output);
    } else if (Is(input, "/..")) {
      input = ConstData(input.begin(), input.begin() + 1);
      RemoveLastURLPathSegment(output);
    } else if (Is(input, ".") || Is(input, "..")) {
      break;
    } else {
      std::uint64_t const n = FirstSegmentLength(input);
      output += UStringRef<UTF8>(input.begin(), input.begin() + n);
      input = ConstData(input.begin() + n, input.end());
    }
  }
  return output;
}
