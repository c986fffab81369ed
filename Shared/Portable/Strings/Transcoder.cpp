#include "Strings/Transcoder.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "Core/Ascii/WordScan.h"
#include "Core/Overflow.h"
#include "Strings/EncodingNames.h"

void WriteByteOrderMark(UTextReceiver<UTF8>& receiver) {
  static constexpr unsigned char mark[] = {0xef, 0xbb, 0xbf};
  receiver.Receive(ConstArrayOf<unsigned char>(mark));
}

namespace {

// The output of one Receive call, collected on the stack and passed downstream whenever the room
// left cannot hold the largest output of one input step, and at the end of the call. The caller
// writes through its own cursor, which stays in a register: a member would be reloaded after
// every store, since the downstream is handed a pointer into the object.
template <typename To, std::size_t N, std::size_t Largest>
class OutputBatch {
 public:
  using Unit = typename To::Unit;

  explicit OutputBatch(UTextReceiver<To>& downstream) : m_downstream(downstream) {}
  OutputBatch(OutputBatch const&) = delete;
  OutputBatch& operator=(OutputBatch const&) = delete;

  Unit* Begin() { return m_units; }
  // While the cursor lies before this, the largest output of one step fits.
  Unit* Limit() { return m_units + (N - (Largest - 1)); }
  // Passes the units before the cursor downstream; answers the cursor for what follows.
  Unit* Flush(Unit* cursor) {
    if (cursor != m_units) m_downstream.Receive(ConstArrayOf<Unit>(m_units, cursor));
    return m_units;
  }

