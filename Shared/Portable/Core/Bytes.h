#pragma once
// Byte ranges: ConstData and Data, non-owning views of bytes somebody else owns;
// ropes of ranges with and without a per-piece Translator; the big- and little-endian readers
// and writers of every byte-level format; fixed-capacity copies.
//
// The style is that of small values passed by value: a read from a ConstData returns the rest
// of the range, a write into a Data returns the rest of the room, and a copy that does not fit
// is cut to what fits. Only the endian readers and writers and the fixed-capacity copies throw.
//
// A range whose end does not lie after its begin (two null pointers included) is empty, and no
// operation fails on it; end() then answers begin(), so iterating over it is safe.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "Core/Exceptions/Exceptions.h"
#include "Core/StringFamily/UStringRef.h"

// A read needs more bytes than remain.
class ConstDataTooSmall : public DebuggableException {};
// A write needs more room than remains.
class DataTooSmall : public DebuggableException {};
// A fixed-capacity copy is too long.
class ConstDataCapacityExceeded : public DebuggableException {};
// A single element is appended to a full buffer.
class DataOverflow : public DebuggableException {};

class Data;

namespace zln_detail {
// The pointee types a byte range may be made from: any one-byte type, or void.
template <typename T>
concept ByteLike = std::is_void_v<std::remove_cv_t<T>> || (sizeof(T) == 1 && std::is_trivial_v<T>);
}  // namespace zln_detail

class ConstData {
 public:
  using value_type = unsigned char;
  using const_iterator = unsigned char const*;
  using iterator = unsigned char const*;

  constexpr ConstData() = default;
  constexpr ConstData(unsigned char const* begin, unsigned char const* end) : m_begin(begin), m_end(end) {}

  // From a pointer and a length. (The length is a template so that a literal 0 never turns into
  // a null end pointer.)
  template <zln_detail::ByteLike T, std::integral I>
  ConstData(T const* begin, I length)
      : m_begin(static_cast<unsigned char const*>(static_cast<void const*>(begin))),
        m_end(m_begin + length) {}

  // From two pointers to bytes of another one-byte type.
  template <zln_detail::ByteLike T>
    requires(!std::is_same_v<std::remove_cv_t<T>, unsigned char>)
  ConstData(T const* begin, T const* end)
      : m_begin(static_cast<unsigned char const*>(static_cast<void const*>(begin))),
        m_end(static_cast<unsigned char const*>(static_cast<void const*>(end))) {}

  explicit ConstData(std::string_view text)
      : m_begin(reinterpret_cast<unsigned char const*>(text.data())), m_end(m_begin + text.size()) {}

  // The bytes of a text in an 8-bit encoding.
  template <typename E>
    requires(sizeof(typename E::Unit) == 1)
  ConstData(UStringRef<E> const& text)  // NOLINT: a text is its bytes
      : m_begin(reinterpret_cast<unsigned char const*>(text.begin())),
        m_end(reinterpret_cast<unsigned char const*>(text.end())) {}

  unsigned char const* begin() const { return m_begin; }
  // The end, or begin() for an empty range whose end lies before its begin.
  unsigned char const* end() const { return m_end > m_begin ? m_end : m_begin; }
  // The raw end pointer as it was given.
  unsigned char const* RawEnd() const { return m_end; }

  std::uint64_t size() const { return m_end > m_begin ? std::uint64_t(m_end - m_begin) : 0; }
  std::uint64_t Length() const { return size(); }
  bool empty() const { return !(m_end > m_begin); }
  unsigned char const& operator[](std::uint64_t index) const { return m_begin[index]; }
  char const* AsChars() const { return reinterpret_cast<char const*>(m_begin); }
  std::string_view AsStringView() const { return std::string_view(AsChars(), size()); }

  // Sub-ranges; counts larger than the length are cut to it.
  ConstData First(std::uint64_t count) const { return ConstData(m_begin, m_begin + Clamp(count)); }
  ConstData Last(std::uint64_t count) const { return ConstData(end() - Clamp(count), end()); }
  ConstData From(std::uint64_t offset) const { return ConstData(m_begin + Clamp(offset), end()); }
  // The bytes from offset `from` to offset `to` (both cut to the length; empty when to < from).
  ConstData Middle(std::uint64_t from, std::uint64_t to) const {
    return ConstData(m_begin + Clamp(from), m_begin + Clamp(to));
  }

