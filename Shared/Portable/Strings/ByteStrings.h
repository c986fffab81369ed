#pragma once
// Byte strings: the string family tagged Binary8Bit holds raw bytes without character meaning
// (binary values of the relevance language, hardware tables, paths taken byte for byte). The
// family's value operations (Strings/StringOperations.h) work on them as on UTF-8 text; the
// operations that presuppose text are refused. This header holds the refusals and the bridges
// between bytes and text: testing and viewing bytes as UTF-8 or UTF-16, hexadecimal both ways,
// and decoding bytes that hold UTF-16.
//
// UTF-16 held in bytes is read in the machine's byte order, two bytes per unit.

#include "Core/ExceptionPL.h"
#include "Core/Exceptions/Exceptions.h"
#include "Core/StringFamily/UString.h"
#include "Strings/StringOperations.h"

// An operation that presupposes text was asked of bytes, or bytes could not be read as text.
// Message: "Operation not supported for Binary data."
class BinaryManipulationNotSupported : public ExceptionPL {
 public:
  BinaryManipulationNotSupported();
};

// Message: "Input is not valid hexadecimal."
class NotValidHEX : public ExceptionPL {
 public:
  // `furtherText` tells a catcher that a further error text follows the message.
  explicit NotValidHEX(bool furtherText = false);
  bool HasFurtherText() const { return m_furtherText; }

 private:
  bool m_furtherText;
};

// Bytes that are not valid in the encoding a text view of them requires.
class UnrepresentableBinaryString : public DebuggableException {};
class UnrepresentableBinaryStringU8 : public UnrepresentableBinaryString {};
class UnrepresentableBinaryStringU16 : public UnrepresentableBinaryString {};

// True for no bytes; otherwise whether the UTF-8 decoder of the transcoders (Strings/Transcoder.h)
// accepts them. That decoder judges bit patterns: it accepts overlong forms, so this is no
// strict check (ValidateEncoding in Strings/EncodingValidation.h is). Never throws.
bool IsUTF8(UStringRef<Binary8Bit> const& bytes);
// A view of the same bytes; throws UnrepresentableBinaryStringU8 unless IsUTF8.
UStringRef<UTF8> MakeUTF8Ref(UStringRef<Binary8Bit> const& bytes);
// A copy of MakeUTF8Ref's view.
AutoUString<UTF8> ToUTF8(UStringRef<Binary8Bit> const& bytes);
UStringRef<Binary8Bit> MakeBinary8Bit8Ref(UStringRef<UTF8> const& text);

// True for no bytes; false for an odd count; otherwise whether the bytes are well-formed UTF-16
// (every surrogate correctly paired). Never throws.
bool IsUTF16(UStringRef<Binary8Bit> const& bytes);
// A view of the same bytes. Throws UnrepresentableBinaryStringU16 unless IsUTF16, and also when
// the bytes do not start on a two-byte boundary: units cannot be read where they stand then
// (ToUTF16 copies them instead).
UStringRef<UTF16> MakeUTF16Ref(UStringRef<Binary8Bit> const& bytes);
// A copy of the units, for bytes at any address; throws UnrepresentableBinaryStringU16 unless
// IsUTF16.
AutoUString<UTF16> ToUTF16(UStringRef<Binary8Bit> const& bytes);
// The units' bytes, two per unit.
AutoUString<Binary8Bit> ToBinary8Bit(UStringRef<UTF16> const& text);

// The bytes read as UTF-16 and encoded as UTF-8; empty for no bytes. Units the transcoder
// refuses (unpaired surrogates) and an odd byte count, which would leave half a unit, throw
// BinaryManipulationNotSupported.
AutoUString<UTF8> ConvertFromUTF16(UStringRef<Binary8Bit> const& bytes);

// The bytes, zero-terminated, for handing to the operating system.
AutoNullTerminated<Local8Bit> MakeBinaryLocalString(UStringRef<Binary8Bit> const& bytes);

// Two lower-case hexadecimal digits per byte, high nibble first.
AutoUString<UTF8> MakeHexFromBinary8Bit(UStringRef<Binary8Bit> const& bytes);
// The bytes of pairs of hexadecimal digits (either case). An odd length or any other character
// throws NotValidHEX.
AutoUString<Binary8Bit> MakeBinary8BitFromHex(UStringRef<UTF8> const& text);
