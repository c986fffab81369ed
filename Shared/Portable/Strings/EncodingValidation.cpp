/*
 * Decides whether text fits a character set by converting it there and dropping the output, and
 * words the complaint when it does not fit. The overloads of ValidateEncoding with a target funnel
 * into one that takes tagged text and a target name, and that opens two converters for each call.
 * UTF-8 is also checked by a scan of its own, which needs no converter. Failures to open or
 * convert come back as a CharacterSetResult; ThrowIfNotVKF turns a failed one into an exception.
 */
#include "Strings/EncodingValidation.h"

#include <unicode/utf8.h>
#include <unicode/utypes.h>

#include <algorithm>
#include <cstdint>

#include "Core/Ascii/AsciiNumerals.h"
#include "Core/Ascii/WordScan.h"
#include "Strings/LocalEncoding.h"
#include "Strings/StringOperations.h"
#include "Strings/Transcoder.h"
#include "Strings/UFormat.h"

VKFEncodingRestrictionError::VKFEncodingRestrictionError(UStringRef<UTF8> const& fullMessage)
    : message(UTF8(), fullMessage.begin(), fullMessage.begin() + fullMessage.SizeInUnits()) {}

VKFEncodingRestrictionError::VKFEncodingRestrictionError(VKFEncodingRestrictionError const& other)
    : DebuggableException(other), message(UTF8(), other.message.begin(), other.message.end()) {}

VKFEncodingRestrictionError& VKFEncodingRestrictionError::operator=(
    VKFEncodingRestrictionError const& other) {
  if (this != &other) {
    DebuggableException::operator=(other);
    message = AutoUString<UTF8>(UTF8(), other.message.begin(), other.message.end());
  }
  return *this;
}

VKFEncodingRestrictionError::~VKFEncodingRestrictionError() = default;

namespace {

bool IsContinuation(unsigned char b) { return b >= 0x80 && b <= 0xbf; }

std::string NameOf(IANANamedTextEncoding const& encoding) { return MakeString(encoding.Name()); }

UStringRef<IANANamedTextEncoding> Tagged(unsigned char const* begin, std::uint64_t size,
                                         IANANamedTextEncoding const& encoding) {
  return UStringRef<IANANamedTextEncoding>(begin, begin + size, encoding);
}

}  // namespace

namespace {

// Where the first ill-formed sequence of the text begins (its size when there is none), and how
// many of its bytes were still acceptable.
struct IllFormed {
  std::uint64_t at;
  // At least 1 for an ill-formed sequence, since the lead byte counts even when it is the bad one.
  std::int32_t length;
};

IllFormed FirstIllFormed(unsigned char const* s, std::uint64_t size) {
  std::uint64_t i = 0;
  // At the top of each pass the bytes before i are well-formed and i stands at the start of a
  // sequence, so the first failure found is the first in the text.
  while (i < size) {
    unsigned char const lead = s[i];
    std::uint64_t const left = size - i;
    if (lead < 0x80) {
      ++i;
      // Most text is ASCII: eight bytes at a time while none has its high bit set.
      while (size - i >= 8 && AllAscii(LoadWord8(s + i))) i += 8;
    } else if (lead >= 0xe1 && lead <= 0xec && left >= 3 && IsContinuation(s[i + 1]) &&
               IsContinuation(s[i + 2])) {
      // For leads E1 to EC any two continuation bytes are valid. E0 (overlong forms) and ED
      // (surrogates) restrict the second byte, so they are left to ICU below.
      i += 3;
    } else if (lead >= 0xc2 && lead <= 0xdf && left >= 2 && IsContinuation(s[i + 1])) {
      // C0 and C1 could only begin overlong forms, so they are outside this range and fail in the
      // ICU branch.
      i += 2;
    } else {
      // A sequence has at most four bytes, so ICU never needs more of the text than that; its
      // 32-bit lengths then hold whatever the text's size.
      int32_t const length = static_cast<int32_t>(std::min<std::uint64_t>(left, 4));
      // ICU expects the index just past the lead byte and moves it over the bytes it accepts. For
      // E2 82 41 it stops at 2, so the reported length is 2 and the 41 is not blamed.
      int32_t next = 1;
      // A strictness of -1 reports ill-formed input as a negative value and accepts
      // noncharacters.
      if (utf8_nextCharSafeBody(s + i, &next, length, lead, -1) < 0) return {i, next};
      i += std::uint64_t(next);
    }
  }
  return {size, 0};
}

}  // namespace

