#pragma once
// The character-set conversions start-up installs into the action scripts: each takes the
// source text, the output and a label naming the caller for the converter's failure log, and
// answers success.

#include "Core/StringFamily/UString.h"
#include "Strings/IANANamedTextEncoding.h"

using UTF8ToEncodedFunction = bool (*)(UStringRef<UTF8> const& text,
                                       AutoUString<IANANamedTextEncoding>& output, char const* label);
using EncodedToUTF8Function = bool (*)(UStringRef<IANANamedTextEncoding> const& text,
                                       AutoUString<UTF8>& output, char const* label);
