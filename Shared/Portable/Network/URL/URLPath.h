#pragma once
// Paths of URLs: views of encoded path text, their segments and the walk over them, and the
// removal of "." and ".." segments.
//
// A path's segments are those of its relative part (the text without one leading "/"), split
// at each "/": "a/" has the segments "a" and an empty one; "/" and the empty path have none.
// A segment's name runs to its first ";" or "?", its parameters from there to its end.

#include "Core/Bytes.h"
#include "Core/Exceptions/Exceptions.h"
#include "Core/StringFamily/UString.h"

class URL;
class URLEncodedData;

class URLPathNonAscii : public DebuggableException {};
class NoSuchURLPathComponent : public DebuggableException {};

// A view of encoded ASCII path text (or of a whole URL passed around as a path).
class URLPath {
 public:
  URLPath() = default;
  // Throw URLPathNonAscii for a byte of 0x80 or above.
  explicit URLPath(ConstData bytes);
  URLPath(unsigned char const* begin, unsigned char const* end) : URLPath(ConstData(begin, end)) {}

  unsigned char const* begin() const { return m_begin; }
  unsigned char const* end() const { return m_end; }
  ConstData Bytes() const { return ConstData(m_begin, m_end); }
  UStringRef<UTF8> UText() const { return UStringRef<UTF8>(m_begin, m_end); }
  bool empty() const { return Bytes().empty(); }

  // Not empty and begins with "/".
  bool IsAbsolute() const;
  // Without one leading "/".
  URLPath RelativePart() const;
  ::URL URL() const;

 private:
  unsigned char const* m_begin = nullptr;
  unsigned char const* m_end = nullptr;
};

// Byte-identical texts are equal; otherwise both must be absolute or both not, and segment by
// segment the names must be equal once percent-decoded and the parameters byte for byte.
bool operator==(URLPath const& a, URLPath const& b);

// An owned copy of path text.
class CopiedURLPath {
 public:
  CopiedURLPath() = default;
  explicit CopiedURLPath(URLPath const& path) : m_text(path.UText()) {}
  explicit CopiedURLPath(UStringRef<UTF8> const& text) : m_text(text) {}

  UStringRef<UTF8> UText() const { return m_text.Ref(); }
  ::URL URL() const;

 private:
  CopiedUString<UTF8> m_text;
};

// One segment: its name and its parameters (which begin with the ";" or "?" when present).
class URLPathComponent {
 public:
  URLPathComponent() = default;
  explicit URLPathComponent(ConstData segment) { Scan(segment.begin(), segment.end()); }
  explicit URLPathComponent(UStringRef<UTF8> const& segment) { Scan(segment.begin(), segment.end()); }
  URLPathComponent(unsigned char const* begin, unsigned char const* end) { Scan(begin, end); }

  // Splits the segment into name and parameters.
  void Scan(unsigned char const* begin, unsigned char const* end);

  unsigned char const* begin() const { return m_nameBegin; }
  unsigned char const* end() const { return m_parametersEnd; }
  ConstData Segment() const { return ConstData(m_nameBegin, m_parametersEnd); }
  ConstData Name() const { return ConstData(m_nameBegin, m_nameEnd); }
  ConstData Parameters() const { return ConstData(m_parametersBegin, m_parametersEnd); }
  UStringRef<UTF8> NameUText() const { return UStringRef<UTF8>(m_nameBegin, m_nameEnd); }

  // The name equals the other's once percent-decoded, and the parameters byte for byte.
  bool Matches(URLPathComponent const& other) const;

  static URLPathComponent const dot;
  static URLPathComponent const dotDot;

 private:
  unsigned char const* m_nameBegin = nullptr;
  unsigned char const* m_nameEnd = nullptr;
  unsigned char const* m_parametersBegin = nullptr;
  unsigned char const* m_parametersEnd = nullptr;
};

// Walks the segments of a path's relative part, forwards or backwards.
class URLPathLoop {
 public:
  struct AtStart {};
  struct AtEnd {};

  URLPathLoop(URLPath const& path, AtStart);
  URLPathLoop(URLPath const& path, AtEnd);

  bool IsAtEnd() const { return m_atEnd; }
  // The current segment; valid only while not at the end.
  URLPathComponent const& operator*() const { return m_current; }
  URLPathComponent const* operator->() const { return &m_current; }

  URLPathLoop& operator++();
  URLPathLoop& operator--();
  // A loop at its end equals only a loop at its end; otherwise the current segments must begin
  // at the same place.
  bool operator==(URLPathLoop const& other) const;

 private:
  unsigned char const* m_begin;
  unsigned char const* m_end;
  URLPathComponent m_current;
  bool m_atEnd = false;
};

// The first or last segment; NoSuchURLPathComponent when the relative part is empty.
URLPathComponent FirstComponent(URLPath const& path);
URLPathComponent LastComponent(URLPath const& path);
// Whether the segment of zero-based index n exists, and that segment (NoSuchURLPathComponent).
bool HasPathComponent(unsigned n, URLPath const& path);
URLPathComponent PathComponent(unsigned n, URLPath const& path);

// A copy of the text through one optional leading "/" up to the next "/" or the end.
AutoUString<UTF8> FirstURLPathComponent(UStringRef<UTF8> const& text);
// Removes a trailing "/", then the last "/" and all after it; a text without "/" is emptied.
void RemoveLastURLPathSegment(AutoUString<UTF8>& text);
// The path with its "." and ".." segments resolved ("/a/b/c/./../../g" gives "/a/g").
AutoUString<UTF8> RemoveDotSegments(UStringRef<UTF8> const& path);
inline AutoUString<UTF8> RemoveDotSegments(URLPath const& path) { return RemoveDotSegments(path.UText()); }
