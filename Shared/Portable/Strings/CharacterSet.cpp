/*
 * Converts text between ICU character sets, UTF-8 and UTF-16, and maps the many aliases of a set
 * to one standard name. A CharacterSet owns an ICU converter whose callbacks decide what happens
 * to characters that cannot be converted; its public conversions hand over to the templates in
 * Steps, which choose between a plain copy, one direct ICU call and a route through UTF-16.
 * Results travel as ICUResult or CharacterSetResult: conversions return them, while opening a set
 * and the transcoders at the end throw them. A converter keeps state between calls, so one set
 * must not be used by two threads at once. InitializeICU sets the process locale before it starts
 * ICU, so it belongs ahead of the other calls.
 */
#include "Strings/CharacterSet.h"

#include <unicode/uclean.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/uversion.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cstdio>
#include <initializer_list>
#include <limits>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "Core/Logging/LogPort.h"
#include "Strings/LocalEncoding.h"
#include "Strings/StringOperations.h"

static_assert(std::is_same_v<UChar, char16_t>, "UTF-16 strings are handed to ICU as they are");

namespace {

// The longest text ICU takes in one call; its lengths are 32-bit.
constexpr std::uint64_t kMaximumICULength = std::uint64_t(std::numeric_limits<std::int32_t>::max());

// Room of `units`, at least the 64 units every string holds inside itself, clamped to what ICU
// can be told.
std::int32_t ICURoom(std::uint64_t units) {
  // Five units give 64, and five thousand million give 2147483647. The clamp comes before the
  // cast, which would otherwise wrap to a wrong or negative length.
  return std::int32_t(std::min(std::max<std::uint64_t>(units, 64), kMaximumICULength));
}

// The string may own more room than a 32-bit capacity can express; ICU is then told of only the
// first 2147483647 units.
std::int32_t Capacity(std::uint64_t capacity) { return std::int32_t(std::min(capacity, kMaximumICULength)); }

// ICU's converter calls take char pointers whatever unit type the encoding uses. The pointer
// refers to the text's own storage, and the length has to be passed along with it.
template <typename E>
char const* Bytes(UStringRef<E> const& text) {
  return reinterpret_cast<char const*>(text.begin());
}

// Changes only the encoding tag: no byte is copied or checked, and the result points into the same
// storage, so it must not outlive the text. The unit count is carried over unchanged, which is
// right only when both encodings have units of the same size.
template <typename To, typename From>
UStringRef<To> Retag(UStringRef<From> const& text, To const& encoding = To()) {
  auto const* begin = reinterpret_cast<typename To::Unit const*>(text.begin());
  return UStringRef<To>(begin, begin + text.SizeInUnits(), encoding);
}

// Turns a reference, often one made by Retag, into a string with storage of its own.
template <typename E>
AutoUString<E> CopyOf(UStringRef<E> const& text, E const& encoding) {
  return AutoUString<E>(encoding, text.begin(), text.end());
}

CharacterSetResult Success() { return CharacterSetResult(ICUResult(nullptr)); }

// False for empty input. The lambda takes unsigned char because a signed char would never compare
// as 0x80 or more.
bool HasNonAsciiByte(ConstData bytes) {
  return std::any_of(bytes.begin(), bytes.end(), [](unsigned char byte) { return byte >= 0x80; });
}

// Well-formed UTF-8 as Unicode defines it (no overlong forms, no surrogates, nothing above
// U+10FFFF, no sequence cut short): such text passes between two UTF-8 sides as it is. Anything
// else goes through a real conversion, which substitutes or stops as the action says.
bool IsWellFormedUTF8(ConstData bytes) {
  unsigned char const* p = bytes.begin();
  unsigned char const* const end = bytes.end();
  while (p != end) {
    unsigned char const lead = *p;
    if (lead < 0x80) {
      ++p;
      continue;
    }
    // The range of the second byte depends on the lead; the others are plain continuations.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    std::size_t length = 0;
    // C0 and C1 could begin only overlong forms of ASCII, so they fall through to the final else,
    // together with stray continuation bytes (80 to BF) and F5 to FF, which would lead beyond
    // U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;   // overlong below U+0800
      if (lead == 0xED) high = 0x9F;  // the surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;   // overlong below U+10000
      if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
    } else {
      return false;
    }
    // Must come before the continuation bytes are read: for a text ending in E2 82, two bytes
    // remain where three are needed, and p[2] would lie past the end.
    if (std::size_t(end - p) < length) return false;
    // This narrowed range does the work of decoding. E0 80 80 fails because 80 is below A0, and ED
    // A0 80, which would be the surrogate U+D800, fails because A0 is above 9F.
    if (p[1] < low || p[1] > high) return false;
    for (std::size_t i = 2; i < length; ++i) {
      if (p[i] < 0x80 || p[i] > 0xBF) return false;
    }
    p += length;
  }
  return true;
}

// "\x" and eight upper-case hexadecimal digits per unit.
template <typename Unit>
std::string InvalidText(Unit const* units, std::size_t count) {
  std::string text;
  // Ten characters a unit: the backslash, the x and eight digits.
  text.reserve(count * 10);
  for (std::size_t i = 0; i < count; ++i) {
    using Unsigned = std::make_unsigned_t<Unit>;
    char digits[16];
    // The step through the unsigned type of the same width prevents sign extension: a char holding
    // FF prints as \x000000FF and not as \xFFFFFFFF.
    std::snprintf(digits, sizeof digits, "\\x%08X", unsigned(Unsigned(units[i])));
    text += digits;
  }
  return text;
}

// Names compared the way ICU compares converter names: ignoring case, "-", "_" and spaces.
bool IsOneOf(char const* name, std::initializer_list<char const*> aliases) {
  return std::any_of(aliases.begin(), aliases.end(),
                     [name](char const* alias) { return ucnv_compareNames(name, alias) == 0; });
}

