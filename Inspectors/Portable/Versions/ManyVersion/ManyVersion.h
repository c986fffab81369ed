#pragma once
// Many-component versions: site and content versions of up to 128 unsigned 32-bit numbers in
// which missing components count as zero, so that 3 and 3,0,0 are one version. The site store
// keeps one per site and peers exchange them, so the text form (‘1,2,3’), the stored record (a
// count byte, then the components as little-endian words), the checksum and the SHA-1 text are
// fixed formats.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "Core/Bytes.h"
#include "Core/Overflow.h"
#include "Core/Parsing/Lexer.h"

class DataReader;
class DataWriter;

// A read-only view of consecutive components, of any length; components past its end count
// as 0.
class ConstManyVersionRef {
 public:
  ConstManyVersionRef() = default;
  ConstManyVersionRef(std::uint32_t const* first, std::uint32_t const* end) : m_first(first), m_end(end) {}

  std::uint32_t const* begin() const { return m_first; }
  std::uint32_t const* end() const { return m_end; }
  std::size_t size() const { return static_cast<std::size_t>(m_end - m_first); }
  bool empty() const { return m_first == m_end; }
  std::uint32_t operator[](std::size_t i) const { return m_first[i]; }

 private:
  std::uint32_t const* m_first = nullptr;
  std::uint32_t const* m_end = nullptr;
};

// An owning array of exactly N components, 0 after the last one set.
template <std::size_t N>
class ManyVersionOfSize {
 public:
  static constexpr std::size_t kSize = N;

  ManyVersionOfSize() = default;
  // The leading components; more than N throws RequiredValueWouldOverflow.
  ManyVersionOfSize(std::initializer_list<std::uint32_t> components) {
    if (components.size() > N) throw RequiredValueWouldOverflow();
    std::size_t i = 0;
    for (std::uint32_t c : components) m_components[i++] = c;
  }

  std::uint32_t& operator[](std::size_t i) { return m_components[i]; }
  std::uint32_t operator[](std::size_t i) const { return m_components[i]; }
  std::uint32_t* begin() { return m_components.data(); }
  std::uint32_t* end() { return m_components.data() + N; }
  std::uint32_t const* begin() const { return m_components.data(); }
  std::uint32_t const* end() const { return m_components.data() + N; }
  void Clear() { m_components.fill(0); }

  // All N components.
  operator ConstManyVersionRef() const { return ConstManyVersionRef(begin(), end()); }  // NOLINT

 private:
  std::array<std::uint32_t, N> m_components{};
};

inline constexpr std::size_t kManyVersionComponents = 128;
using ManyVersion = ManyVersionOfSize<kManyVersionComponents>;

// Equal, and lexicographically ordered, under zero padding.
bool operator==(ConstManyVersionRef a, ConstManyVersionRef b);
bool operator<=(ConstManyVersionRef a, ConstManyVersionRef b);
// Every component of a is at least b's.
bool Dominates(ConstManyVersionRef a, ConstManyVersionRef b);
// a dominates b and is ahead of it: greater at the first difference, or equal on b's whole
// length with components of its own left. Views of different lengths differ here where the
// arrays they cut from would not: 2,5,0 strictly dominates 2,5.
bool StrictlyDominates(ConstManyVersionRef a, ConstManyVersionRef b);
// The same view ending after its last non-zero component.
ConstManyVersionRef WithoutTrailingZeroes(ConstManyVersionRef a);
// The component-wise maximum, cut to 128 components.
ManyVersion Sup(ConstManyVersionRef a, ConstManyVersionRef b);
// p = q when both views are empty, else a = b.
bool SameVersions(std::uint32_t p, ConstManyVersionRef a, std::uint32_t q, ConstManyVersionRef b);

// CRC-32/BZIP2 over the components up to the last non-zero one, 4 bytes little-endian each;
// 0 for the all-zero version.
std::uint32_t CRC(ConstManyVersionRef a);

// 128 ten-digit components and 127 commas.
using ManyVersionText = ConstDataOfCapacity<1407>;
// The components up to the last non-zero one in decimal, joined by ","; empty for all zeros.
// A view longer than 128 components whose text does not fit throws DataOverflow.
ManyVersionText ManyVersionToText(ConstManyVersionRef a);
// The SHA-1 of that text as 40 lower-case hexadecimal digits. OpenSSL must be initialised.
std::string ManyVersionToSHA1(ConstManyVersionRef a);

// Reads a comma-separated list of decimal numbers with optional white space; the first other
// byte ends the reading, numbers past the 128th are dropped, and a number above 4294967295 reads
// as 4294967295. Never fails.
ManyVersion TextToManyVersion(ConstData text);

// The stored record: the count of components up to the last non-zero one (one byte), then those
// components. Writing a view with a non-zero component past the 128th throws
// RequiredValueWouldOverflow; reading a count above 128 throws it too, and a record cut short
// throws the reader's own error. A failed read leaves the version as it was.
void DataSerialize(DataWriter& writer, ConstManyVersionRef version);
void DataSerialize(DataReader& reader, ManyVersion& version);

class ManyVersionMaker;

// ",", digit runs, white space, and a text token that takes everything from the first other
// byte on.
class ManyVersionLexer : public Lexer {
 public:
  explicit ManyVersionLexer(ManyVersionMaker& maker);
  Lexeme& ChooseLexeme(unsigned char first) override;

 private:
  CharacterLexeme m_comma;
  NumeralLexeme m_numeral;
  IgnoredTextLexeme m_space;
  TextLexeme m_rest;
};

// Fills a version from text fed in any number of pieces.
class ManyVersionMaker : public NumeralLexemeAcceptor,
                         public CharacterLexemeAcceptor,
                         public TextLexemeAcceptor,
                         public EndLexemeAcceptor {
 public:
  ManyVersionMaker();
  ManyVersionMaker(ManyVersionMaker const&) = delete;
  ManyVersionMaker& operator=(ManyVersionMaker const&) = delete;

  // Binds the maker to the version, writing from its first component on, and answers the
  // receiver to feed the text to (Start, Receive, ReceiveEnd). The version must outlive the
  // reading.
  DataReceiver& operator()(ManyVersion& version);

  void Reset() override;
  void AcceptNumeral(Range<unsigned int> range, uint128 value) override;
  void AcceptNumeralOverflow(Range<unsigned int> range) override;
  void AcceptCharacter(Range<unsigned int> range, unsigned char character) override;
  void AcceptText(Range<unsigned int> range, ConstData piece) override;
  void AcceptEnd(unsigned int position) override;

 private:
  void Write(std::uint32_t value);

  ManyVersion* m_version = nullptr;
  std::size_t m_position = 0;
  ManyVersionLexer m_lexer;
};
