#include "Files/FileName.h"

#include "Core/Ascii/Ascii.h"
#include "Core/Bytes.h"
#include "Files/FileErrors.h"
#include "Files/ReservedNames.h"
#include "Strings/CaseMapping.h"
#include "Strings/StringOperations.h"
#include "Strings/Transcoder.h"

namespace {

bool IsAscii(UStringRef<UTF8> const& text) { return Ascii::Low().ContainsAll(ConstData(text)); }

// ASCII text is in normalisation form C already; most names are ASCII, so they never reach ICU.
AutoUString<UTF8> Normalized(UStringRef<UTF8> const& text) {
  if (IsAscii(text)) return AutoUString<UTF8>(UTF8(), text.begin(), text.end());
  return CanonicalNFC(text);
}

bool EqualBytes(UStringRef<UTF8> const& a, UStringRef<UTF8> const& b, bool ignoreCase) {
  if (ignoreCase) return Ascii::EqualIgnoringCase(ConstData(a), ConstData(b));
  return a == b;
}

}  // namespace

namespace MacintoshPlatform {

FileName::FileName(UStringRef<UTF8> const& text) : m_text(Normalized(text)) {}

FileName::FileName(AutoUString<UTF8>& text) {
  if (IsAscii(text.Ref())) {
    m_text = text;
  } else {
    m_text = CanonicalNFC(text.Ref());
  }
}

FileName::FileName(FileName const& other) : m_text(UTF8(), other.m_text.begin(), other.m_text.end()) {}

FileName::FileName(FileName&& other) noexcept : m_text(other.m_text) {}

FileName& FileName::operator=(FileName const& other) {
  if (&other != this) {
    AutoUString<UTF8> copy(UTF8(), other.m_text.begin(), other.m_text.end());
    m_text = copy;
  }
  return *this;
}

FileName& FileName::operator=(FileName&& other) noexcept {
  if (&other != this) m_text = other.m_text;
  return *this;
}

void FileName::SetName(AutoUString<UTF8> text) {
  AutoUString<UTF8> normalized = IsAscii(text.Ref()) ? AutoUString<UTF8>(text) : CanonicalNFC(text.Ref());
  m_text = normalized;
}

void FileName::SetName(HFSUniStr255 const& name) {
  if (name.length >= 256) throw IllegalFileNameLength();
  UStringRef<UTF16> const units(name.unicode, name.unicode + name.length);
  for (char16_t unit : units) {
    if (unit == u'/') throw IllegalFileName();
  }
  AutoUString<UTF16> const normalized = CanonicalNFC(units);
  AutoUString<UTF8> text = Transcoder<UTF8, UTF16>()(normalized.Ref());
  m_text = text;
}

}  // namespace MacintoshPlatform

UStringRef<UTF8> FileName::BaseNameString() const {
  UStringRef<UTF8> const text = Ref();
  for (std::uint64_t i = text.SizeInUnits(); i > 0; --i) {
    if (text[i - 1] == '.') return text.substr(0, i - 1);
  }
  return text;
}

FileName FileName::BaseName() const {
  AutoUString<UTF8> base(UTF8(), BaseNameString().begin(), BaseNameString().end());
  // Cut at a "." of an NFC text, so still in NFC: taken over as it is.
  FileName result;
  result.m_text = base;
  return result;
}

bool FileName::HasPrefix(UStringRef<UTF8> const& prefix, bool ignoreCase) const {
  UStringRef<UTF8> const text = Ref();
  if (text.SizeInUnits() < prefix.SizeInUnits()) return false;
  return EqualBytes(text.substr(0, prefix.SizeInUnits()), prefix, ignoreCase);
}

FileName FileName::NameAfterPrefix(UStringRef<UTF8> const& prefix, bool ignoreCase) const {
  if (!HasPrefix(prefix, ignoreCase)) throw PrefixDoesNotMatch();
  if (SizeInUnits() == prefix.SizeInUnits()) throw IllegalFileName();
  // The rest may begin with a combining mark that the cut left alone, so it is normalised again.
  return FileName(Ref().substr(prefix.SizeInUnits()));
}