// ICU gives the Korean code pages several converters and IANA names; the system knows them all
// as one set.
bool IsKoreanAlias(char const* name) {
  return IsOneOf(name, {"windows-949-2000", "windows-949", "KS_C_5601-1987", "KS_C_5601-1989", "KSC_5601",
                        "csKSC56011987", "korean", "iso-ir-149", "ms949", "x-KSC5601"});
}

bool IsThaiAlias(char const* name) {
  return IsOneOf(name, {"windows-874-2000", "TIS-620", "windows-874", "MS874", "x-windows-874"});
}

// ICU's IANA name of the named converter, or null.
char const* IANAName(char const* name) {
  // ICU may set a warning such as an ambiguous alias and still give a name, so only a failure
  // status is turned into null. A name without an IANA entry gives null as well. The string
  // belongs to ICU and must not be freed.
  UErrorCode status = U_ZERO_ERROR;
  char const* standard = ucnv_getStandardName(name, "IANA", &status);
  return U_SUCCESS(status) ? standard : nullptr;
}

// Sets the converter's callbacks of both directions with one option. A caller that made ICU
// calls before passes their status on, so that a warning one of them left stays in the result.
ICUResult SetCallbacks(UConverter* converter, UConverterFromUCallback fromUnicode,
                       UConverterToUCallback toUnicode, char const* option,
                       UErrorCode status = U_ZERO_ERROR) {
  // ICU keeps `option` as a bare pointer and passes it to the callback during later conversions,
  // so it must live as long as the converter uses it; string literals do. The two nulls after it
  // decline the previous callback and its context.
  ucnv_setFromUCallBack(converter, fromUnicode, option, nullptr, nullptr, &status);
  if (U_FAILURE(status)) return ICUResult(status, "ucnv_setFromUCallBack");
  ucnv_setToUCallBack(converter, toUnicode, option, nullptr, nullptr, &status);
  return ICUResult(status, "ucnv_setToUCallBack");
}

