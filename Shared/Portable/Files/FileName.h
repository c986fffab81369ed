#pragma once
// FileName: one component of a path, without any "/". The text is always held in Unicode
// normalisation form C, so that names that differ only in composed and decomposed accents are
// one name. Every test and cut below works on the UTF-8 bytes of the normalised text.

#include <cstdint>

#include "Core/StringFamily/UString.h"

class ZelnorFileType;

// A counted UTF-16 name as file systems with 255-unit names hand it over: the length field may
// claim more units than the array holds, which is refused.
struct HFSUniStr255 {
  std::uint16_t length = 0;
  char16_t unicode[255] = {};
};

namespace MacintoshPlatform {

class FileName {
 public:
  FileName() = default;
  explicit FileName(UStringRef<UTF8> const& text);
  // Takes the text over when it is ASCII, which is normalised already.
  explicit FileName(AutoUString<UTF8>& text);
  explicit FileName(AutoUString<UTF8>&& text) : FileName(text) {}
  // The other name is normalised already: a plain copy.
  FileName(FileName const& other);
  FileName(FileName&& other) noexcept;
  FileName& operator=(FileName const& other);
  FileName& operator=(FileName&& other) noexcept;
  ~FileName() = default;

  void SetName(AutoUString<UTF8> text);
  // Throws IllegalFileNameLength for a length of 256 or more and IllegalFileName for a unit
  // that is "/".
  void SetName(HFSUniStr255 const& name);

  UStringRef<UTF8> Ref() const { return m_text.Ref(); }
  operator UStringRef<UTF8>() const { return m_text.Ref(); }  // NOLINT: a name is a view of its text
  std::uint64_t SizeInUnits() const { return m_text.SizeInUnits(); }
  bool empty() const { return m_text.empty(); }

 protected:
  AutoUString<UTF8> m_text;
};

}  // namespace MacintoshPlatform

class FileName : public MacintoshPlatform::FileName {
 public:
  using MacintoshPlatform::FileName::FileName;
  FileName() = default;

  // The text before the last "."; all of it without a "."; ".profile" gives the empty text.
  UStringRef<UTF8> BaseNameString() const;
  FileName BaseName() const;

  // `ignoreCase` folds only the ASCII letters.
  bool HasPrefix(UStringRef<UTF8> const& prefix, bool ignoreCase) const;
  // Throws PrefixDoesNotMatch without the prefix and IllegalFileName when nothing would remain.
  FileName NameAfterPrefix(UStringRef<UTF8> const& prefix, bool ignoreCase) const;
  bool HasSuffix(UStringRef<UTF8> const& suffix, bool ignoreCase) const;
  // "a.txt" has the extensions ".txt" and "txt", not "a.txt" and not "xt".
  bool HasExtension(UStringRef<UTF8> const& extension, bool ignoreCase) const;
  // Throws ExtensionDoesNotMatch without the extension and IllegalFileName when nothing would
  // remain. The "." stays when the extension text does not hold it.
  FileName NameBeforeExtension(UStringRef<UTF8> const& extension, bool ignoreCase) const;
  // The leading run of ASCII digits; throws IllegalFileName when the name does not begin with one.
  FileName PrefixDigits() const;
  // The type of the extension from the last "." (the whole name without one).
  ZelnorFileType ExtensionType() const;
  // "?" is exactly one byte, "*" any run of bytes; letter case is significant.
  bool MatchesWildCard(UStringRef<UTF8> const& pattern) const;
};

// Names are ordered by CompareIgnoreCase of their texts; equality is byte for byte.
bool operator<(MacintoshPlatform::FileName const& a, MacintoshPlatform::FileName const& b);
bool operator==(MacintoshPlatform::FileName const& a, MacintoshPlatform::FileName const& b);

// The wildcard rule shared by names and directory enumeration. Patterns come from content: the
// time is bounded by the product of the two lengths, also on patterns such as "*a*a*a*a*b".
bool MatchesWildCardInternal(UStringRef<UTF8> const& name, UStringRef<UTF8> const& pattern);
