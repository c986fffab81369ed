/*
 * Cuts byte strings into slices and marks places in them, a slice being a shared body plus the
 * half-open range [start, end) within it. Cuts by number or range check their bounds against the
 * byte count, throw NoSuchObject when outside, and then share the body through Whole and Slice.
 * Cuts at a position copy their bytes into a new body instead. The iterators hold a whole-string
 * slice and an offset, and hand out positions or slices of it. The static objects at the end
 * register the types first and then the properties and casts built on them.
 */
#include "Inspectors/Portable/Text/BinarySubstringInspectors.h"

#include <string_view>

#include "Core/Overflow.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/Fingerprinter.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"

char const* binary_substring::TypeName() { return "binary_substring"; }
char const* binary_position::TypeName() { return "binary position"; }

// The plain copy shares the body whenever the view covers all of it.
binary_substring::binary_substring(binary_string const& whole) : binary_string(whole) {}

// Decodes just the viewed bytes, not the body around them. The temporary is a plain binary_string,
// so the call runs the base version rather than this override again.
inspector_string binary_substring::GetInspectorString() const {
  return binary_string(UStringRef<Binary8Bit>(View().begin(), View().end())).GetInspectorString();
}

// The result has a body of its own with just the slice's bytes, so it doesn't keep a larger body
// alive.
binary_string binary_substring::GetBinaryString() const {
  return binary_string(UStringRef<Binary8Bit>(View().begin(), View().end()));
}

namespace {

// The plain form of the bytes, as a slice of itself, for cutting slices that share it.
binary_substring Whole(binary_string const& bytes) { return binary_substring(bytes); }

// Offsets count from the start of bytes, and end is excluded: (2, 5) covers bytes 2, 3 and 4.
// Callers check the range. Whole takes a binary_string reference, so even a slice passed in goes
// through the converting constructor and not the copy constructor, which would keep its old
// offsets into a larger body.
binary_substring Slice(binary_string const& bytes, std::uint64_t first, std::uint64_t end) {
  return binary_substring(Whole(bytes).Body(), first, end);
}

// Bytes of the body of their own: a new body, from 0.
binary_substring Fresh(unsigned char const* begin, unsigned char const* end) {
  return binary_substring(binary_string(UStringRef<Binary8Bit>(begin, end)));
}

}  // namespace

binary_position position(unsigned long long n, binary_string const& bytes) {
  // n may equal the count: five bytes have the positions 0 to 5, the last one behind the final
  // byte. 6 throws.
  if (n > bytes.Count()) throw NoSuchObject();
  return binary_position(static_cast<std::int64_t>(n), Whole(bytes));
}

// The value is an offset into the slice's body, not into the slice: the slice [2, 5) starts at 2
// and ends at 5.
binary_position start_of(binary_substring const& slice) {
  return binary_position(static_cast<std::int64_t>(slice.Start()), slice);
}

binary_position end_of(binary_substring const& slice) {
  return binary_position(static_cast<std::int64_t>(slice.End()), slice);
}

// Reaches back to the start of the body, beyond the slice the position came from. For the end of
// [2, 5) in ten bytes this is bytes 0 to 4.
binary_substring preceding_bytes(binary_position const& position) {
  UStringRef<Binary8Bit> const body = position.String().GetBinaryUTF8Ref();
  return Fresh(body.begin(), body.begin() + position.Value());
}

binary_substring following_bytes(binary_position const& position) {
  UStringRef<Binary8Bit> const body = position.String().GetBinaryUTF8Ref();
  // The copy's offsets restart at 0: the five bytes after position 5 of ten become [0, 5). The
  // overload for slices keeps [5, 10) of the shared body.
  return Fresh(body.begin() + position.Value(), body.end());
}

// Zero gives an empty slice and the full count gives everything; asking for more throws instead of
// shortening.
binary_substring first_bytes(unsigned long long n, binary_string const& bytes) {
  if (n > bytes.Count()) throw NoSuchObject();
  return Slice(bytes, 0, n);
}

binary_substring last_bytes(unsigned long long n, binary_string const& bytes) {
  // Must come before the subtraction, which is unsigned and would wrap. With five bytes, n = 2
  // gives [3, 5).
  if (n > bytes.Count()) throw NoSuchObject();
  return Slice(bytes, bytes.Count() - n, bytes.Count());
}