 private:
  UTextReceiver<To>& m_downstream;
  Unit m_units[N];
};

using UTF8Batch = OutputBatch<UTF8, 4096, 4>;

// Copies the run of bytes below 0x80 that starts at p, widening each to one output unit, as far
// as the output limit allows. Answers the first byte not copied.
template <typename Out>
unsigned char const* CopyAsciiRun(unsigned char const* p, unsigned char const* end, Out*& out, Out* limit) {
  unsigned char const* const stop = p + std::min<std::size_t>(std::size_t(limit - out), std::size_t(end - p));
  Out* o = out;
  while (stop - p >= 8) {
    if (!AllAscii(LoadWord8(p))) break;
    for (int i = 0; i < 8; ++i) o[i] = Out(p[i]);
    o += 8;
    p += 8;
  }
  while (p < stop && *p < 0x80) *o++ = Out(*p++);
  out = o;
  return p;
}

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Decodes the sequence at s, of which `available` bytes are known, by the bit patterns of its
// bytes, the short forms first. Answers its length, or 0 when more bytes are needed to judge it.
template <bool ToUTF16>
unsigned DecodeSequence(unsigned char const* s, std::size_t available, std::uint32_t& codePoint) {
  unsigned const b0 = s[0];
  if (b0 < 0x80) {
    codePoint = b0;
    return 1;
  }
  if (available < 2) return 0;
  unsigned const b1 = s[1];
  if (IsContinuation(b1) && (b0 & 0xE0) == 0xC0) {
    codePoint = (b0 & 0x1F) << 6 | (b1 & 0x3F);
    return 2;
  }
  if (available < 3) return 0;
  unsigned const b2 = s[2];
  if (IsContinuation(b2) && (b0 & 0xF0) == 0xE0 && IsContinuation(b1)) {
    // UTF-16 cannot carry an encoded surrogate: it would pair with its neighbours.
    if (ToUTF16 && b0 == 0xED && b1 > 0x9F) throw InvalidTextEncoding();
    codePoint = (b0 & 0x0F) << 12 | (b1 & 0x3F) << 6 | (b2 & 0x3F);
    return 3;
  }
  if (available < 4) return 0;
  unsigned const b3 = s[3];
  if (IsContinuation(b1) && IsContinuation(b2) && IsContinuation(b3) && (b0 & 0xF8) == 0xF0) {
    codePoint = (b0 & 0x07) << 18 | (b1 & 0x3F) << 12 | (b2 & 0x3F) << 6 | (b3 & 0x3F);
    // Only a surrogate pair can carry a 4-byte value in UTF-16, and a pair holds exactly
    // U+10000 to U+10FFFF.
    if (ToUTF16 && (codePoint < 0x10000 || codePoint > 0x10FFFF)) throw InvalidTextEncoding();
    return 4;
  }
  throw InvalidTextEncoding();
}

template <typename To>
void Emit(typename To::Unit*& out, std::uint32_t codePoint) {
  if constexpr (std::is_same_v<To, UTF16>) {
    if (codePoint < 0x10000) {
      *out++ = char16_t(codePoint);
    } else {
      *out++ = char16_t(0xD800 | ((codePoint >> 10) - 0x40));
      *out++ = char16_t(0xDC00 | (codePoint & 0x3FF));
    }
  } else {
    *out++ = codePoint;
  }
}

template <typename To>
void DecodeUTF8(ConstArrayOf<unsigned char> input, unsigned char (&pending)[3], unsigned& pendingCount,
                UTextReceiver<To>& downstream) {
  constexpr bool toUTF16 = std::is_same_v<To, UTF16>;
  using Unit = typename To::Unit;
  OutputBatch<To, toUTF16 ? 2048 : 1024, toUTF16 ? 2 : 1> batch(downstream);
  Unit* out = batch.Begin();
  Unit* const limit = batch.Limit();
  unsigned char const* p = input.begin();
  unsigned char const* const end = input.end();
  std::uint32_t codePoint;
  if (pendingCount != 0) {
    if (p == end) return;
    unsigned char joined[4];
    std::memcpy(joined, pending, pendingCount);
    std::size_t const taken = std::min<std::size_t>(4 - pendingCount, std::size_t(end - p));
    std::memcpy(joined + pendingCount, p, taken);
    unsigned const length = DecodeSequence<toUTF16>(joined, pendingCount + taken, codePoint);
    if (length == 0) {  // still incomplete: the whole input joins the pending bytes
      std::memcpy(pending + pendingCount, p, taken);
      pendingCount += unsigned(taken);
      return;
    }
    p += length - pendingCount;
    pendingCount = 0;
    Emit<To>(out, codePoint);
  }
  while (p != end) {
    if (out >= limit) out = batch.Flush(out);
    unsigned const b0 = *p;
    if (b0 < 0x80) {
      p = CopyAsciiRun(p, end, out, limit);
      continue;
    }
    // The common two- and three-byte forms inline; everything else, and sequences that may be
    // cut by the end of the input, through the general test.
    if (end - p >= 3 && IsContinuation(p[1])) {
      unsigned const b1 = p[1];
      if ((b0 & 0xE0) == 0xC0) {
        *out++ = Unit((b0 & 0x1F) << 6 | (b1 & 0x3F));
        p += 2;
        continue;
      }
      if ((b0 & 0xF0) == 0xE0 && IsContinuation(p[2]) && !(toUTF16 && b0 == 0xED && b1 > 0x9F)) {
        *out++ = Unit((b0 & 0x0F) << 12 | (b1 & 0x3F) << 6 | (p[2] & 0x3F));
        p += 3;
        continue;
      }
      if (end - p >= 4 && (b0 & 0xF8) == 0xF0 && IsContinuation(p[2]) && IsContinuation(p[3])) {
        codePoint = (b0 & 0x07) << 18 | (b1 & 0x3F) << 12 | (p[2] & 0x3F) << 6 | (p[3] & 0x3F);
        if (toUTF16 && (codePoint < 0x10000 || codePoint > 0x10FFFF)) throw InvalidTextEncoding();
        Emit<To>(out, codePoint);
        p += 4;
        continue;
      }
    }
    unsigned const length = DecodeSequence<toUTF16>(p, std::size_t(end - p), codePoint);
    if (length == 0) {
      pendingCount = unsigned(end - p);
      std::memcpy(pending, p, pendingCount);
      break;
    }
    p += length;
    Emit<To>(out, codePoint);
  }
  batch.Flush(out);
}

// Writes the UTF-8 form of a code point of at most 0x1FFFFF.
void EncodeUTF8(unsigned char*& out, std::uint32_t c) {
  if (c < 0x80) {
    *out++ = static_cast<unsigned char>(c);
  } else if (c < 0x800) {
    *out++ = static_cast<unsigned char>(0xC0 | c >> 6);
    *out++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out++ = static_cast<unsigned char>(0xE0 | c >> 12);
    *out++ = static_cast<unsigned char>(0x80 | (c >> 6 & 0x3F));
    *out++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
  } else {
    *out++ = static_cast<unsigned char>(0xF0 | c >> 18);
    *out++ = static_cast<unsigned char>(0x80 | (c >> 12 & 0x3F));
    *out++ = static_cast<unsigned char>(0x80 | (c >> 6 & 0x3F));
    *out++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
  }
}

std::uint32_t CombineSurrogates(char16_t high, char16_t low) {
  return 0x10000 + ((std::uint32_t(high) & 0x3FF) << 10) + (std::uint32_t(low) & 0x3FF);
}

bool IsLowSurrogate(char16_t unit) { return (unit & 0xFC00) == 0xDC00; }

// Encodes bytes into UTF-8 through `step(p, end, out, limit)`, which consumes one run or
// character at p and answers where the rest begins; before each step the batch has room for the
// largest output of one.
template <typename Step>
void EncodeBytes(ConstArrayOf<unsigned char> units, UTextReceiver<UTF8>& downstream, Step const& step) {
  UTF8Batch batch(downstream);
  unsigned char* out = batch.Begin();
  unsigned char* const limit = batch.Limit();
  unsigned char const* p = units.begin();
  unsigned char const* const end = units.end();
  while (p != end) {
    if (out >= limit) out = batch.Flush(out);
    p = step(p, end, out, limit);
  }
  batch.Flush(out);
}

// The most units of To that one unit of From can become, so that a whole-string conversion
// allocates its result once.
template <typename To, typename From>
constexpr std::uint64_t kExpansion = 1;
template <>
constexpr std::uint64_t kExpansion<UTF8, UTF16> = 3;  // a pair of units gives only four bytes
template <>
constexpr std::uint64_t kExpansion<UTF8, UTF32> = 4;
template <>
constexpr std::uint64_t kExpansion<UTF8, Latin1> = 2;

}  // namespace