  // True when x is empty; false when x is longer; else a bytewise comparison of head or tail.
  bool StartsWith(ConstData x) const;
  bool EndsWith(ConstData x) const;
  // True when x is empty; else whether x occurs as a contiguous run of bytes.
  bool Contains(ConstData x) const;
  bool Contains(unsigned char byte) const;
  // The offset of the first occurrence, or npos (-1) when x is empty, longer, or absent.
  std::uint64_t PositionOf(ConstData x) const;
  std::uint64_t PositionOf(unsigned char byte) const;
  // The offsets of the non-overlapping occurrences of x, searched from the front.
  std::vector<std::uint64_t> PositionsOf(ConstData x) const;
  // The pieces between occurrences of the separator.
  std::vector<ConstData> Split(ConstData separator, bool trim = false, bool keepEmpty = false) const;

  // Copies as many bytes as both this range and the room hold to the front of the room;
  // returns the bytes not copied.
  ConstData operator>>(Data room) const;

 private:
  std::uint64_t Clamp(std::uint64_t count) const {
    std::uint64_t const n = size();
    return count < n ? count : n;
  }

  unsigned char const* m_begin = nullptr;
  unsigned char const* m_end = nullptr;
};

// Writable room: the same two pointers over bytes that may be written. Every write consumes
// room from the front and returns the rest.
class Data {
 public:
  using value_type = unsigned char;
  using iterator = unsigned char*;

  constexpr Data() = default;
  constexpr Data(unsigned char* begin, unsigned char* end) : m_begin(begin), m_end(end) {}

  template <zln_detail::ByteLike T, std::integral I>
    requires(!std::is_const_v<T>)
  Data(T* begin, I length)
      : m_begin(static_cast<unsigned char*>(static_cast<void*>(begin))), m_end(m_begin + length) {}

  template <zln_detail::ByteLike T>
    requires(!std::is_const_v<T> && !std::is_same_v<T, unsigned char>)
  Data(T* begin, T* end)
      : m_begin(static_cast<unsigned char*>(static_cast<void*>(begin))),
        m_end(static_cast<unsigned char*>(static_cast<void*>(end))) {}

  // The writable bytes of a standard string (its current size).
  explicit Data(std::string& text) : Data(text.data(), text.size()) {}

  operator ConstData() const { return ConstData(m_begin, m_end); }  // NOLINT

  unsigned char* begin() const { return m_begin; }
  unsigned char* end() const { return m_end > m_begin ? m_end : m_begin; }
  std::uint64_t size() const { return m_end > m_begin ? std::uint64_t(m_end - m_begin) : 0; }
  std::uint64_t Length() const { return size(); }
  bool empty() const { return !(m_end > m_begin); }
  unsigned char& operator[](std::uint64_t index) const { return m_begin[index]; }

  Data First(std::uint64_t count) const { return Data(m_begin, m_begin + Clamp(count)); }
  Data From(std::uint64_t offset) const { return Data(m_begin + Clamp(offset), end()); }

 private:
  std::uint64_t Clamp(std::uint64_t count) const {
    std::uint64_t const n = size();
    return count < n ? count : n;
  }

  unsigned char* m_begin = nullptr;
  unsigned char* m_end = nullptr;
};

// A range over the characters of a literal, without its terminating zero: "abc"_cd.
inline ConstData operator""_cd(char const* text, std::size_t length) { return ConstData(text, length); }

// The same as a function, for a character array holding a literal.
template <std::size_t N>
ConstData LiteralData(char const (&text)[N]) {
  return ConstData(text, N - 1);
}

// Equal lengths and equal bytes.
bool operator==(ConstData const& a, ConstData const& b);
// Lexicographic order on unsigned bytes; a proper prefix is less.
bool operator<(ConstData const& a, ConstData const& b);
// At the first difference a[i] - b[i] (-255 to 255); else -1, 0 or 1 by length.
int Compare(ConstData a, ConstData b);
// The same, walking both ranges from their last byte backwards (suffix order).
int CompareReversed(ConstData a, ConstData b);

// Without leading and trailing ASCII white space (tab, line feed, carriage return, space: the
// class Ascii::WhiteSpace). Bytes from 0x80 up are never white space.
ConstData TrimAsciiWhitespace(ConstData range);
ConstData TrimLeadingAsciiWhitespace(ConstData range);