bool IsWellFormedUTF8(UStringRef<UTF8> const& text) noexcept {
  std::uint64_t const size = text.SizeInUnits();
  // An ill-formed sequence starts before the end of the text, so only a clean scan returns the
  // size itself. Empty text is well-formed.
  return FirstIllFormed(text.begin(), size).at == size;
}

CharacterSetResult ValidateEncoding(UStringRef<UTF8> const& text) {
  unsigned char const* const s = text.begin();
  IllFormed const found = FirstIllFormed(s, text.SizeInUnits());
  if (found.at != text.SizeInUnits()) {
    // No ICU function produced this status, so the name is null and the message leaves it empty.
    // The result carries only the bytes of the first ill-formed sequence.
    return CharacterSetResult(ICUResult(U_INVALID_CHAR_FOUND, nullptr),
                              reinterpret_cast<char const*>(s + found.at), std::size_t(found.length));
  }
  return CharacterSetResult(ICUResult(nullptr));
}

CharacterSetResult ValidateEncoding(UStringRef<IANANamedTextEncoding> const& text,
                                    std::string const& target) {
  try {
    // Both sets stop at the first bad character: the source on bytes malformed in the text's own
    // set, the target on characters it lacks. Escaping or substituting would make the conversion
    // succeed and hide the misfit.
    CharacterSet source(text.Encoding().NameCString(), CharacterSet::StopOnInvalidCharacter, true);
    CharacterSet targetSet(target, CharacterSet::StopOnInvalidCharacter, true);
    // The conversion tags the output itself. The name as given may be longer than a tag holds
    // (ICU ignores the punctuation of names), so it is not used as one.
    AutoUString<IANANamedTextEncoding> output;
    CharacterSetResult result = source.Convert(text, targetSet, output);
    // For a target other than UTF-8 the conversion's own verdict is final.
    if (!result.IsSuccess() || !targetSet.IsUTF8()) return result;
    // A conversion into UTF-8 may have copied the text without looking at it.
    UStringRef<UTF8> const bytes(output.begin(), output.end());
    if (!(output.Encoding() == GetUTF8Encoding()) &&
        std::any_of(bytes.begin(), bytes.end(), [](unsigned char b) { return b >= 0x80; })) {
      // This is not an ICUResult, so the handler below lets it through to the caller, as it does
      // when Convert throws the same type. Callers must expect it besides the returned result.
      throw NamedNotIANAUTF8Encoding();
    }
    return ValidateEncoding(bytes);
  } catch (ICUResult const& failure) {
    // A character set that cannot be opened, such as one with a name unknown to ICU, is thus
    // reported as a failed result, in the same way as text that does not fit.
    return CharacterSetResult(failure);
  }
}

CharacterSetResult ValidateEncoding(UStringRef<IANANamedTextEncoding> const& text,
                                    IANANamedTextEncoding const& target) {
  return ValidateEncoding(text, NameOf(target));
}

CharacterSetResult ValidateEncoding(UStringRef<Local8Bit> const& text, std::string const& target) {
  auto const* bytes = reinterpret_cast<unsigned char const*>(text.begin());
  // Local text carries no name of its own, so it is tagged with the local encoding, which then
  // selects the source converter.
  return ValidateEncoding(Tagged(bytes, text.SizeInUnits(), GetLocalEncoding()), target);
}

CharacterSetResult ValidateEncoding(UStringRef<Local8Bit> const& text, IANANamedTextEncoding const& target) {
  return ValidateEncoding(text, NameOf(target));
}

CharacterSetResult ValidateEncoding(UStringRef<UTF8> const& text, std::string const& target) {
  return ValidateEncoding(Tagged(text.begin(), text.SizeInUnits(), GetUTF8Encoding()), target);
}

CharacterSetResult ValidateEncoding(UStringRef<UTF8> const& text, IANANamedTextEncoding const& target) {
  return ValidateEncoding(text, NameOf(target));
}

AutoUString<UTF8> GetInvalidEncodingMessage(std::string const& setName) {
  static constexpr char kFormat[] = "This text is restricted to the {setName} character set.";
  std::string described = setName;
  // The lookup needs the exact standardized name. "windows-1252" becomes "windows-1252 (Latin 1 /
  // Western European)"; a name without a description stands alone.
  std::string const& description = GetIANACharacterSetDescription(setName);
  if (!description.empty()) described += " (" + description + ")";
  return MakeUString(UFormat(UTF8Ref(kFormat), UTF8Ref(kFormat)).With(described));
}

