#pragma once
// CharacterSet: one ICU converter, opened by character-set name, with a fixed action for
// characters that cannot be converted. It converts between its character set and UTF-8 or
// UTF-16, or into another CharacterSet. Conversions do not throw: they return a
// CharacterSetResult that tells which ICU status and which input characters made them fail, and
// callers that want an exception throw a copy of it. Every character set other than the Unicode
// forms, US-ASCII and ISO-8859-1 (Strings/Transcoder.h) is converted here.
//
// ICU converters keep conversion state, so a CharacterSet serves one conversion at a time, on
// one thread. InitializeICU runs once at start-up, before the first CharacterSet is opened.
// ICU's own headers stay in the .cpp files: statuses travel as their 32-bit values.

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <string_view>

#include "Core/Bytes.h"
#include "Core/Exceptions/Exceptions.h"
#include "Core/StringFamily/UString.h"
#include "Strings/IANANamedTextEncoding.h"
#include "Strings/Transcoder.h"

struct UConverter;

// The outcome of one ICU call: its status and the name of the function it came from. It is
// also the exception thrown when a converter cannot be opened.
class ICUResult : public DebuggableException {
 public:
  // A success (status 0). A null function name is an empty one.
  explicit ICUResult(char const* functionName);
  ICUResult(std::int32_t status, char const* functionName);
  ICUResult(ICUResult const& other);
  ICUResult(ICUResult&& other) noexcept;
  ICUResult& operator=(ICUResult const& other);
  ICUResult& operator=(ICUResult&& other) noexcept;
  ~ICUResult() override;

  // The message, cached in the object until the next call; the run-time type name when the
  // message cannot be built.
  char const* what() const noexcept override;
  UStringRef<UTF8> uwhat() const override;
  // Zero and negative statuses are success or warnings.
  virtual bool IsSuccess() const;
  virtual std::int32_t ErrorCode() const;
  // ICU's name of the status, for example "U_INVALID_CHAR_FOUND".
  virtual char const* ErrorName() const;
  // "UErrorCode=10 [U_INVALID_CHAR_FOUND] in ucnv_fromUChars".
  virtual std::string MakeErrorMessage() const;

  // Empty when the status comes from no particular function.
  std::string_view FunctionName() const;
  void SetErrorCode(std::int32_t status) { m_status = status; }

 private:
  static constexpr std::size_t kInlineNameLength = 39;

  std::int32_t m_status;
  // ICU's function names fit in the object, so that a conversion's result costs no allocation;
  // a longer name is held on the heap.
  char m_inlineName[kInlineNameLength + 1];
  std::string m_longName;
  mutable std::string m_message;
};

// The result of a conversion: an ICUResult with the characters that stopped it and a context
// the caller may add for the message.
class CharacterSetResult : public ICUResult {
 public:
  explicit CharacterSetResult(ICUResult const& result);
  explicit CharacterSetResult(ICUResult&& result) noexcept;
  // The bytes or UTF-16 units are written as \x and eight upper-case hexadecimal digits each.
  CharacterSetResult(ICUResult const& result, char const* invalidBytes, std::size_t count);
  CharacterSetResult(ICUResult const& result, char16_t const* invalidUnits, std::size_t count);
  CharacterSetResult(CharacterSetResult const& other);
  CharacterSetResult(CharacterSetResult&& other) noexcept;
  CharacterSetResult& operator=(CharacterSetResult const& other);
  CharacterSetResult& operator=(CharacterSetResult&& other) noexcept;
  ~CharacterSetResult() override;

  char const* what() const noexcept override;
  UStringRef<UTF8> uwhat() const override;
  // "CharacterSetResult: <context>: <ICU message> [\"<invalid characters>\"]", the context and
  // the bracket only when they are not empty.
  std::string MakeErrorMessage() const override;

  // A null pointer clears the context.
  void SetContext(char const* context);
  std::string const& Context() const { return m_context; }
  std::string const& InvalidCharacters() const { return m_invalidCharacters; }

 private:
  std::string m_context;
  std::string m_invalidCharacters;
};

