#pragma once
// Texts handed to the windowing layer: zero-terminated UTF-8 copies.

#include "Core/StringFamily/OwnedUString.h"

namespace MacintoshPlatform {

// The zero-terminated copy of the text; a text that holds a zero byte cannot be one, and gives
// the translation of "<Invalid String>" instead.
AutoNullTerminated<UTF8> MakePlatformString(UStringRef<UTF8> const& text);

}  // namespace MacintoshPlatform