// --- Decoders ---------------------------------------------------------------------------------

template <>
void GenericTranscoder<UTF16, UTF8>::Receive(ConstArrayOf<unsigned char> units) {
  DecodeUTF8<UTF16>(units, m_pending, m_pendingCount, *m_downstream);
}

template <>
void GenericTranscoder<UTF32, UTF8>::Receive(ConstArrayOf<unsigned char> units) {
  DecodeUTF8<UTF32>(units, m_pending, m_pendingCount, *m_downstream);
}

// --- Encoders ---------------------------------------------------------------------------------

template <>
void GenericTranscoder<UTF8, UTF16>::Receive(ConstArrayOf<char16_t> units) {
  UTF8Batch batch(*m_downstream);
  unsigned char* out = batch.Begin();
  unsigned char* const limit = batch.Limit();
  char16_t const* p = units.begin();
  char16_t const* const end = units.end();
  if (m_pendingCount != 0) {
    if (p == end) return;
    if (!IsLowSurrogate(*p)) throw InvalidTextEncoding();
    EncodeUTF8(out, CombineSurrogates(m_pending[0], *p++));
    m_pendingCount = 0;
  }
  while (p != end) {
    if (out >= limit) out = batch.Flush(out);
    char16_t const unit = *p;
    if (unit < 0x80) {
      unsigned char* const stop = out + std::min<std::size_t>(std::size_t(limit - out), std::size_t(end - p));
      while (out != stop && *p < 0x80) *out++ = static_cast<unsigned char>(*p++);
    } else if ((unit & 0xF800) != 0xD800) {
      EncodeUTF8(out, unit);
      ++p;
    } else if (unit <= 0xDBFF) {
      if (p + 1 == end) {
        m_pending[0] = unit;
        m_pendingCount = 1;
        break;
      }
      if (!IsLowSurrogate(p[1])) throw InvalidTextEncoding();
      EncodeUTF8(out, CombineSurrogates(unit, p[1]));
      p += 2;
    } else {
      throw InvalidTextEncoding();  // a low surrogate without its high one
    }
  }
  batch.Flush(out);
}

template <>
void GenericTranscoder<UTF8, UTF32>::Receive(ConstArrayOf<unsigned int> units) {
  UTF8Batch batch(*m_downstream);
  unsigned char* out = batch.Begin();
  unsigned char* const limit = batch.Limit();
  for (unsigned int const value : units) {
    if (value > 0x10FFFF || (value & 0xFFFFF800) == 0xD800) throw InvalidTextEncoding();
    if (out >= limit) out = batch.Flush(out);
    EncodeUTF8(out, value);
  }
  batch.Flush(out);
}

template <>
void GenericTranscoder<UTF8, USAscii>::Receive(ConstArrayOf<unsigned char> units) {
  EncodeBytes(
      units, *m_downstream,
      [](unsigned char const* p, unsigned char const* end, unsigned char*& out, unsigned char* limit) {
        p = CopyAsciiRun(p, end, out, limit);
        if (p != end && *p >= 0x80) throw InvalidTextEncoding();
        return p;
      });
}