// Text tagged with a character set other than UTF-8, holding bytes of 0x80 or more, was handed
// to a conversion from a UTF-8 character set.
class NamedNotIANAUTF8Encoding : public DebuggableException {};

class CharacterSet {
 public:
  enum InvalidCharacterAction : int {
    StopOnInvalidCharacter = 0,
    // A character the set lacks becomes ICU's Unicode escape, as in {U+00E9}.
    EscapeInvalidCharacters = 1,
    // A character the set lacks becomes "?"; with the stop-on-illegal flag, bytes malformed in
    // this set still stop the conversion. (Malformed UTF-8 given to ConvertFromUTF8 is replaced
    // by ICU's own UTF-8 reader, whatever the flag.)
    SubstituteInvalidCharacters = 2,
  };

  // A null name, or an empty ConstData, opens ICU's default converter; every other name, the
  // empty standard string included, goes to ICU unchanged. Throws ICUResult when the converter
  // cannot be opened ("ucnv_open") or the action cannot be applied.
  CharacterSet(char const* name, InvalidCharacterAction action, bool stopOnIllegal);
  CharacterSet(std::string const& name, InvalidCharacterAction action, bool stopOnIllegal);
  CharacterSet(ConstData name, InvalidCharacterAction action, bool stopOnIllegal);
  CharacterSet(CharacterSet const&) = delete;
  CharacterSet& operator=(CharacterSet const&) = delete;
  CharacterSet(CharacterSet&&) noexcept;
  CharacterSet& operator=(CharacterSet&&) noexcept;
  ~CharacterSet();

  // The standardized name: ICU's preferred IANA name where it has one ("latin1" gives
  // "ISO_8859-1:1987").
  std::string const& Name() const { return m_name; }
  bool IsUTF8() const { return m_isUTF8; }
  InvalidCharacterAction Action() const { return m_action; }

  // Each applies one action to the converter and returns the result of its last ICU call. ICU
  // keeps the option pointer, not a copy: it must outlive the converter (a literal does).
  ICUResult SetStopOnInvalidCharacter();
  ICUResult SetEscapeInvalidCharacters(char const* option);
  ICUResult SetSubstituteInvalidCharacters(char16_t const* substitute, bool stopOnIllegal);

  // ICU's name of this set under a naming standard ("IANA", "MIME", ...), or an empty string.
  std::string StandardName(char const* standard) const;
  bool IsSingleByte() const;
  bool IsMultiByte() const;
  std::int8_t MaxCharSize() const;
  std::int8_t MinCharSize() const;
  // The length of the longest start of the bytes that ends between two characters of this set:
  // a character cut short at the end is left out. Invalid bytes before it count as characters
  // of their own (a conversion reports them). The converter's conversion state is reset.
  std::uint64_t CompleteCharactersLength(ConstData bytes);

  // The bytes of this set travel in Local8Bit strings. The output is replaced only on success.
  // Empty text, and well-formed text when this set is UTF-8, is copied without calling ICU;
  // ill-formed UTF-8 is converted as for any other set, so the action substitutes or stops.
  CharacterSetResult ConvertFromUTF8(UStringRef<UTF8> const& text, AutoUString<Local8Bit>& output);
  CharacterSetResult ConvertToUTF8(UStringRef<Local8Bit> const& text, AutoUString<UTF8>& output);
  // The output is tagged with this set's name; the tag of the input is not consulted.
  CharacterSetResult ConvertFromUTF8(UStringRef<UTF8> const& text,
                                     AutoUString<IANANamedTextEncoding>& output);
  CharacterSetResult ConvertToUTF8(UStringRef<IANANamedTextEncoding> const& text, AutoUString<UTF8>& output);
  CharacterSetResult ConvertFromUTF16(UStringRef<UTF16> const& text, AutoUString<Local8Bit>& output);
  CharacterSetResult ConvertToUTF16(UStringRef<Local8Bit> const& text, AutoUString<UTF16>& output);

