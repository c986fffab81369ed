#pragma once
// The hexadecimal SHA-256 digest of a text, as action records name their scripts.

#include "Core/StringFamily/UString.h"

// 64 lower-case hexadecimal digits of the digest of the text's UTF-8 bytes.
AutoUString<UTF8> GetDataSHA256(UStringRef<UTF8> const& text);