// The failure with the bytes or UTF-16 units that stopped the converter, as `get` (ICU's reader
// of one of the two) gives them; the failure alone when they cannot be read.
template <typename Unit>
CharacterSetResult WithInvalidCharacters(ICUResult const& failure, UConverter const* converter,
                                         void (*get)(UConverter const*, Unit*, std::int8_t*, UErrorCode*)) {
  // 127 is the largest count std::int8_t can hold. `length` tells ICU the room on entry and holds
  // the number of units stored on return.
  std::array<Unit, 127> units;
  std::int8_t length = std::int8_t(units.size());
  UErrorCode status = U_ZERO_ERROR;
  get(converter, units.data(), &length, &status);
  if (U_FAILURE(status)) return CharacterSetResult(failure);
  return CharacterSetResult(failure, units.data(), std::size_t(length));
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// ICUResult and CharacterSetResult

ICUResult::ICUResult(char const* functionName) : ICUResult(U_ZERO_ERROR, functionName) {}

// Keeps a short function name inside the object, so that the usual result needs no allocation for
// it. Exactly one of the two members carries the name: m_longName stays empty unless the name
// exceeds kInlineNameLength. A null name is treated as an empty one.
ICUResult::ICUResult(std::int32_t status, char const* functionName) : m_status(status) {
  std::string_view const name = functionName ? functionName : "";
  if (name.size() <= kInlineNameLength) {
    // copy returns the number of characters written, which is also the index of the terminator:
    // "ucnv_open" fills 0 to 8 and the zero goes to 9. The array therefore needs one element more
    // than kInlineNameLength.
    m_inlineName[name.copy(m_inlineName, name.size())] = '\0';
  } else {
    m_inlineName[0] = '\0';
    m_longName = name;
  }
}

// The view points into this object, so it is valid only while the result lives and is not assigned
// to.
std::string_view ICUResult::FunctionName() const {
  return m_longName.empty() ? std::string_view(m_inlineName) : std::string_view(m_longName);
}

ICUResult::ICUResult(ICUResult const& other) = default;
ICUResult::ICUResult(ICUResult&& other) noexcept = default;
ICUResult& ICUResult::operator=(ICUResult const& other) = default;
ICUResult& ICUResult::operator=(ICUResult&& other) noexcept = default;
ICUResult::~ICUResult() = default;

// ICU's warnings are negative and its errors positive, so a result with a warning still counts as
// success.
bool ICUResult::IsSuccess() const { return m_status <= U_ZERO_ERROR; }

std::int32_t ICUResult::ErrorCode() const { return m_status; }

char const* ICUResult::ErrorName() const { return u_errorName(UErrorCode(m_status)); }

std::string ICUResult::MakeErrorMessage() const {
  std::string message = "UErrorCode=";
  // Printed as unsigned, so a warning shows as a large number: -124
  // (U_STRING_NOT_TERMINATED_WARNING) becomes 4294967172. The name in brackets is the readable
  // form.
  message += std::to_string(std::uint32_t(m_status));
  message += " [";
  message += ErrorName();
  message += "]";
  std::string_view const functionName = FunctionName();
  if (!functionName.empty()) {
    message += " in ";
    message += functionName;
  }
  return message;
}

// Builds the message anew on every call and keeps it in m_message, so the pointer lasts only until
// the next call or the end of the object. Building may allocate and throw, which noexcept would
// turn into termination; the catch falls back to the type name.
char const* ICUResult::what() const noexcept {
  try {
    m_message = MakeErrorMessage();
    return m_message.c_str();
  } catch (...) {
    return TypeName();
  }
}

// Refers to the same buffer as what() and becomes invalid with it.
UStringRef<UTF8> ICUResult::uwhat() const {
  char const* text = what();
  return UTF8Ref(text);
}

CharacterSetResult::CharacterSetResult(ICUResult const& result) : ICUResult(result) {}

CharacterSetResult::CharacterSetResult(ICUResult&& result) noexcept : ICUResult(std::move(result)) {}

// The offending bytes are turned into text at once, so the result does not depend on the converter
// or on the caller's buffer afterwards.
CharacterSetResult::CharacterSetResult(ICUResult const& result, char const* invalidBytes, std::size_t count)
    : ICUResult(result), m_invalidCharacters(InvalidText(invalidBytes, count)) {}

CharacterSetResult::CharacterSetResult(ICUResult const& result, char16_t const* invalidUnits,
                                       std::size_t count)
    : ICUResult(result), m_invalidCharacters(InvalidText(invalidUnits, count)) {}

CharacterSetResult::CharacterSetResult(CharacterSetResult const& other) = default;
CharacterSetResult::CharacterSetResult(CharacterSetResult&& other) noexcept = default;
CharacterSetResult& CharacterSetResult::operator=(CharacterSetResult const& other) = default;
CharacterSetResult& CharacterSetResult::operator=(CharacterSetResult&& other) noexcept = default;
CharacterSetResult::~CharacterSetResult() = default;

// Null clears the context, and an empty context is left out of the message together with its
// colon.
void CharacterSetResult::SetContext(char const* context) { m_context = context ? context : ""; }

// Adds the context in front of the base message and the offending units behind it. With the
// context "name" and a stray byte FF the text reads: CharacterSetResult: name: UErrorCode=12
// [U_ILLEGAL_CHAR_FOUND] in ucnv_toUChars ["\x000000FF"].
std::string CharacterSetResult::MakeErrorMessage() const {
  std::string message = "CharacterSetResult:";
  if (!m_context.empty()) {
    message += " ";
    message += m_context;
    message += ":";
  }
  message += " ";
  message += ICUResult::MakeErrorMessage();
  if (!m_invalidCharacters.empty()) {
    message += " [\"";
    message += m_invalidCharacters;
    message += "\"]";
  }
  return message;
}

// The base builds the message through the virtual MakeErrorMessage, so it already builds this
// class's message.
char const* CharacterSetResult::what() const noexcept { return ICUResult::what(); }

UStringRef<UTF8> CharacterSetResult::uwhat() const { return ICUResult::uwhat(); }

// ---------------------------------------------------------------------------------------------
// The conversion steps. Each converts into a scratch string sized from the input so that ICU
// normally converts in one call; when ICU reports overflow it is called once more with the
// length it asked for. A step gives its ICU status; only the step that decides a conversion
// builds its result, and only a successful conversion replaces the caller's output.

struct CharacterSet::Steps {
  using Reporter = CharacterSetResult (CharacterSet::*)(ICUResult const&) const;

  // The status of a text longer than ICU takes; it reached no converter.
  static constexpr UErrorCode kTooLong = U_INDEX_OUTOFBOUNDS_ERROR;

  // Runs `call(room, capacity, status)` into `room`, which it resets to hold `units` units.
  template <typename E, typename Call>
  static UErrorCode Run(AutoUString<E>& room, E const& encoding, std::uint64_t units, Call const& call) {
    // The room starts with length 0 and gets its real end only after success, so a failed step
    // leaves no half-written text that looks complete.
    room.Body().Reset(encoding, 0, std::uint64_t(ICURoom(units)));
    UErrorCode status = U_ZERO_ERROR;
    std::int32_t produced = call(room.Get(), Capacity(room.CapacityInUnits()), &status);
    // On overflow ICU still returns the full length it needs. The status must be set back to zero
    // before the second call, since ICU functions return at once when handed a failure, and Get()
    // is asked again because the reset may have moved the storage.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      room.Body().Reset(encoding, 0, std::uint64_t(produced));
      status = U_ZERO_ERROR;
      produced = call(room.Get(), Capacity(room.CapacityInUnits()), &status);
    }
    // An output that fills the room exactly leaves a "not terminated" warning. That is no failure
    // here, because the end is set from the count and not from a terminating zero.
    if (U_SUCCESS(status)) room.Body().SetEnd(room.Get() + produced);
    return status;
  }

  // The result of the deciding step; a failure carries what stopped the set's converter.
  template <typename E>
  static CharacterSetResult Decide(CharacterSet const& set, UErrorCode status, char const* function,
                                   Reporter reporter, AutoUString<E>& room, AutoUString<E>& output) {
    ICUResult result(status, function);
    // The converter never saw such a text, so asking it for invalid characters could only return
    // those of some earlier conversion.
    if (status == kTooLong) return CharacterSetResult(std::move(result));
    // `reporter` is GetInvalidChars when the set's converter was reading bytes, and
    // GetInvalidUChars when it was writing them from UTF-16.
    if (U_FAILURE(status)) return (set.*reporter)(result);
    output = room;
    return CharacterSetResult(std::move(result));
  }

  // UTF-16 into the set's bytes, tagged `encoding`.
  template <typename E>
  static UErrorCode FromUChars(CharacterSet const& set, UStringRef<UTF16> const& text, AutoUString<E>& room,
                               E const& encoding) {
    // Compared in 64 bits before the cast below narrows the length.
    if (text.SizeInUnits() > kMaximumICULength) return kTooLong;
    auto const length = std::int32_t(text.SizeInUnits());
    UConverter* const converter = set.m_converter.get();
    // Ten extra characters leave space for what a converter writes besides the text, such as a
    // byte order mark or shift sequences. 100 units in a set of at most 2 bytes a character ask
    // for (100 + 10) * 2 = 220 bytes. The product is formed in 64 bits, and Run clamps it.
    return Run(room, encoding, (std::uint64_t(length) + 10) * std::uint64_t(set.MaxCharSize()),
               [&](typename E::Unit* target, std::int32_t capacity, UErrorCode* status) {
                 return ucnv_fromUChars(converter, reinterpret_cast<char*>(target), capacity, text.begin(),
                                        length, status);
               });
  }

  // The set's bytes into UTF-16.
  template <typename E>
  static UErrorCode ToUChars(CharacterSet const& set, UStringRef<E> const& text, AutoUString<UTF16>& room) {
    if (text.SizeInUnits() > kMaximumICULength) return kTooLong;
    auto const length = std::int32_t(text.SizeInUnits());
    UConverter* const converter = set.m_converter.get();
    // One UTF-16 unit per input byte is normally enough. An escape callback can write several
    // units for one bad byte, and then the second call in Run finds the room.
    return Run(room, UTF16(), std::uint64_t(length),
               [&](char16_t* target, std::int32_t capacity, UErrorCode* status) {
                 return ucnv_toUChars(converter, target, capacity, Bytes(text), length, status);
               });
  }

  // UTF-8 into the set's bytes in one ICU call, for the substitute action.
  template <typename E>
  static UErrorCode FromAlgorithmic(CharacterSet const& set, UStringRef<UTF8> const& text,
                                    AutoUString<E>& room, E const& encoding) {
    if (text.SizeInUnits() > kMaximumICULength) return kTooLong;
    auto const length = std::int32_t(text.SizeInUnits());
    UConverter* const converter = set.m_converter.get();
    return Run(room, encoding, (std::uint64_t(length) + 10) * std::uint64_t(set.MaxCharSize()),
               [&](typename E::Unit* target, std::int32_t capacity, UErrorCode* status) {
                 return ucnv_fromAlgorithmic(converter, UCNV_UTF8, reinterpret_cast<char*>(target), capacity,
                                             Bytes(text), length, status);
               });
  }

  // The set's bytes into UTF-8 in one ICU call, the counterpart of FromAlgorithmic.
  template <typename E>
  static UErrorCode ToAlgorithmic(CharacterSet const& set, UStringRef<E> const& text,
                                  AutoUString<UTF8>& room) {
    if (text.SizeInUnits() > kMaximumICULength) return kTooLong;
    auto const length = std::int32_t(text.SizeInUnits());
    UConverter* const converter = set.m_converter.get();
    // A byte that stands for one character of the basic plane needs at most three bytes of UTF-8;
    // 100 bytes ask for 330.
    return Run(room, UTF8(), std::uint64_t(length) * 3 + 30,
               [&](unsigned char* target, std::int32_t capacity, UErrorCode* status) {
                 return ucnv_toAlgorithmic(UCNV_UTF8, converter, reinterpret_cast<char*>(target), capacity,
                                           Bytes(text), length, status);
               });
  }

  // A complete conversion in one step. The set's converter reads UTF-16 units here, so those are
  // what a failure reports.
  template <typename E>
  static CharacterSetResult FromUTF16(CharacterSet const& set, UStringRef<UTF16> const& text,
                                      AutoUString<E>& output, E const& encoding) {
    AutoUString<E> room;
    UErrorCode const status = FromUChars(set, text, room, encoding);
    return Decide(set, status, "ucnv_fromUChars", &CharacterSet::GetInvalidUChars, room, output);
  }

  // The reverse of FromUTF16: the converter reads the set's bytes, and a failure reports bytes.
  template <typename E>
  static CharacterSetResult ToUTF16(CharacterSet const& set, UStringRef<E> const& text,
                                    AutoUString<UTF16>& output) {
    AutoUString<UTF16> room;
    UErrorCode const status = ToUChars(set, text, room);
    return Decide(set, status, "ucnv_toUChars", &CharacterSet::GetInvalidChars, room, output);
  }

  // From the source set's bytes into the target set by way of UTF-16; what stops the first half
  // is reported by the source.
  template <typename From, typename E>
  static CharacterSetResult ThroughUTF16(CharacterSet const& source, UStringRef<From> const& text,
                                         CharacterSet const& target, AutoUString<E>& output,
                                         E const& encoding) {
    // This intermediate text lives only for the call. The caller's output is untouched unless the
    // second half succeeds as well.
    AutoUString<UTF16> utf16;
    UErrorCode const status = ToUChars(source, text, utf16);
    // Decide is reached only with a failure, so it never gets to its assignment; utf16 stands in
    // for both the room and the output merely to fill the parameters.
    if (U_FAILURE(status))
      return Decide(source, status, "ucnv_toUChars", &CharacterSet::GetInvalidChars, utf16, utf16);
    return FromUTF16(target, utf16.Ref(), output, encoding);
  }

  // Runs `convert` on the set's UTF-8 pivot; a pivot that cannot be opened is the result. Only
  // the opening is caught: what the conversion throws passes.
  template <typename Convert>
  static CharacterSetResult WithUTF8Pivot(CharacterSet& set, Convert const& convert) {
    CharacterSet* pivot = nullptr;
    try {
      // The first use may open a converter and so may throw. Callers of the conversions expect a
      // returned result, hence the catch.
      pivot = &set.UTF8Pivot();
    } catch (ICUResult const& failure) {
      return CharacterSetResult(failure);
    }
    return convert(*pivot);
  }

  // UTF-8 into the set: copied when the set is UTF-8 and the text well-formed, in one call when
  // substituting, else through UTF-16 so that the characters that stop the conversion can be
  // reported.
  template <typename E>
  static CharacterSetResult FromUTF8(CharacterSet& set, UStringRef<UTF8> const& text, AutoUString<E>& output,
                                     E const& encoding) {
    // Empty text needs no converter. In a set that is itself UTF-8, malformed text must not take
    // this path, or the chosen action would be skipped and the bad bytes would reach the output.
    if (text.empty() || (set.m_isUTF8 && IsWellFormedUTF8(ConstData(text)))) {
      output = CopyOf(Retag<E>(text, encoding), encoding);
      return Success();
    }
    AutoUString<E> room;
    if (set.m_action == SubstituteInvalidCharacters) {
      UErrorCode const status = FromAlgorithmic(set, text, room, encoding);
      return Decide(set, status, "ucnv_fromAlgorithmic", &CharacterSet::GetInvalidUChars, room, output);
    }
    return WithUTF8Pivot(
        set, [&](CharacterSet const& pivot) { return ThroughUTF16(pivot, text, set, output, encoding); });
  }

  // The mirror image of FromUTF8, with the same three routes. The set's converter is now the
  // reading side, so failures there report bytes.
  template <typename E>
  static CharacterSetResult ToUTF8(CharacterSet& set, UStringRef<E> const& text, AutoUString<UTF8>& output) {
    if (text.empty() || (set.m_isUTF8 && IsWellFormedUTF8(ConstData(text)))) {
      output = CopyOf(Retag<UTF8>(text), UTF8());
      return Success();
    }
    AutoUString<UTF8> room;
    if (set.m_action == SubstituteInvalidCharacters) {
      UErrorCode const status = ToAlgorithmic(set, text, room);
      return Decide(set, status, "ucnv_toAlgorithmic", &CharacterSet::GetInvalidChars, room, output);
    }
    // The roles are swapped compared with FromUTF8: the set decodes to UTF-16, and the pivot
    // writes the UTF-8.
    return WithUTF8Pivot(
        set, [&](CharacterSet const& pivot) { return ThroughUTF16(set, text, pivot, output, UTF8()); });
  }
};