  // Text of this set into the target's, tagged with the target's name. Between sets of the same
  // name the text is copied unchanged, unless both are UTF-8 and the text is not well-formed.
  // Throws NamedNotIANAUTF8Encoding when this set is UTF-8 and the text, tagged otherwise, holds
  // bytes of 0x80 or more.
  CharacterSetResult Convert(UStringRef<IANANamedTextEncoding> const& text, CharacterSet& target,
                             AutoUString<IANANamedTextEncoding>& output);

  // One step of a chunked conversion into the target through the caller's UTF-16 pivot buffer,
  // which keeps its state between calls. The source is flushed when it is already exhausted at
  // the call. U_BUFFER_OVERFLOW_ERROR (15) asks for fresh room.
  CharacterSetResult Convert(char const** source, char const* sourceLimit, CharacterSet& target,
                             char** targetPointer, char const* targetLimit, char16_t* pivotStart,
                             char16_t const* pivotLimit, char16_t** pivotSource, char16_t** pivotTarget);

  // The failed result with the input bytes, or the UTF-16 units, that stopped the converter.
  CharacterSetResult GetInvalidChars(ICUResult const& failure) const;
  CharacterSetResult GetInvalidUChars(ICUResult const& failure) const;

 private:
  struct ConverterCloser {
    void operator()(UConverter* converter) const noexcept;
  };
  // The conversion steps shared by the public conversions (in the .cpp file).
  struct Steps;

  void Open(char const* name, InvalidCharacterAction action, bool stopOnIllegal);
  // The "UTF-8" set, with this set's action, through which UTF-8 text is pivoted to UTF-16. It
  // is opened on first use and kept, so that a conversion does not open a converter each time.
  CharacterSet& UTF8Pivot();

  bool m_isUTF8 = false;
  std::string m_name;
  std::unique_ptr<UConverter, ConverterCloser> m_converter;
  InvalidCharacterAction m_action = StopOnInvalidCharacter;
  std::unique_ptr<CharacterSet> m_utf8Pivot;
};

// The IANA name where ICU knows one; the Korean code pages all become "windows-949-2000", and the
// Thai ones, when ICU has no IANA name for them, "windows-874-2000". Other names are unchanged.
std::string StandardizedCharacterSetName(std::string const& name);
// The same for a name in UTF-8; a name that is not ASCII is returned unchanged.
AutoUString<UTF8> StandardizedCharacterSetName(UStringRef<UTF8> const& name);
// The standardized name of ICU's default converter.
std::string GetDefaultCharacterSetName();
// Whether the names standardize to the same set (ICU's loose name comparison); names that are
// not ASCII are compared ignoring ASCII case. An empty name is equivalent only to another.
bool EquivalentCharacterSets(UStringRef<UTF8> const& a, UStringRef<UTF8> const& b);
// A short description of a common set for messages ("windows-1252" gives "Latin 1 / Western
// European"), looked up by the exact standardized name; an empty string for other names.
std::string const& GetIANACharacterSetDescription(std::string const& name);
// The IANA names of every converter ICU offers, sorted, without duplicates.
void GetIANACharacterSets(std::list<std::string>& names);

// Sets the C library's locale and initialises ICU; failures are reported, not thrown.
ICUResult InitializeICU();
// The version of the ICU library the program runs with, for example "72.1".
std::string GetICUVersion();

// Conversions into and out of a named character set. They throw a copy of the failed
// CharacterSetResult, or the ICUResult of a character set that cannot be opened.
template <>
struct Transcoder<IANANamedTextEncoding, UTF8> {
  explicit Transcoder(IANANamedTextEncoding const& target) : m_target(target) {}
  // The result is tagged with the set's standardized name.
  AutoUString<IANANamedTextEncoding> operator()(UStringRef<UTF8> const& text,
                                                CharacterSet::InvalidCharacterAction action) const;

  IANANamedTextEncoding m_target;
};

template <>
struct Transcoder<UTF8, IANANamedTextEncoding> {
  // The source set is the text's tag.
  AutoUString<UTF8> operator()(UStringRef<IANANamedTextEncoding> const& text,
                               CharacterSet::InvalidCharacterAction action) const;
};
