#pragma once
// Whole-string percent coding (RFC 3986): every byte outside a set of allowed bytes is written
// as "%" and two lower-case hexadecimal digits; "%" and two hexadecimal digits of either case
// decode to their byte, and everything else (a "%" without two digits after it, "+") is copied.
// The work is done by the URL coders (Network/URL/URLEncoding.h); the allowed set is most often
// URLEncoder::Unreserved().
//
// Coding never fails. Only the conversions between character sets raise, as the character sets
// do (a CharacterSetResult or ICUResult).

#include <cstdint>
#include <string>

#include "Core/Ascii/ByteSet.h"
#include "Core/Bytes.h"
#include "Core/StringFamily/UString.h"
#include "Network/URL/URL.h"
#include "Network/URL/URLEncoding.h"
#include "Strings/CharacterSet.h"
#include "Strings/IANANamedTextEncoding.h"

std::uint64_t PercentEncodedLength(unsigned char const* begin, unsigned char const* end, ByteSet const& set);
// The exact decoded length: an escape counts one, every other byte one.
std::uint64_t PercentDecodedLength(unsigned char const* begin, unsigned char const* end);

std::string PercentEncode(ConstData bytes, ByteSet const& set);
std::string PercentDecode(ConstData bytes);

// The results keep the argument's character set, also when empty.
AutoUString<IANANamedTextEncoding> PercentEncodeNamed(UStringRef<IANANamedTextEncoding> const& text,
                                                      ByteSet const& set);
AutoUString<IANANamedTextEncoding> PercentDecodeNamed(UStringRef<IANANamedTextEncoding> const& text);

AutoUString<UTF8> PercentEncodeUTF8(UStringRef<UTF8> const& text, ByteSet const& set);
// The decoded bytes are not checked to be UTF-8.
AutoUString<UTF8> PercentDecodeUTF8(UStringRef<UTF8> const& text);

// The text converted to the target character set, then encoded: plain ASCII.
AutoUString<UTF8> PercentEncodeToUTF8WithEncoding(UStringRef<UTF8> const& text,
                                                  IANANamedTextEncoding const& target, ByteSet const& set,
                                                  CharacterSet::InvalidCharacterAction action);
// The text decoded, read as text of the source character set and converted to UTF-8.
AutoUString<UTF8> PercentDecodeToUTF8WithEncoding(UStringRef<UTF8> const& escaped,
                                                  IANANamedTextEncoding const& source,
                                                  CharacterSet::InvalidCharacterAction action);
// The escaped UTF-8 text re-expressed in the target character set: plain runs are converted with
// the action; each run of escapes is decoded as UTF-8, converted with substitution, and escaped
// again byte by byte. With the target windows-1252, "caf%c3%a9" becomes "caf%e9".
AutoUString<IANANamedTextEncoding> PercentEncodedUTF8ToEncoding(UStringRef<UTF8> const& escaped,
                                                                IANANamedTextEncoding const& target,
                                                                CharacterSet::InvalidCharacterAction action);

// The URL's text with every path segment decoded and encoded again with the unreserved set;
// scheme, authority, query and fragment stay as they are. A URL without a path is unchanged.
AutoUString<UTF8> PercentEncodeURL(URL const& url);
// The same with each segment decoded twice and encoded in the given character set (a character
// the set lacks stops the conversion).
AutoUString<UTF8> PercentEncodeURLWithEncoding(URL const& url, IANANamedTextEncoding const& encoding);