// ---------------------------------------------------------------------------------------------
// CharacterSet

void CharacterSet::ConverterCloser::operator()(UConverter* converter) const noexcept {
  ucnv_close(converter);
}

CharacterSet::CharacterSet(char const* name, InvalidCharacterAction action, bool stopOnIllegal) {
  Open(name, action, stopOnIllegal);
}

CharacterSet::CharacterSet(std::string const& name, InvalidCharacterAction action, bool stopOnIllegal) {
  Open(name.c_str(), action, stopOnIllegal);
}

CharacterSet::CharacterSet(ConstData name, InvalidCharacterAction action, bool stopOnIllegal) {
  // Null makes ICU open its default converter.
  if (name.empty()) {
    Open(nullptr, action, stopOnIllegal);
  } else {
    // The data carries a length and need not end in a zero, which ICU requires, so it is copied
    // first.
    std::string const zeroTerminated(reinterpret_cast<char const*>(name.begin()), name.size());
    Open(zeroTerminated.c_str(), action, stopOnIllegal);
  }
}

// A moved-from set has no converter. Its methods pass that pointer on to ICU, so it must not be
// used again until another set has been moved into it.
CharacterSet::CharacterSet(CharacterSet&&) noexcept = default;
CharacterSet& CharacterSet::operator=(CharacterSet&&) noexcept = default;
CharacterSet::~CharacterSet() = default;

