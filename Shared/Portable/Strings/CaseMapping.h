#pragma once
// Full Unicode case mapping of UTF-8 text and normalisation to NFC, with comparisons under which
// canonically equivalent texts are equal. The relevance language holds its string values in NFC
// and maps their case here; file names are normalised the same way. Changing the case of ASCII
// letters alone is the ASCII tables' task (Core/Ascii/Ascii.h).
//
// ICU failures are thrown as ICUResult (Strings/CharacterSet.h): named after the case-map call
// that failed, without a name from normalisation and comparison. Invalid UTF-8 given to the
// UTF-8 forms of normalisation and comparison throws InvalidTextEncoding before ICU sees it.
// ICU takes lengths as 32-bit values, so a text of 2^31 units or more is refused as an
// ICUResult of U_ILLEGAL_ARGUMENT_ERROR.
//
// The free functions may run on any thread: they open their own case map, and the normaliser
// is ICU's shared, immutable one. A CaseMap is used by one thread at a time.

#include <cstdint>
#include <memory>

#include "Core/StringFamily/UString.h"

struct UCaseMap;

class CaseMap {
 public:
  // Opens a case map for the locale ("" is the root locale). Throws ICUResult
  // ("ucasemap_open").
  explicit CaseMap(char const* locale);
  CaseMap(CaseMap const&) = delete;
  CaseMap& operator=(CaseMap const&) = delete;
  ~CaseMap();

  // The full mapping under the map's locale, which may change the length ("ß" upper-cases to
  // "SS"). Throws ICUResult ("ucasemap_utf8ToLower", "ucasemap_utf8ToUpper").
  AutoUString<UTF8> ToLower(UStringRef<UTF8> const& text) const;
  AutoUString<UTF8> ToUpper(UStringRef<UTF8> const& text) const;

 private:
  struct Closer {
    void operator()(UCaseMap* map) const noexcept;
  };

  std::unique_ptr<UCaseMap, Closer> m_map;
};

// The same mappings under the root locale.
AutoUString<UTF8> ToUpper(UStringRef<UTF8> const& text);
AutoUString<UTF8> ToUpper(AutoUString<UTF8> const& text);
AutoUString<UTF8> ToUpper(CopiedUString<UTF8> const& text);
AutoUString<UTF8> ToLower(UStringRef<UTF8> const& text);
AutoUString<UTF8> ToLower(AutoUString<UTF8> const& text);
AutoUString<UTF8> ToLower(CopiedUString<UTF8> const& text);

// Negative, 0 or positive as a sorts before, equal to or after b under canonical equivalence;
// the IgnoreCase forms compare the case-folded texts.
std::int32_t CompareNFC(UStringRef<UTF16> const& a, UStringRef<UTF16> const& b);
std::int32_t CompareIgnoreCaseNFC(UStringRef<UTF16> const& a, UStringRef<UTF16> const& b);
std::int32_t CompareNFC(UStringRef<UTF8> const& a, UStringRef<UTF8> const& b);
std::int32_t CompareIgnoreCaseNFC(UStringRef<UTF8> const& a, UStringRef<UTF8> const& b);

// The text in NFC. Text that is in NFC already is copied without normalising.
AutoUString<UTF16> CanonicalNFC(UStringRef<UTF16> const& text);
AutoUString<UTF8> CanonicalNFC(UStringRef<UTF8> const& text);
// Local text (UTF-8 on this platform) in NFC, as UTF-8.
AutoUString<UTF8> Local8BitCanonicalNFC(UStringRef<Local8Bit> const& text);