// The pair is a start and a length, not a start and an end: (2, 3) gives [2, 5). A length of zero
// is accepted, even at the very end.
binary_substring Binary_substring(InspectorTuple2<integer, integer> const& range, Of,
                                  binary_string const& bytes) {
  std::int64_t const first = range.First().Value();
  std::int64_t const count = range.Second().Value();
  // Negative values are refused before the casts to unsigned would turn them into huge offsets,
  // and the sum is checked before it is formed, as signed overflow is undefined.
  if (first < 0 || count < 0 || !CanAddSigned(first, count)) throw NoSuchObject();
  std::uint64_t const end = static_cast<std::uint64_t>(first + count);
  // Checking the end covers the start too, since the length isn't negative.
  if (end > bytes.Count()) throw NoSuchObject();
  return Slice(bytes, static_cast<std::uint64_t>(first), end);
}

// Shares the body and needs no check, as the slice's own bounds lie within it. For [2, 5) this is
// [0, 2); a slice starting at 0 gives an empty one.
binary_substring preceding_bytes(binary_substring const& slice) {
  return binary_substring(slice.Body(), 0, slice.Start());
}

// Runs to the end of the body, not of some enclosing slice: [2, 5) in ten bytes gives [5, 10).
binary_substring following_bytes(binary_substring const& slice) {
  return binary_substring(slice.Body(), slice.End(), slice.Body()->SizeInUnits());
}

binary_substring byte(unsigned long long n, binary_string const& bytes) {
  // Bytes are numbered from 0, so unlike a position, n must stay below the count. This also keeps
  // n + 1 from wrapping.
  if (n >= bytes.Count()) throw NoSuchObject();
  return Slice(bytes, n, n + 1);
}

inspector_string AsString(binary_substring const& slice) { return slice.GetInspectorString(); }

binary_substring AsSubString(binary_substring const& slice) { return slice; }

// Where a slice lies is part of its fingerprint: in "abab" the slices [0, 2) and [2, 4) hold the
// same bytes but feed different start offsets. Changing what is fed here, or its order, changes
// the fingerprints.
Fingerprinter& operator<<(Fingerprinter& fingerprinter, binary_substring const& slice) {
  UStringRef<Binary8Bit> const body = slice.GetBinaryUTF8Ref();
  Fingerprint_Byte_Range(fingerprinter, body.begin(), body.end());
  FingerprintNumber(fingerprinter, slice.Start());
  FingerprintNumber(fingerprinter, slice.Count());
  return fingerprinter;
}

// The slice the position came from doesn't count, just its body and the offset: the start of [2,
// 5) and position 2 of the same bytes feed the same data.
Fingerprinter& operator<<(Fingerprinter& fingerprinter, binary_position const& position) {
  UStringRef<Binary8Bit> const body = position.String().GetBinaryUTF8Ref();
  Fingerprint_Byte_Range(fingerprinter, body.begin(), body.end());
  FingerprintNumber(fingerprinter, static_cast<std::uint64_t>(position.Value()));
  return fingerprinter;
}

namespace {

class binary_position_iterator {
 public:
  void Start(Of, binary_string const& bytes) {
    m_whole = Whole(bytes);
    m_next = 0;
  }
  // The end position counts, so three bytes yield 0, 1, 2 and 3, and an empty string still yields
  // position 0.
  bool Finished() const { return m_next > m_whole.Count(); }
  // Ignores the bytes passed in and works on the whole taken by Start, which therefore has to run
  // first.
  binary_position Next(Of, binary_string const&) {
    if (Finished()) throw NoSuchObject();
    return binary_position(static_cast<std::int64_t>(m_next++), m_whole);
  }

 private:
  binary_substring m_whole;
  std::uint64_t m_next = 0;
};

class byte_iterator {
 public:
  void Start(Of, binary_string const& bytes) {
    m_whole = Whole(bytes);
    m_next = 0;
  }
  // Stops one step earlier than the positions do: three bytes yield three slices, an empty string
  // none.
  bool Finished() const { return m_next >= m_whole.Count(); }
  binary_substring Next(Of, binary_string const&) {
    if (Finished()) throw NoSuchObject();
    // Advanced first, so the slice is [m_next - 1, m_next): the first call gives [0, 1).
    ++m_next;
    return binary_substring(m_whole.Body(), m_next - 1, m_next);
  }