// Shared by the constructors. It clears what belongs to a previous converter, opens the new one,
// installs the callbacks and finally settles the name, on which the shortcuts for equal sets and
// for UTF-8 depend. Failures in opening or in the callbacks are thrown as ICUResult.
void CharacterSet::Open(char const* name, InvalidCharacterAction action, bool stopOnIllegal) {
  m_isUTF8 = false;
  m_name.clear();
  m_utf8Pivot.reset();
  m_action = action;

  ICUResult result("ucnv_open");
  UErrorCode status = U_ZERO_ERROR;
  m_converter.reset(ucnv_open(name, &status));
  result.SetErrorCode(status);
  // A warning, for example about an ambiguous alias, passes as success, so the pointer is tested
  // as well.
  if (!result.IsSuccess() || !m_converter) {
    m_converter.reset();
    throw result;
  }

  switch (action) {
    case StopOnInvalidCharacter:
      result = SetStopOnInvalidCharacter();
      break;
    case EscapeInvalidCharacters:
      result = SetEscapeInvalidCharacters(UCNV_ESCAPE_UNICODE);
      break;
    case SubstituteInvalidCharacters:
      result = SetSubstituteInvalidCharacters(u"?", stopOnIllegal);
      break;
    // Reached by a value cast from outside the enumeration. No callback is set, and the result
    // names the parameter instead of an ICU function.
    default:
      result = ICUResult(U_ILLEGAL_ARGUMENT_ERROR, "InvalidCharacterAction");
      break;
  }
  if (!result.IsSuccess()) throw result;

  status = U_ZERO_ERROR;
  char const* const converterName = ucnv_getName(m_converter.get(), &status);
  // The name is taken from the opened converter and not from the argument, so a set opened as
  // "utf8" ends up as "UTF-8" and the comparison below recognises it. If ICU gives no name, m_name
  // stays empty and the set is not treated as UTF-8.
  if (U_SUCCESS(status) && converterName) m_name = StandardizedCharacterSetName(std::string(converterName));
  m_isUTF8 = m_name == "UTF-8";
}

// Opened on first need. Opening it in Open would never end, because the pivot is itself a
// CharacterSet and would open a pivot of its own.
CharacterSet& CharacterSet::UTF8Pivot() {
  if (!m_utf8Pivot) m_utf8Pivot = std::make_unique<CharacterSet>("UTF-8", m_action, true);
  return *m_utf8Pivot;
}

ICUResult CharacterSet::SetStopOnInvalidCharacter() {
  m_action = StopOnInvalidCharacter;
  // The pivot was opened with the previous action; dropping it makes the next use open one that
  // matches. References obtained from UTF8Pivot end here.
  m_utf8Pivot.reset();
  return SetCallbacks(m_converter.get(), UCNV_FROM_U_CALLBACK_STOP, UCNV_TO_U_CALLBACK_STOP, nullptr);
}

// `option` selects ICU's escape style and is kept by pointer, so the caller must keep it alive
// while this set converts.
ICUResult CharacterSet::SetEscapeInvalidCharacters(char const* option) {
  m_action = EscapeInvalidCharacters;
  m_utf8Pivot.reset();
  return SetCallbacks(m_converter.get(), UCNV_FROM_U_CALLBACK_ESCAPE, UCNV_TO_U_CALLBACK_ESCAPE, option);
}