// A copy of the bytes; a range with a null begin gives an empty string.
std::string MakeString(ConstData range);

// Copies as much of the bytes as the room holds; returns the rest of the room.
Data operator<<(Data room, ConstData bytes);

// ---------------------------------------------------------------------------------------------
// Ropes: a sequence of ranges read as their concatenation.

class ConstDataRopeReference {
 public:
  constexpr ConstDataRopeReference() = default;
  constexpr ConstDataRopeReference(ConstData const* first, ConstData const* last) : m_first(first), m_last(last) {}
  template <std::size_t N>
  constexpr ConstDataRopeReference(ConstData const (&pieces)[N]) : m_first(pieces), m_last(pieces + N) {}  // NOLINT
  ConstDataRopeReference(std::vector<ConstData> const& pieces)  // NOLINT
      : m_first(pieces.data()), m_last(pieces.data() + pieces.size()) {}

  ConstData const* begin() const { return m_first; }
  ConstData const* end() const { return m_last > m_first ? m_last : m_first; }
  std::uint64_t TotalLength() const;

 private:
  ConstData const* m_first = nullptr;
  ConstData const* m_last = nullptr;
};

inline std::uint64_t TotalLength(ConstDataRopeReference rope) { return rope.TotalLength(); }
// Copies the pieces in order, each cut to the room left; returns the rest of the room.
Data operator<<(Data room, ConstDataRopeReference rope);
std::string MakeString(ConstDataRopeReference rope);

// Transforms one piece of a translated rope. Both operations are const.
class Translator {
 public:
  virtual ~Translator();
  // The number of bytes the translation of the piece produces.
  virtual std::uint32_t TranslatedLength(ConstData piece) const = 0;
  // Writes the translation into the front of the room; returns the rest of the room.
  virtual Data Translate(Data room, ConstData piece) const = 0;

  // The process-wide identity translator, created on first use: the piece length (cut to 32
  // bits), and a copy cut to the room.
  static Translator const& None();
};

struct Translated {
  Translated(ConstData piece_, Translator const& translator_ = Translator::None())
      : piece(piece_), translator(&translator_) {}
  ConstData piece;
  Translator const* translator;
};

class TranslatedRopeReference {
 public:
  constexpr TranslatedRopeReference() = default;
  constexpr TranslatedRopeReference(Translated const* first, Translated const* last) : m_first(first), m_last(last) {}
  template <std::size_t N>
  constexpr TranslatedRopeReference(Translated const (&items)[N]) : m_first(items), m_last(items + N) {}  // NOLINT
  TranslatedRopeReference(std::vector<Translated> const& items)  // NOLINT
      : m_first(items.data()), m_last(items.data() + items.size()) {}

  Translated const* begin() const { return m_first; }
  Translated const* end() const { return m_last > m_first ? m_last : m_first; }
  // The sum of TranslatedLength of every item, asked of each item's translator.
  std::uint32_t TotalLength() const;

 private:
  Translated const* m_first = nullptr;
  Translated const* m_last = nullptr;
};

inline std::uint32_t TotalLength(TranslatedRopeReference rope) { return rope.TotalLength(); }
// Each item's translator in turn writes its piece into the rest of the room.
Data operator<<(Data room, TranslatedRopeReference rope);
// Exactly TotalLength bytes (zero-filled first) into which the items are translated in order.
std::string MakeString(TranslatedRopeReference rope);

// ---------------------------------------------------------------------------------------------
// Endian references: how an integer variable is stored in a byte stream, in N bytes (1, 2, 4
// or 8), most significant byte first (big) or least significant first (little). T is const for
// writing. Make them with BigEndian<N>(variable) and LittleEndian<N>(variable).

template <typename T, unsigned N>
struct BigEndianRef {
  static_assert(std::is_integral_v<std::remove_cv_t<T>>);
  static_assert(N == 1 || N == 2 || N == 4 || N == 8);
  T& value;
};

template <typename T, unsigned N>
struct LittleEndianRef {
  static_assert(std::is_integral_v<std::remove_cv_t<T>>);
  static_assert(N == 1 || N == 2 || N == 4 || N == 8);
  T& value;
};