 private:
  binary_substring m_whole;
  std::uint64_t m_next = 0;
};

// Finds the occurrences of a byte sequence from left to right, without overlap. Start leaves the
// sought bytes alone; Next receives them again on each call.
class binary_substring_iterator {
 public:
  void Start(binary_string const&, Of, binary_string const& bytes) {
    m_whole = Whole(bytes);
    m_next = 0;
  }
  binary_substring Next(binary_string const& needle, Of, binary_string const&) {
    ConstData const view = m_whole.View();
    ConstData const wanted = needle.View();
    std::string_view const haystack(reinterpret_cast<char const*>(view.begin()), view.size());
    std::string_view const part(reinterpret_cast<char const*>(wanted.begin()), wanted.size());
    // An empty needle would match at the current offset without advancing it, and the iteration
    // would never end.
    if (part.empty()) throw NoSuchObject();
    std::uint64_t const at = haystack.find(part, m_next);
    if (at == std::string_view::npos) throw NoSuchObject();
    // Resumes behind the match: "aa" in "aaaaa" gives [0, 2) and [2, 4), and the search from 4
    // finds nothing.
    m_next = at + part.size();
    // The offset was found in the view but is used on the body. The two agree because m_whole
    // covers its body from 0.
    return binary_substring(m_whole.Body(), at, m_next);
  }

 private:
  binary_substring m_whole;
  std::uint64_t m_next = 0;
};

// Registered in this order; unregistered in reverse at exit.
DerivedType<binary_substring, binary_string, Fingerprintable> const binarySubstringType;
DerivedType<binary_position, integer, Fingerprintable> const binaryPositionType;

NumberedProperty<binary_string, binary_position> const positionOfBytes("position", "positions", position,
                                                                       DependsOnlyOnParameters);
// Next is given twice, for the first value and for the later ones; Start has already set the
// offset to 0.
IteratedPropertyOfObject<binary_position_iterator, binary_position, binary_string> const positionsOfBytes(
    "position", "positions", &binary_position_iterator::Start, &binary_position_iterator::Finished,
    &binary_position_iterator::Next, &binary_position_iterator::Next, DependsOnlyOnParameters);
Property<binary_substring, binary_position> const startOfSlice("start", "starts", start_of,
                                                               DependsOnlyOnParameters);
Property<binary_substring, binary_position> const endOfSlice("end", "ends", end_of, DependsOnlyOnParameters);
// preceding_bytes and following_bytes are overloaded, and the parameter type of each property
// selects the version. The same phrases are registered again below for slices, where the result
// shares the body.
Property<binary_position, binary_substring> const bytesBeforePosition("preceding binary_string",
                                                                      "preceding binary_strings",
                                                                      preceding_bytes,
                                                                      DependsOnlyOnParameters);
Property<binary_position, binary_substring> const bytesAfterPosition("following binary_string",
                                                                     "following binary_strings",
                                                                     following_bytes,
                                                                     DependsOnlyOnParameters);

NumberedProperty<binary_string, binary_substring> const firstBytes("first", "firsts", first_bytes,
                                                                   DependsOnlyOnParameters);
NumberedProperty<binary_string, binary_substring> const lastBytes("last", "lasts", last_bytes,
                                                                  DependsOnlyOnParameters);
PropertyByIndexOfObject<binary_substring, InspectorTuple2<integer, integer>, binary_string> const
    sliceOfBytes("binary_substring", "binary_substrings", Binary_substring, DependsOnlyOnParameters);
Property<binary_substring, binary_substring> const bytesBeforeSlice("preceding binary_string",
                                                                    "preceding binary_strings",
                                                                    preceding_bytes, DependsOnlyOnParameters);
Property<binary_substring, binary_substring> const bytesAfterSlice("following binary_string",
                                                                   "following binary_strings",
                                                                   following_bytes, DependsOnlyOnParameters);
NumberedProperty<binary_string, binary_substring> const byteOfBytes("byte", "bytes", byte,
                                                                    DependsOnlyOnParameters);
IteratedPropertyOfObject<byte_iterator, binary_substring, binary_string> const bytesOfBytes(
    "byte", "bytes", &byte_iterator::Start, &byte_iterator::Finished, &byte_iterator::Next,
    &byte_iterator::Next, DependsOnlyOnParameters);
// Has no Finished function; the NoSuchObject thrown by Next is what marks the end.
IteratedPropertyByIndexOfObject<binary_substring_iterator, binary_substring, binary_string,
                                binary_string> const slicesOfBytes("binary_substring", "binary_substrings",
                                                                   &binary_substring_iterator::Start, nullptr,
                                                                   &binary_substring_iterator::Next,
                                                                   &binary_substring_iterator::Next,
                                                                   DependsOnlyOnParameters);

Cast<binary_substring, inspector_string> const sliceAsString("string", AsString, DependsOnlyOnParameters);
Cast<binary_substring, binary_substring> const sliceAsSlice("binary_substring", AsSubString,
                                                            DependsOnlyOnParameters);

}  // namespace
