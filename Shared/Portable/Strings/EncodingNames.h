#pragma once
// The names of character sets. Two IANANamedTextEncoding tags are equal when their names are
// equal after NormalizeIANAEncoding: ASCII case is ignored and the common aliases of US-ASCII
// and ISO-8859-1 name the same set. Nothing else is normalised: "utf8" is not "UTF-8", and
// "cp1252" is not "windows-1252".

#include "Core/StringFamily/Encodings.h"
#include "Strings/IANANamedTextEncoding.h"

// The name with its ASCII letters lower-cased, replaced by "us-ascii" or "iso-8859-1" when it is
// an alias of one of them.
IANANamedTextEncoding NormalizeIANAEncoding(IANANamedTextEncoding const& name);

// The IANA name of a Unicode tag: "UTF-8", "UTF-16LE" or "UTF-32LE" (the machine's byte order).
template <typename E>
IANANamedTextEncoding IANAEncodingName(E encoding);
template <>
IANANamedTextEncoding IANAEncodingName<UTF8>(UTF8);
template <>
IANANamedTextEncoding IANAEncodingName<UTF16>(UTF16);
template <>
IANANamedTextEncoding IANAEncodingName<UTF32>(UTF32);