bool FileName::HasSuffix(UStringRef<UTF8> const& suffix, bool ignoreCase) const {
  UStringRef<UTF8> const text = Ref();
  if (text.SizeInUnits() < suffix.SizeInUnits()) return false;
  return EqualBytes(text.substr(text.SizeInUnits() - suffix.SizeInUnits()), suffix, ignoreCase);
}

bool FileName::HasExtension(UStringRef<UTF8> const& extension, bool ignoreCase) const {
  if (!HasSuffix(extension, ignoreCase)) return false;
  if (!extension.empty() && extension.front() == '.') return true;
  std::uint64_t const size = SizeInUnits();
  std::uint64_t const n = extension.SizeInUnits();
  return n < size && Ref()[size - n - 1] == '.';
}

FileName FileName::NameBeforeExtension(UStringRef<UTF8> const& extension, bool ignoreCase) const {
  if (!HasExtension(extension, ignoreCase)) throw ExtensionDoesNotMatch();
  if (SizeInUnits() == extension.SizeInUnits()) throw IllegalFileName();
  return FileName(Ref().substr(0, SizeInUnits() - extension.SizeInUnits()));
}

FileName FileName::PrefixDigits() const {
  UStringRef<UTF8> const text = Ref();
  std::uint64_t n = 0;
  while (n < text.SizeInUnits() && text[n] >= '0' && text[n] <= '9') ++n;
  if (n == 0) throw IllegalFileName();
  return FileName(text.substr(0, n));
}

ZelnorFileType FileName::ExtensionType() const {
  UStringRef<UTF8> const text = Ref();
  for (std::uint64_t i = text.SizeInUnits(); i > 0; --i) {
    if (text[i - 1] == '.') return AdviceFileTypes::TypeOfExtension(text.substr(i - 1));
  }
  return AdviceFileTypes::TypeOfExtension(text);
}

bool FileName::MatchesWildCard(UStringRef<UTF8> const& pattern) const {
  return MatchesWildCardInternal(Ref(), pattern);
}

bool operator<(MacintoshPlatform::FileName const& a, MacintoshPlatform::FileName const& b) {
  return CompareIgnoreCase(a.Ref(), b.Ref()) < 0;
}

bool operator==(MacintoshPlatform::FileName const& a, MacintoshPlatform::FileName const& b) {
  return a.Ref() == b.Ref();
}

// The rule, as a recursion on (name position i, pattern position j):
//   i at the end:           true when the rest of the pattern is all "*";
//   j at the end:           false;
//   "?" or equal bytes:     (i + 1, j + 1), and nothing else (a "*" of the pattern meeting a
//                           "*" of the name is that one byte);
//   "*" ending the pattern: true;
//   other "*":              (k, j + 1) for any k from i to the last byte;
//   otherwise:              false.
// Walked as it stands it is exponential on patterns such as "*a*a*a*a*b", and patterns come from
// content. Here only the last "*" that acted as a star is kept to return to. That loses
// nothing: between two stars each pattern byte takes exactly one name byte, so the later star
// is first reached at the earliest position any choice of the earlier one can give, and a star
// reached at position i already tries every split that a later arrival (as a star, or as the
// literal "*") could try. The time is at most the product of the two lengths, and about their
// sum for ordinary patterns.
bool MatchesWildCardInternal(UStringRef<UTF8> const& name, UStringRef<UTF8> const& pattern) {
  std::uint64_t const n = name.SizeInUnits();
  std::uint64_t const m = pattern.SizeInUnits();
  std::uint64_t i = 0;
  std::uint64_t j = 0;
  std::uint64_t starJ = npos;
  std::uint64_t starI = 0;
  while (i < n) {
    if (j < m && (pattern[j] == '?' || pattern[j] == name[i])) {
      ++i;
      ++j;
    } else if (j < m && pattern[j] == '*') {
      starJ = j++;
      starI = i;
    } else if (starJ != npos) {
      j = starJ + 1;
      i = ++starI;
    } else {
      return false;
    }
  }
  while (j < m && pattern[j] == '*') ++j;
  return j == m;
}
