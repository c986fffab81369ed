#pragma once
// The agent's conversion functions between UTF-8 and the content-file and local character sets,
// in the form start-up hands to the action scripts (TranscodeHooks.h) and the evaluation context
// uses: each empties the output and answers success. A failed conversion is counted and logged
// by the converter; with a label it also leaves "transcoding {kind} in {label}" in the client
// log's error queue, without one nothing more.

#include "Core/StringFamily/UString.h"
#include "Strings/IANANamedTextEncoding.h"

bool ClientUTF8ToLocal(UStringRef<UTF8> const& text, AutoUString<IANANamedTextEncoding>& output, char const* label);
bool ClientUTF8ToVkf(UStringRef<UTF8> const& text, AutoUString<IANANamedTextEncoding>& output, char const* label);
bool ClientVkfToUTF8(UStringRef<IANANamedTextEncoding> const& text, AutoUString<UTF8>& output, char const* label);
bool ClientLocalToUTF8(UStringRef<IANANamedTextEncoding> const& text, AutoUString<UTF8>& output, char const* label);
