#pragma once
// Checks made before text is trusted or written: that UTF-8 bytes are well-formed, and that a
// text can be represented in a restricted character set (a report or content file in a legacy
// code page, a download list, a request). The checks return a CharacterSetResult
// (Strings/CharacterSet.h) instead of throwing; the messages for people name the restricted set
// and the first character that does not fit it.

#include <string>

#include "Core/Exceptions/Exceptions.h"
#include "Core/StringFamily/UString.h"
#include "Strings/CharacterSet.h"
#include "Strings/IANANamedTextEncoding.h"

// Text that must be written in the content-file encoding cannot be. Its `what` is the class's
// run-time type name; the message for people is the member.
class VKFEncodingRestrictionError : public DebuggableException {
 public:
  explicit VKFEncodingRestrictionError(UStringRef<UTF8> const& fullMessage);
  // A copy copies the message (a plain AutoUString would be taken from the original).
  VKFEncodingRestrictionError(VKFEncodingRestrictionError const& other);
  VKFEncodingRestrictionError& operator=(VKFEncodingRestrictionError const& other);
  ~VKFEncodingRestrictionError() override;

  AutoUString<UTF8> message;
};

// Success when the bytes are well-formed UTF-8 as Unicode defines it: no overlong forms, no
// encoded surrogates, nothing above U+10FFFF, no sequence cut short (noncharacters are
// accepted). Otherwise status 10 (U_INVALID_CHAR_FOUND) without a function name, the invalid
// characters being the first ill-formed sequence's lead byte and the continuation bytes after it
// that were still acceptable.
CharacterSetResult ValidateEncoding(UStringRef<UTF8> const& text);
// The same test without a result to build: for callers that check many short texts (the lines
// of a file) and want the result only of a text that fails.
bool IsWellFormedUTF8(UStringRef<UTF8> const& text) noexcept;

// Success when the text, read in the character set of its tag, converts into the named target
// set. Every failure is reported in the result, a set that cannot be opened included; only
// NamedNotIANAUTF8Encoding is thrown (for non-ASCII text whose tag is not UTF-8 meeting a UTF-8
// set).
CharacterSetResult ValidateEncoding(UStringRef<IANANamedTextEncoding> const& text, std::string const& target);
CharacterSetResult ValidateEncoding(UStringRef<IANANamedTextEncoding> const& text,
                                    IANANamedTextEncoding const& target);
// Local text is read as tagged with GetLocalEncoding(), UTF-8 text with GetUTF8Encoding()
// (Strings/LocalEncoding.h).
CharacterSetResult ValidateEncoding(UStringRef<Local8Bit> const& text, std::string const& target);
CharacterSetResult ValidateEncoding(UStringRef<Local8Bit> const& text, IANANamedTextEncoding const& target);
CharacterSetResult ValidateEncoding(UStringRef<UTF8> const& text, std::string const& target);
CharacterSetResult ValidateEncoding(UStringRef<UTF8> const& text, IANANamedTextEncoding const& target);

// "This text is restricted to the {setName} character set.", the set's description following
// its name in parentheses when there is one: "... the windows-1252 (Latin 1 / Western European)
// character set."
AutoUString<UTF8> GetInvalidEncodingMessage(std::string const& setName);
AutoUString<UTF8> GetInvalidEncodingMessage(IANANamedTextEncoding const& setName);

// The first character of the text that the named set cannot represent, as 'é' (U+00E9); empty
// when every character fits or the set cannot be opened. Never throws a conversion failure.
AutoUString<UTF8> GetInvalidEncodingCharacter(UStringRef<UTF8> const& text, std::string const& setName);
AutoUString<UTF8> GetInvalidEncodingCharacter(UStringRef<UTF8> const& text,
                                              IANANamedTextEncoding const& setName);

// Returns when the text can be written in the content-file encoding (GetVKFEncodingName());
// otherwise throws VKFEncodingRestrictionError whose message is the prefix, a space and the
// restriction sentence of that encoding.
void ThrowIfNotVKF(UStringRef<UTF8> const& text, UStringRef<UTF8> const& messagePrefix);