template <>
void GenericTranscoder<UTF8, Latin1>::Receive(ConstArrayOf<unsigned char> units) {
  EncodeBytes(
      units, *m_downstream,
      [](unsigned char const* p, unsigned char const* end, unsigned char*& out, unsigned char* limit) {
        if (*p < 0x80) return CopyAsciiRun(p, end, out, limit);
        unsigned char const b = *p;
        *out++ = static_cast<unsigned char>(0xC0 | b >> 6);
        *out++ = static_cast<unsigned char>(0x80 | (b & 0x3F));
        return p + 1;
      });
}

template class GenericTranscoder<UTF16, UTF8>;
template class GenericTranscoder<UTF32, UTF8>;
template class GenericTranscoder<UTF8, UTF16>;
template class GenericTranscoder<UTF8, UTF32>;
template class GenericTranscoder<UTF8, USAscii>;
template class GenericTranscoder<UTF8, Latin1>;
template class TextEncodingDataLabeller<UTF8>;
template class TextEncodingDataLabeller<USAscii>;
template class TextEncodingDataLabeller<Latin1>;
template class TextEncodingDataLabeller<IANANamedTextEncoding>;
template class TextEncodingDataRemover<UTF8>;

// --- SimpleIANATranscoder ---------------------------------------------------------------------

SimpleIANATranscoder<UTF8>::SimpleIANATranscoder() {
  m_ascii(m_fromAscii);
  m_latin1(m_fromLatin1);
}

SimpleIANATranscoder<UTF8>::SimpleIANATranscoder(UTextReceiver<UTF8>& downstream) : SimpleIANATranscoder() {
  (*this)(downstream);
}

SimpleIANATranscoder<UTF8>& SimpleIANATranscoder<UTF8>::operator()(UTextReceiver<UTF8>& downstream) {
  m_downstream = &downstream;
  m_utf8(downstream);
  m_fromAscii(downstream);
  m_fromLatin1(downstream);
  return *this;
}

void SimpleIANATranscoder<UTF8>::Start(IANANamedTextEncoding const& encoding) {
  // Normalised once here; comparing tags would normalise the name again for every candidate.
  IANANamedTextEncoding const normalized = NormalizeIANAEncoding(encoding);
  ConstData const name = normalized.Name();
  if (name == "utf-8"_cd) {
    m_path = &m_utf8;
  } else if (name == "iso-8859-1"_cd) {
    m_path = &m_latin1;
  } else if (name == "us-ascii"_cd) {
    m_path = &m_ascii;
  } else {
    throw EncodingUnknownToSimpleIANATranscoder();
  }
  m_path->Start();
}

void SimpleIANATranscoder<UTF8>::Receive(ConstArrayOf<unsigned char> units) {
  m_path->Receive(ConstData(units.begin(), units.end()));
}

void SimpleIANATranscoder<UTF8>::ReceiveEnd() { m_path->ReceiveEnd(); }

// --- Whole strings ----------------------------------------------------------------------------

template <typename To, typename From>
AutoUString<To> Transcoder<To, From>::operator()(UStringRef<From> const& text) const {
  std::uint64_t const size = text.SizeInUnits();
  constexpr std::uint64_t expansion = kExpansion<To, From>;
  if (!CanMultiply(size, expansion)) throw RequiredValueWouldOverflow();
  UStringBuilder<To> builder(size * expansion);
  ConstArrayOf<typename From::Unit> const units(text.begin(), size);
  if constexpr (std::is_same_v<To, From>) {
    builder.Start(To());
    builder.Receive(units);
    builder.ReceiveEnd();
  } else {
    StreamTranscoder<To, From> transcoder(builder);
    transcoder.Start(From());
    transcoder.Receive(units);
    transcoder.ReceiveEnd();
  }
  return builder.Release();
}

template struct Transcoder<UTF16, UTF8>;
template struct Transcoder<UTF32, UTF8>;
template struct Transcoder<UTF8, UTF16>;
template struct Transcoder<UTF8, UTF32>;
template struct Transcoder<UTF8, USAscii>;
template struct Transcoder<UTF8, Latin1>;
template struct Transcoder<UTF8, UTF8>;

AutoUString<UTF8> ApplyFilter(UStringRef<UTF8> const& text, DataFilter& filter) {
  AutoUString<UTF8> result;
  UStringReceiver<AutoUString<UTF8>> collector(result);
  TextEncodingDataLabeller<UTF8> labeller(collector);
  StartReceiveAndEnd(labeller, ConstData(text), filter);
  return result;
}
