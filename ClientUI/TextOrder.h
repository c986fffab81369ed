#pragma once
// The order of the texts in the UI's sortable lists: case-insensitive under Unicode's default
// case folding, compared in UTF-16 units; not locale-aware, and digit runs compare character by
// character ("item10" before "item9").

#include "Core/StringFamily/OwnedUString.h"
#include "Core/StringFamily/UStringRef.h"

// True when the first text sorts strictly before the second.
bool CompareUTF8Strings(UStringRef<UTF8> const& a, UStringRef<UTF8> const& b);
bool CaseInsensitiveSortCompare(CopiedUString<UTF8> const& a, CopiedUString<UTF8> const& b);
// Whether the text holds the searched text anywhere, both under the same case folding; the empty
// text is held by every text.
bool ContainsIgnoringCase(UStringRef<UTF8> const& text, UStringRef<UTF8> const& searched);

namespace MacintoshPlatform {
bool CompareUTF8Strings(UStringRef<UTF8> const& a, UStringRef<UTF8> const& b);
}  // namespace MacintoshPlatform
