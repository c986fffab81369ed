#pragma once
// binary_string: the language's arbitrary bytes, data that need not be text in any character set
// (a data value of a property list, a hardware table field, the name bytes of a file-system
// object). Expressions compare and concatenate them, ask whether they read as text in a
// character set, and turn them into strings; strings become byte strings through the casts of
// the string type.
//
// A value reads its bytes through a view of an immutable body that values share by reference
// count. For a binary_string the view covers exactly the body; the byte-substring kinds derive
// from it, narrow the view and keep the whole body, so cutting many slices from large bytes
// copies nothing.
//
// Bytes that cannot be shown as the text asked for end the evaluation with one of the
// UnrepresentableBinaryString errors (Strings/ByteStrings.h and below) rather than giving no
// value; the evaluation front end reports each with a text of its own.

#include <cstdint>
#include <memory>

#include "Core/Bytes.h"
#include "Core/StringFamily/UString.h"
#include "Strings/ByteStrings.h"

class Fingerprinter;
class boolean;
class integer;
class inspector_string;
struct Of;

// Bytes that no listed character set could convert. Nothing here raises it; it completes the
// family whose other members the base library defines.
class UnrepresentableBinaryStringEncoding : public UnrepresentableBinaryString {};

// Splits the character-set lists of "representable in" and "representation in".
inline constexpr unsigned char ENCODING_SEPARATOR = ';';

class binary_string {
 public:
  binary_string();
  // Copies the other's view.
  binary_string(binary_string const& other);
  // The string's UTF-8 bytes, unchanged.
  explicit binary_string(inspector_string const& text);
  explicit binary_string(CopiedUString<Binary8Bit> const& bytes);
  explicit binary_string(UStringRef<Binary8Bit> const& bytes);
  // Takes the bytes over; the string is left empty.
  explicit binary_string(AutoUString<Binary8Bit>&& bytes);
  binary_string& operator=(binary_string const& other);
  // Virtual: the engine destroys values of derived kinds through this class's type.
  virtual ~binary_string();

  // The owned bytes as a string when they are well-formed UTF-8; otherwise throws
  // UnrepresentableBinaryStringU8.
  virtual inspector_string GetInspectorString() const;
  // A plain byte string holding a copy of the view's bytes.
  virtual binary_string GetBinaryString() const;

  // The viewed bytes are strictly well-formed UTF-8: no overlong forms, no encoded surrogates,
  // nothing above U+10FFFF. The empty byte string is.
  bool IsValidUTF8() const;
  // The whole body.
  UStringRef<Binary8Bit> GetBinaryUTF8Ref() const { return m_body->Ref(); }
  // The bytes that relations, length and conversions read.
  ConstData View() const { return ConstData(m_viewBegin, m_viewEnd); }
  std::uint64_t Count() const { return m_count; }

  using SharedBytes = std::shared_ptr<AutoUString<Binary8Bit> const>;
  SharedBytes const& Body() const { return m_body; }
  // The view's offsets in the body.
  std::uint64_t ViewFirst() const { return static_cast<std::uint64_t>(m_viewBegin - m_body->begin()); }
  std::uint64_t ViewEnd() const { return static_cast<std::uint64_t>(m_viewEnd - m_body->begin()); }

  // "binary_string".
  static char const* TypeName();

 protected:
  // Owns a copy of the bytes and views the part [viewFirst, viewEnd) of it; offsets past the end
  // stand for the end, and an end before the first gives an empty view there.
  binary_string(UStringRef<Binary8Bit> const& bytes, std::uint64_t viewFirst, std::uint64_t viewEnd);
  // Shares the body.
  binary_string(SharedBytes body, std::uint64_t viewFirst, std::uint64_t viewEnd);
  // Takes the other's body and view, sharing the body.
  void ShareView(binary_string const& other);

 private:
  static SharedBytes Own(UStringRef<Binary8Bit> const& bytes);
  void SetView(std::uint64_t first, std::uint64_t end);

  SharedBytes m_body;
  std::uint64_t m_count = 0;
  unsigned char const* m_viewBegin = nullptr;
  unsigned char const* m_viewEnd = nullptr;
};

// Relations on the views, bytes compared as unsigned values: equal counts and bytes; lexicographic
// order with a proper prefix before the longer; a <= b is not (b < a).
bool operator==(binary_string const& a, binary_string const& b);
bool operator!=(binary_string const& a, binary_string const& b);
bool operator<(binary_string const& a, binary_string const& b);
bool operator<=(binary_string const& a, binary_string const& b);
// An empty second operand is always found; a longer one never.
bool StartsWith(binary_string const& bytes, binary_string const& prefix);
bool EndsWith(binary_string const& bytes, binary_string const& suffix);
bool Contains(binary_string const& bytes, binary_string const& part);
// ValueTooLarge past the value bound.
binary_string Concatenate(binary_string const& a, binary_string const& b);

// Text with a "%" anywhere is percent-decoded ("%" and two hexadecimal digits give that byte,
// every other byte, a lone "%" included, is kept); other text must be pairs of hexadecimal digits
// and throws NotValidHEX otherwise.
binary_string binary_string_of(inspector_string const& text);
// The one byte n; throws NoSuchObject above 255.
binary_string byte_of(unsigned long long n);
integer length_of(binary_string const& bytes);

boolean IsValidString(binary_string const& bytes);
boolean IsValidUTF8(binary_string const& bytes);
// Empty, or an even count of bytes that read as well-formed UTF-16, least significant byte first.
boolean IsValidUTF16(binary_string const& bytes);

// The character-set list is split at ENCODING_SEPARATOR, each name trimmed of ASCII white space,
// empty names skipped; the names are tried in order and the first that converts the view
// decides. "UTF-8" and "UTF8" in any letter case ask for well-formed UTF-8; any other name goes
// to the converter, stopping at the first invalid or unmappable sequence. A name that cannot be
// used, for whatever reason, only moves on to the next.
boolean TestMultiEncoding(inspector_string const& characterSets, Of, binary_string const& bytes);
// The converted text of the first name that succeeds; throws UnrepresentableBinaryString when
// none does.
inspector_string TranscodingMulti(inspector_string const& characterSets, Of, binary_string const& bytes);

// Casts to string. UTF-8: the bytes when well-formed (else UnrepresentableBinaryStringU8).
// UTF-16: the bytes as code units, least significant byte first (else
// UnrepresentableBinaryStringU16). Local: the platform's 8-bit text, which is UTF-8 here and is
// taken over unchanged. Content-file: converted from that character set, substituting for what
// it cannot read (UnrepresentableBinaryString when the conversion still fails).
inspector_string BinaryStringAsString(binary_string const& bytes);
inspector_string BinaryStringAsUTF8String(binary_string const& bytes);
inspector_string BinaryStringAsUTF16String(binary_string const& bytes);
inspector_string BinaryStringAsLocalString(binary_string const& bytes);
inspector_string BinaryStringAsVkfString(binary_string const& bytes);

// The owned bytes, in order, without length or terminator.
Fingerprinter& operator<<(Fingerprinter& fingerprinter, binary_string const& bytes);
