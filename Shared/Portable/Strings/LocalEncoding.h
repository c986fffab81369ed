#pragma once
// The encodings of the process: UTF-8 (a constant), the local code page (the encoding of
// Local8Bit text and of text exchanged with the operating system) and the content-file
// encoding, in which the sites' content messages are written. The client core chooses the
// content-file encoding at start-up and calls InitializeEncoding once on the main thread, after
// InitializeICU and before other threads read these values; the accessors then return
// references without locking. Until then both read "US-ASCII".
//
// The conversions of local text to and from Unicode are the platform layer's (namespace
// MacintoshPlatform). The local code page of this platform is UTF-8
// (Core/StringFamily/LocalCodePage.h), so they are byte copies or UTF-8 transcodings; they never
// consult the local encoding's name.

#include <set>
#include <string>

#include "Core/Exceptions/Exceptions.h"
#include "Core/StringFamily/UString.h"
#include "Strings/IANANamedTextEncoding.h"
#include "Strings/StringOperations.h"

// Sets the content-file encoding to the standardized name of the given character set ("latin1"
// gives "ISO_8859-1:1987"), or to ICU's default converter name when ICU cannot open it, and the
// local encoding to "UTF-8" in every locale. The flag has no effect.
// Never throws.
void InitializeEncoding(std::string const& vkfEncodingName, bool unused);

std::string const& GetVKFEncodingName();
IANANamedTextEncoding const& GetVKFNamedTextEncoding();
std::string const& GetLocalEncodingName();
IANANamedTextEncoding const& GetLocalEncoding();
std::string const& GetUTF8EncodingName();
IANANamedTextEncoding const& GetUTF8Encoding();

// Whether the name is one of the code pages a deployment may choose, compared byte for byte
// ("windows-1252" is one, "Windows-1252" and "UTF-8" are not).
bool IsValidEncoding(UStringRef<UTF8> const& name);
// Replaces the set's contents with those code pages.
void GetValidEncodings(std::set<CopiedUString<UTF8>>& encodings);

namespace MacintoshPlatform {

// The C library refused the text in the current locale.
class MultiByteToWideConvertError : public DebuggableException {};
class WideToMultiByteConvertError : public DebuggableException {};

// Byte copies: local text is UTF-8. Neither validates.
AutoUString<UTF8> ToUTF8(UStringRef<Local8Bit> const& text);
AutoUString<Local8Bit> ToLocal8Bit(UStringRef<UTF8> const& text);

// The local bytes decoded as UTF-8; bytes that are not UTF-8 throw InvalidTextEncoding.
AutoUString<UTF16> ToUTF16(UStringRef<Local8Bit> const& text);
AutoUString<UTF32> ToUTF32(UStringRef<Local8Bit> const& text);
// Encoded as UTF-8; text that is not valid Unicode throws InvalidTextEncoding.
AutoUString<Local8Bit> ToLocal8Bit(UStringRef<UTF16> const& text);
AutoUString<Local8Bit> ToLocal8Bit(UStringRef<UTF32> const& text);

// Through the C library's multibyte and wide-character functions of the current locale, whose
// wide character is a UTF-32 unit. They throw MultiByteToWideConvertError and
// WideToMultiByteConvertError when the locale refuses the text.
AutoUString<UTF32> ToNativeUnicode(UStringRef<Local8Bit> const& text);
AutoUString<Local8Bit> FromNativeUnicode(UStringRef<UTF32> const& text);

// "UTF-8".
IANANamedTextEncoding IANAEncodingName(Local8Bit);

}  // namespace MacintoshPlatform