ICUResult CharacterSet::SetSubstituteInvalidCharacters(char16_t const* substitute, bool stopOnIllegal) {
  m_action = SubstituteInvalidCharacters;
  m_utf8Pivot.reset();
  UErrorCode status = U_ZERO_ERROR;
  // The -1 tells ICU that the substitute ends with a zero.
  ucnv_setSubstString(m_converter.get(), substitute, -1, &status);
  if (U_FAILURE(status)) return ICUResult(status, "ucnv_setSubstString");
  // With "i" only characters the set lacks are substituted; malformed input still stops.
  char const* const option = stopOnIllegal ? UCNV_SUB_STOP_ON_ILLEGAL : nullptr;
  return SetCallbacks(m_converter.get(), UCNV_FROM_U_CALLBACK_SUBSTITUTE, UCNV_TO_U_CALLBACK_SUBSTITUTE,
                      option, status);
}

// The name that the given standard, such as "IANA" or "MIME", uses for this set, or an empty
// string when it has none.
std::string CharacterSet::StandardName(char const* standard) const {
  UErrorCode status = U_ZERO_ERROR;
  char const* const name = ucnv_getStandardName(m_name.c_str(), standard, &status);
  return U_SUCCESS(status) && name ? std::string(name) : std::string();
}

bool CharacterSet::IsSingleByte() const { return ucnv_getType(m_converter.get()) == UCNV_SBCS; }

bool CharacterSet::IsMultiByte() const { return ucnv_getType(m_converter.get()) == UCNV_MBCS; }

std::int8_t CharacterSet::MaxCharSize() const { return ucnv_getMaxCharSize(m_converter.get()); }

std::int8_t CharacterSet::MinCharSize() const { return ucnv_getMinCharSize(m_converter.get()); }

// Tells how many leading bytes form whole characters, so that a buffer can be cut without
// splitting one. The bytes are decoded into a scratch array, the output is discarded, and the
// unfinished bytes at the end are subtracted. For UTF-8 bytes 61 C3 both are consumed, one is
// pending, and the result is 1.
std::uint64_t CharacterSet::CompleteCharactersLength(ConstData bytes) {
  UConverter* const converter = m_converter.get();
  // Invalid bytes must not stop the walk: only a character cut short at the end is left
  // pending, and only when the converter is not told that the input ends.
  UConverterToUCallback oldAction = nullptr;
  void const* oldContext = nullptr;
  UErrorCode status = U_ZERO_ERROR;
  // Bytes left over from an earlier conversion would otherwise be joined to the start of this
  // input.
  ucnv_resetToUnicode(converter);
  ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_SUBSTITUTE, nullptr, &oldAction, &oldContext, &status);
  std::array<UChar, 256> room;
  char const* source = bytes.AsChars();
  char const* const limit = source + bytes.size();
  while (U_SUCCESS(status) && source != limit) {
    UChar* target = room.data();
    ucnv_toUnicode(converter, &target, room.data() + room.size(), &source, limit, nullptr, false, &status);
    // A full scratch array is expected with longer input. `source` has already advanced, so the
    // loop goes on with the array reused from its beginning.
    if (status == U_BUFFER_OVERFLOW_ERROR) status = U_ZERO_ERROR;
  }
  std::int32_t pending = U_SUCCESS(status) ? ucnv_toUCountPending(converter, &status) : 0;
  if (U_FAILURE(status) || pending < 0) pending = 0;
  // A fresh status, because ICU would ignore the call if the walk had failed, and the substitute
  // callback would then stay installed.
  UErrorCode restoreStatus = U_ZERO_ERROR;
  ucnv_setToUCallBack(converter, oldAction, oldContext, nullptr, nullptr, &restoreStatus);
  // Discards the pending bytes, so that the next conversion does not start in the middle of a
  // character.
  ucnv_resetToUnicode(converter);
  std::uint64_t const consumed = std::uint64_t(source - bytes.AsChars());
  // Guards the unsigned subtraction: a pending count at or above the consumed count gives 0 and
  // not a huge length.
  return consumed > std::uint64_t(pending) ? consumed - std::uint64_t(pending) : 0;
}

CharacterSetResult CharacterSet::ConvertFromUTF8(UStringRef<UTF8> const& text,
                                                 AutoUString<Local8Bit>& output) {
  return Steps::FromUTF8(*this, text, output, Local8Bit());
}

CharacterSetResult CharacterSet::ConvertToUTF8(UStringRef<Local8Bit> const& text, AutoUString<UTF8>& output) {
  return Steps::ToUTF8(*this, text, output);
}

CharacterSetResult CharacterSet::ConvertFromUTF8(UStringRef<UTF8> const& text,
                                                 AutoUString<IANANamedTextEncoding>& output) {
  // The output is tagged with the standardized name, whichever alias the set was opened with.
  return Steps::FromUTF8(*this, text, output, IANANamedTextEncoding(m_name));
}

CharacterSetResult CharacterSet::ConvertToUTF8(UStringRef<IANANamedTextEncoding> const& text,
                                               AutoUString<UTF8>& output) {
  return Steps::ToUTF8(*this, text, output);
}

CharacterSetResult CharacterSet::ConvertFromUTF16(UStringRef<UTF16> const& text,
                                                  AutoUString<Local8Bit>& output) {
  return Steps::FromUTF16(*this, text, output, Local8Bit());
}

CharacterSetResult CharacterSet::ConvertToUTF16(UStringRef<Local8Bit> const& text,
                                                AutoUString<UTF16>& output) {
  return Steps::ToUTF16(*this, text, output);
}