AutoUString<UTF8> GetInvalidEncodingMessage(IANANamedTextEncoding const& setName) {
  return GetInvalidEncodingMessage(NameOf(setName));
}

// Finds the first character the set lacks by a round trip: converting into the set writes such
// characters as escapes, and converting back makes those searchable as UTF-8. For the euro sign
// and ISO-8859-1 the result is "'€' (U+20AC)". It is empty when no escape is found, the set cannot
// be opened or either conversion fails.
AutoUString<UTF8> GetInvalidEncodingCharacter(UStringRef<UTF8> const& text, std::string const& setName) {
  AutoUString<UTF8> back;
  try {
    CharacterSet set(setName, CharacterSet::EscapeInvalidCharacters, true);
    AutoUString<IANANamedTextEncoding> converted;
    if (set.ConvertFromUTF8(text, converted).IsSuccess()) {
      AutoUString<UTF8> roundTrip;
      if (set.ConvertToUTF8(converted, roundTrip).IsSuccess()) back = roundTrip;
    }
  } catch (DebuggableException const&) {
    return AutoUString<UTF8>();
  }
  // Characters the set lacks came back as ICU's escapes, "{U+00E9}".
  static constexpr unsigned char kMark[] = {'U', '+'};
  UStringRef<UTF8> const mark(kMark, kMark + 2);
  UStringRef<UTF8> rest = back.Ref();
  for (;;) {
    unsigned char const* const found = Find(rest, mark);
    if (found == rest.end()) return AutoUString<UTF8>();
    UStringRef<UTF8> const after(found + 2, rest.end());
    unsigned char const* const close = std::find(after.begin(), after.end(), '}');
    std::uint32_t codePoint = 0;
    if (close != after.end() &&
        TryReadAsciiHexNumeral(ConstData(after.begin(), close), codePoint) == ReadNumeralResult::Read) {
      // Runs from the "U" up to but not including the brace, so "{U+20AC}" yields "U+20AC".
      UStringRef<UTF8> const escape(found, close);
      AutoUString<UTF8> character;
      try {
        unsigned int const unit = codePoint;
        character = Transcoder<UTF8, UTF32>()(UStringRef<UTF32>(&unit, &unit + 1));
      } catch (InvalidTextEncoding const&) {
        // A number that cannot be transcoded to a character is described by its escape alone.
        return AutoUString<UTF8>(UTF8(), escape.begin(), escape.end());
      }
      // The 5 counts the added punctuation: the opening quote, the three units of "' (" and the
      // closing parenthesis.
      AutoUString<UTF8> description(UTF8(), 0, character.SizeInUnits() + escape.SizeInUnits() + 5);
      description += UTF8Ref("'");
      description += character.Ref();
      description += UTF8Ref("' (");
      description += escape;
      description += UTF8Ref(")");
      return description;
    }
    // A "U+" without a hexadecimal number and brace after it is ordinary text. The search resumes
    // behind it, so every pass shortens the rest and the loop ends.
    rest = after;
  }
}

AutoUString<UTF8> GetInvalidEncodingCharacter(UStringRef<UTF8> const& text,
                                              IANANamedTextEncoding const& setName) {
  return GetInvalidEncodingCharacter(text, NameOf(setName));
}

void ThrowIfNotVKF(UStringRef<UTF8> const& text, UStringRef<UTF8> const& messagePrefix) {
  std::string const& vkf = GetVKFEncodingName();
  if (ValidateEncoding(text, vkf).IsSuccess()) return;
  // The prefix is the caller's text, not a format: its braces must stay literal.
  EscapedFormatString const prefix(messagePrefix);
  // Only the placeholder added here is left for formatting, and it receives the restriction
  // sentence. A prefix "Name:" gives "Name: This text is restricted to the ... character set."
  AutoUString<UTF8> const format = prefix.Ref() + UTF8Ref(" {invalidEncodingMessage}");
  AutoUString<UTF8> const restriction = GetInvalidEncodingMessage(vkf);
  AutoUString<UTF8> const message = MakeUString(UFormat(format, format).With(restriction));
  throw VKFEncodingRestrictionError(message);
}