template <unsigned N, typename T>
BigEndianRef<T, N> BigEndian(T& variable) {
  return BigEndianRef<T, N>{variable};
}
// For writing a value (an rvalue lives until the end of the full expression).
template <unsigned N, typename T>
BigEndianRef<T const, N> BigEndian(T const& value) {
  return BigEndianRef<T const, N>{value};
}
template <unsigned N, typename T>
LittleEndianRef<T, N> LittleEndian(T& variable) {
  return LittleEndianRef<T, N>{variable};
}
template <unsigned N, typename T>
LittleEndianRef<T const, N> LittleEndian(T const& value) {
  return LittleEndianRef<T const, N>{value};
}

// Reads N bytes, the first most significant, into the variable; returns the range after them.
// Throws ConstDataTooSmall, changing nothing, when fewer than N bytes remain.
template <typename T, unsigned N>
  requires(!std::is_const_v<T>)
ConstData operator>>(ConstData range, BigEndianRef<T, N> ref) {
  if (range.size() < N) throw ConstDataTooSmall();
  unsigned char const* p = range.begin();
  std::uint64_t v = 0;
  for (unsigned i = 0; i < N; ++i) v = (v << 8) | p[i];
  ref.value = static_cast<T>(v);
  return ConstData(p + N, range.end());
}

// The same with the first byte least significant.
template <typename T, unsigned N>
  requires(!std::is_const_v<T>)
ConstData operator>>(ConstData range, LittleEndianRef<T, N> ref) {
  if (range.size() < N) throw ConstDataTooSmall();
  unsigned char const* p = range.begin();
  std::uint64_t v = 0;
  for (unsigned i = N; i-- > 0;) v = (v << 8) | p[i];
  ref.value = static_cast<T>(v);
  return ConstData(p + N, range.end());
}

// Writes the low N bytes of the value, most significant first; returns the rest of the room.
// Throws DataTooSmall when the room is shorter than N.
template <typename T, unsigned N>
Data operator<<(Data room, BigEndianRef<T, N> ref) {
  if (room.size() < N) throw DataTooSmall();
  auto v = static_cast<std::uint64_t>(ref.value);
  unsigned char* p = room.begin();
  for (unsigned i = N; i-- > 0;) {
    p[i] = static_cast<unsigned char>(v);
    v >>= 8;
  }
  return Data(p + N, room.end());
}

// The same, least significant byte first.
template <typename T, unsigned N>
Data operator<<(Data room, LittleEndianRef<T, N> ref) {
  if (room.size() < N) throw DataTooSmall();
  auto v = static_cast<std::uint64_t>(ref.value);
  unsigned char* p = room.begin();
  for (unsigned i = 0; i < N; ++i) {
    p[i] = static_cast<unsigned char>(v);
    v >>= 8;
  }
  return Data(p + N, room.end());
}

// ---------------------------------------------------------------------------------------------
// A value copy of at most N bytes, always followed by a zero byte so that it can be handed to
// interfaces expecting zero-terminated text. Longer content is refused with
// ConstDataCapacityExceeded.

template <std::size_t N>
class ConstDataOfCapacity {
 public:
  ConstDataOfCapacity() { m_bytes[0] = 0; }

  explicit ConstDataOfCapacity(ConstData content) {
    std::uint64_t const n = content.size();
    if (n > N) throw ConstDataCapacityExceeded();
    if (n != 0) std::memcpy(m_bytes, content.begin(), n);
    m_bytes[n] = 0;
    m_bytes[n + 1] = 0;
    m_length = n;
  }

  explicit ConstDataOfCapacity(ConstDataRopeReference rope) {
    std::uint64_t const n = rope.TotalLength();
    if (n > N) throw ConstDataCapacityExceeded();
    Data rest = Data(m_bytes, m_bytes + n) << rope;
    (void)rest;
    m_bytes[n] = 0;
    m_length = n;
  }

  operator ConstData() const { return ConstData(m_bytes, m_bytes + m_length); }  // NOLINT
  ConstData Content() const { return *this; }
  unsigned char const* begin() const { return m_bytes; }
  unsigned char const* end() const { return m_bytes + m_length; }
  std::uint64_t size() const { return m_length; }
  bool empty() const { return m_length == 0; }
  // The content as zero-terminated text.
  char const* c_str() const { return reinterpret_cast<char const*>(m_bytes); }
  static constexpr std::size_t Capacity() { return N; }

 private:
  std::uint64_t m_length = 0;
  unsigned char m_bytes[N + 2];
};