CharacterSetResult CharacterSet::Convert(UStringRef<IANANamedTextEncoding> const& text, CharacterSet& target,
                                         AutoUString<IANANamedTextEncoding>& output) {
  // Unlike the other conversions, this one empties the output first, so after a failure it does
  // not keep its old content.
  output.clear();
  // Between two UTF-8 sets, text that is not well-formed is converted like any other, below.
  if (m_name == target.m_name && !(m_isUTF8 && !IsWellFormedUTF8(ConstData(text)))) {
    // Equal names mean equal bytes. The copy keeps the tag of the input text.
    output = CopyOf(text, text.Encoding());
    return Success();
  }
  if (m_isUTF8) {
    // Text tagged with another encoding is accepted by a UTF-8 source only when it is pure ASCII.
    // With a byte of 80 or above the tag and the set contradict each other, and the call throws
    // instead of returning a result.
    if (!(text.Encoding() == GetUTF8Encoding()) && HasNonAsciiByte(ConstData(text)))
      throw NamedNotIANAUTF8Encoding();
    return target.ConvertFromUTF8(Retag<UTF8>(text), output);
  }
  IANANamedTextEncoding const targetEncoding(target.m_name);
  if (target.m_isUTF8) {
    AutoUString<UTF8> utf8;
    // Only this set's action applies on this route; the target serves for its name alone. The
    // UTF-8 is produced in a local string and then copied under the target's tag.
    CharacterSetResult result = Steps::ToUTF8(*this, text, utf8);
    if (result.IsSuccess())
      output = CopyOf(Retag<IANANamedTextEncoding>(utf8.Ref(), targetEncoding), targetEncoding);
    return result;
  }
  // Each side applies its own callbacks: this set to bytes it cannot read, the target to
  // characters it cannot represent.
  return Steps::ThroughUTF16(*this, text, target, output, targetEncoding);
}

// Converts a stream piece by piece. ICU advances the source, target and pivot pointers, and the
// caller must pass them back unchanged in meaning, with the same pivot buffer, since text may
// still be waiting in it.
CharacterSetResult CharacterSet::Convert(char const** source, char const* sourceLimit, CharacterSet& target,
                                         char** targetPointer, char const* targetLimit, char16_t* pivotStart,
                                         char16_t const* pivotLimit, char16_t** pivotSource,
                                         char16_t** pivotTarget) {
  // True only if the source is used up on entry, so the caller ends a stream with one further call
  // that has no input left. Until then a character cut off at the end of a piece is held in the
  // converter and completed by the next piece.
  bool const flush = *source == sourceLimit;
  UErrorCode status = U_ZERO_ERROR;
  // The false before `flush` is ICU's reset flag: both converters keep their state from one call
  // to the next.
  ucnv_convertEx(target.m_converter.get(), m_converter.get(), targetPointer, targetLimit, source, sourceLimit,
                 pivotStart, pivotSource, pivotTarget, pivotLimit, false, flush, &status);
  ICUResult const result(status, "ucnv_convertEx");
  // A full target is not a bad character. The result reports the overflow as a failure without
  // characters, and the caller can empty the target and call again.
  if (U_SUCCESS(status) || status == U_BUFFER_OVERFLOW_ERROR) return CharacterSetResult(result);
  // Nothing waiting in the pivot means the source itself could not be read.
  if (*pivotSource == pivotStart) return GetInvalidChars(result);
  return target.GetInvalidUChars(result);
}

CharacterSetResult CharacterSet::GetInvalidChars(ICUResult const& failure) const {
  return WithInvalidCharacters(failure, m_converter.get(), &ucnv_getInvalidChars);
}

CharacterSetResult CharacterSet::GetInvalidUChars(ICUResult const& failure) const {
  return WithInvalidCharacters(failure, m_converter.get(), &ucnv_getInvalidUChars);
}

// ---------------------------------------------------------------------------------------------
// Names

std::string StandardizedCharacterSetName(std::string const& name) {
  // Tested before the IANA lookup, so "korean" and "KS_C_5601-1987" both become
  // "windows-949-2000".
  if (IsKoreanAlias(name.c_str())) return "windows-949-2000";
  if (char const* iana = IANAName(name.c_str())) return iana;
  // Comes after the IANA lookup, so it catches only Thai names for which ICU has no IANA name. A
  // name unknown to all three tests is returned as it came, spelling included.
  if (IsThaiAlias(name.c_str())) return "windows-874-2000";
  return name;
}

AutoUString<UTF8> StandardizedCharacterSetName(UStringRef<UTF8> const& name) {
  // Only an ASCII name can name a character set; any other is handed back as it came.
  if (HasNonAsciiByte(ConstData(name))) return CopyOf(name, UTF8());
  std::string const standardized = StandardizedCharacterSetName(std::string(AsStringView(name)));
  return CopyOf(UTF8Ref(standardized), UTF8());
}

// Depends on ICU's default converter, which may follow the process locale, so the answer is
// meaningful after InitializeICU.
std::string GetDefaultCharacterSetName() {
  return StandardizedCharacterSetName(std::string(ucnv_getDefaultName()));
}

// Standardizes both names and then compares them loosely, so "ms949" equals "KSC_5601", and
// unknown names that differ only in case or hyphens are equal too. An empty name equals only
// another empty one.
bool EquivalentCharacterSets(UStringRef<UTF8> const& a, UStringRef<UTF8> const& b) {
  if (a.empty() || b.empty()) return a.empty() && b.empty();
  // Such a name cannot be a character set's, so it is not looked up, and the two are compared as
  // plain text.
  if (HasNonAsciiByte(ConstData(a)) || HasNonAsciiByte(ConstData(b))) return EqualIgnoringCase(a, b);
  std::string const first = StandardizedCharacterSetName(std::string(AsStringView(a)));
  std::string const second = StandardizedCharacterSetName(std::string(AsStringView(b)));
  return ucnv_compareNames(first.c_str(), second.c_str()) == 0;
}

// The lookup is exact: "ISO_8859-1:1987" finds "Latin 1", but "ISO-8859-1" finds nothing, so pass
// the name through StandardizedCharacterSetName first. An unknown name gives an empty string.
std::string const& GetIANACharacterSetDescription(std::string const& name) {
  // Keyed by the standardized names, case and punctuation included.
  static std::unordered_map<std::string, std::string> const descriptions = {
      {"ANSI_X3.4-1968", "US-ASCII"},
      {"Big5", "Traditional Chinese, windows-950"},
      {"Big5-HKSCS", "Hong Kong Supplementary Character Set"},
      {"EUC-KR", "Korean, windows-51949"},
      {"Extended_UNIX_Code_Packed_Format_for_Japanese", "Japanese, EUC-JP"},
      {"GB_2312-80", "Chinese"},
      {"gb18030", "Simplified Chinese, windows-54936"},
      {"GB2312", "Simplified Chinese, EUC-CN"},
      {"GBK", "Simplified Chinese, windows-936"},
      {"ISO_8859-1:1987", "Latin 1"},
      {"ISO_8859-2:1987", "Latin 2"},
      {"ISO_8859-3:1988", "Latin 3"},
      {"ISO_8859-4:1988", "Latin 4"},
      {"ISO_8859-5:1988", "Cyrillic, windows-28595"},
      {"ISO_8859-6:1987", "Arabic, windows-28596"},
      {"ISO_8859-7:1987", "Greek, windows-28597"},
      {"ISO_8859-8:1988", "Hebrew, windows-28598"},
      {"ISO_8859-9:1989", "Latin 5, windows-28599"},
      {"ISO-8859-10", "Latin 6"},
      {"ISO-8859-13", "Latin 7, windows-28603"},
      {"ISO-8859-14", "Latin 8"},
      {"ISO-8859-15", "Latin 9, windows-28605"},
      {"KOI8-R", "Russian, windows-20866"},
      {"KOI8-U", "Ukrainian, windows-21866"},
      {"Shift_JIS", "Kanji, windows-932"},
      {"TIS-620", "Thai, windows-874"},
      {"windows-1250", "Latin 2 / Central European"},
      {"windows-1251", "Cyrillic"},
      {"windows-1252", "Latin 1 / Western European"},
      {"windows-1253", "Greek"},
      {"windows-1254", "Turkish"},
      {"windows-1255", "Hebrew"},
      {"windows-1256", "Arabic"},
      {"windows-1257", "Baltic"},
      {"windows-1258", "Vietnamese"},
      {"windows-874-2000", "Thai, TIS-620"},
  };
  // Static because the function returns a reference, which must stay valid after the call.
  static std::string const none;
  auto const found = descriptions.find(name);
  return found == descriptions.end() ? none : found->second;
}

void GetIANACharacterSets(std::list<std::string>& names) {
  names.clear();
  std::int32_t const count = ucnv_countAvailable();
  for (std::int32_t i = 0; i < count; ++i) {
    char const* const available = ucnv_getAvailableName(i);
    if (!available || *available == '\0') continue;
    // The converter is opened only to learn its standardized name. One that cannot be opened ends
    // the whole listing with the thrown ICUResult.
    CharacterSet const set(available, CharacterSet::StopOnInvalidCharacter, true);
    std::string name;
    if (char const* iana = IANAName(set.Name().c_str())) {
      name = iana;
    } else if (IsThaiAlias(set.Name().c_str())) {
      name = "windows-874-2000";
    }
    if (!name.empty()) names.push_back(name);
  }
  // Several converters can share a name, and unique removes only neighbouring duplicates, so the
  // sort must come first.
  names.sort();
  names.unique();
}

// ---------------------------------------------------------------------------------------------
// Start-up

ICUResult InitializeICU() {
  // Changes the locale of the whole process, which is not safe beside threads that use it, so this
  // belongs at start-up. It precedes u_init so that ICU finds the intended locale if it consults
  // it.
  if (!std::setlocale(LC_ALL, "en_US.UTF-8")) {
    // A minimal system may lack the locale; the C library always has its UTF-8 locale, and the
    // local code page must be UTF-8.
    std::setlocale(LC_ALL, "C.UTF-8");
    LogPortStream("debug") << "InitializeICU: the locale en_US.UTF-8 is not installed; using C.UTF-8";
  }
  ICUResult result("u_init");
  UErrorCode status = U_ZERO_ERROR;
  u_init(&status);
  result.SetErrorCode(status);
  // Releases whatever ICU had loaded before it failed. The failure is returned and not thrown, so
  // the caller has to check it.
  if (U_FAILURE(status)) u_cleanup();
  return result;
}

std::string GetICUVersion() {
  UVersionInfo version;
  // Gives the version of the ICU library in use at run time, which may differ from that of the
  // headers.
  u_getVersion(version);
  char text[U_MAX_VERSION_STRING_LENGTH];
  u_versionToString(version, text);
  return text;
}

// ---------------------------------------------------------------------------------------------
// Named-set transcoders

AutoUString<IANANamedTextEncoding> Transcoder<IANANamedTextEncoding, UTF8>::operator()(
    UStringRef<UTF8> const& text, CharacterSet::InvalidCharacterAction action) const {
  // A new set for each call means that no converter state is shared between calls, at the price of
  // opening one each time. An unknown name throws ICUResult here, and a failed conversion throws
  // CharacterSetResult below; a handler for ICUResult by reference receives both.
  CharacterSet set(m_target.NameCString(), action, true);
  AutoUString<IANANamedTextEncoding> output;
  CharacterSetResult const result = set.ConvertFromUTF8(text, output);
  if (!result.IsSuccess()) throw result;
  return output;
}

AutoUString<UTF8> Transcoder<UTF8, IANANamedTextEncoding>::operator()(
    UStringRef<IANANamedTextEncoding> const& text, CharacterSet::InvalidCharacterAction action) const {
  // The source set comes from the tag on the text itself, so a wrong tag leads to a wrong decoding
  // or a failure.
  CharacterSet set(text.Encoding().NameCString(), action, true);
  AutoUString<UTF8> output;
  CharacterSetResult const result = set.ConvertToUTF8(text, output);
  if (!result.IsSuccess()) throw result;
  return output;
}
