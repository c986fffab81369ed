#include "Files/FileLineLoop.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Core/Buffers.h"
#include "Files/FileStrings.h"
#include "Strings/EncodingValidation.h"
#include "Strings/LocalEncoding.h"

namespace {

constexpr char kTranscodeContext[] = "FileLineLoop::TranscodeHelper";

// The first byte from 0x80 in [begin, end), else end.
unsigned char const* FirstHighByte(unsigned char const* begin, unsigned char const* end) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080u;
  unsigned char const* p = begin;
  // 128 bytes a step in vector registers of the compiler's choosing, then narrowed down.
  using Words = std::uint64_t __attribute__((vector_size(32)));
  for (; end - p >= 128; p += 128) {
    Words words[4];
    std::memcpy(words, p, sizeof words);
    Words const ored = (words[0] | words[1]) | (words[2] | words[3]);
    if (((ored[0] | ored[1]) | (ored[2] | ored[3])) & kHighBits) break;
  }
  for (; end - p >= 32; p += 32) {
    std::uint64_t words[4];
    std::memcpy(words, p, sizeof words);
    if (((words[0] | words[1]) | (words[2] | words[3])) & kHighBits) break;
  }
  for (; end - p >= 8; p += 8) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if (word & kHighBits) break;
  }
  while (p < end && *p < 0x80) ++p;
  return p;
}

// Bit i of `feeds` is set where byte i of the 64 from `at` is a line feed; bit i of `stops`
// where it is a carriage return or from 0x80, either of which ends a pass over plain lines.
struct BlockMasks {
  std::uint64_t feeds = 0;
  std::uint64_t stops = 0;
};

BlockMasks MasksOf(unsigned char const* at) {
  BlockMasks masks;
#if defined(__SSE2__)
  __m128i const feed = _mm_set1_epi8('\n');
  __m128i const carriageReturn = _mm_set1_epi8('\r');
  for (int i = 0; i < 4; ++i) {
    __m128i const bytes = _mm_loadu_si128(reinterpret_cast<__m128i const*>(at + 16 * i));
    masks.feeds |= std::uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, feed)))) << (16 * i);
    // A high bit marks a byte from 0x80; or-ing in the carriage-return compare marks those too.
    masks.stops |= std::uint64_t(unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, carriageReturn), bytes))))
                   << (16 * i);
  }
#else
  for (int i = 0; i < 64; ++i) {
    if (at[i] == '\n') masks.feeds |= std::uint64_t(1) << i;
    if (at[i] == '\r' || at[i] >= 0x80) masks.stops |= std::uint64_t(1) << i;
  }
#endif
  return masks;
}

// A pass over plain lines (see FileLineLoop::PassPlainLines) through [begin, end), whose first
// line began `carried` bytes before `begin`. It takes up to `limit` lines in all, counted in
// `passed`, none longer than `longest` bytes before its line feed, and a line feed only with
// its next byte known: the byte at `end` is not.
struct PlainLines {
  unsigned char* begin;
  unsigned char* end;
  std::uint64_t carried;
  std::uint64_t longest;
  std::uint64_t limit;
  std::uint64_t passed = 0;
  // Set when nothing but the end of the bytes stopped the pass: no stop and no line feed lie
  // between the returned start and the end, but for a line feed in the last byte.
  bool ranOut = false;

  // Where the first line the pass leaves begins.
  unsigned char* Pass() {
    unsigned char* lineStart = begin;
    unsigned char* block = begin;
#if defined(__SSE2__)
    // Where nothing can stop the pass but a stop byte or a long line, whole blocks go by their
    // line feeds' number alone, and the last of them is found once at the end.
    if (longest >= 128 && carried + 64 <= longest && limit - passed >= std::uint64_t(end - begin)) {
      block = FastBlocks(lineStart);
      if (block == nullptr) return lineStart;
    }
#endif
    for (; block < end; block += 64) {
      std::size_t const size = std::min(std::size_t(64), std::size_t(end - block));
      BlockMasks masks;
      if (size == 64) {
        masks = MasksOf(block);
      } else {
        // Zero bytes are neither breaks nor stops.
        unsigned char tail[64] = {};
        std::memcpy(tail, block, size);
        masks = MasksOf(tail);
      }
      // A carriage return after a line feed makes one LF CR ending. The first byte that ends
      // the pass; the byte after the block is the 64th.
      std::size_t firstStop = 64;
      bool stopped = true;
      if (masks.stops != 0) {
        firstStop = std::size_t(std::countr_zero(masks.stops));
      } else if (block + size == end) {
        firstStop = size;
        ranOut = true;
      } else if (block[64] != '\r') {
        stopped = false;
      }
      std::uint64_t usable = masks.feeds;
      if (stopped) usable &= firstStop >= 1 ? (std::uint64_t(1) << (firstStop - 1)) - 1 : 0;
      for (; usable != 0; usable &= usable - 1) {
        unsigned char* const feed = block + std::countr_zero(usable);
        if (carried + std::uint64_t(feed - lineStart) > longest || passed == limit) {
          ranOut = false;
          return lineStart;
        }
        ++passed;
        carried = 0;
        lineStart = feed + 1;
      }
      if (stopped) return lineStart;
      if (carried + std::uint64_t(block + size - lineStart) > longest) return lineStart;
    }
    return lineStart;
  }

#if defined(__SSE2__)
  // Passes whole blocks from `begin` whose next byte is known, while they hold no stop and no
  // run without a line feed nears `longest`. Returns the block to go on from and sets the line
  // start; null when a long line ended the pass.
  unsigned char* FastBlocks(unsigned char*& lineStart) {
    __m128i const feed = _mm_set1_epi8('\n');
    __m128i const carriageReturn = _mm_set1_epi8('\r');
    __m128i const zero = _mm_setzero_si128();
    // Each byte counts up to four line feeds a block; summed before it could overflow.
    __m128i counts = zero;
    int blocksCounted = 0;
    // The last block with a line feed: the current line starts after its start. A line ending
    // in a block is no longer than the carried bytes and those from `runFrom` to the block's
    // end, kept within `longest` by stopping a run without line feeds in time.
    unsigned char* lastFeedBlock = nullptr;
    unsigned char* runFrom = begin;
    unsigned char* block = begin;
    bool longLine = false;
    for (; end - block > 64; block += 64) {
      __m128i bytes[4];
      for (int i = 0; i < 4; ++i) bytes[i] = _mm_loadu_si128(reinterpret_cast<__m128i const*>(block + 16 * i));
      // A high bit marks a byte from 0x80; or-ing in the carriage-return compare marks those too.
      __m128i const stops = _mm_or_si128(
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes[0], carriageReturn), bytes[0]),
                       _mm_or_si128(_mm_cmpeq_epi8(bytes[1], carriageReturn), bytes[1])),
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes[2], carriageReturn), bytes[2]),
                       _mm_or_si128(_mm_cmpeq_epi8(bytes[3], carriageReturn), bytes[3])));
      if (_mm_movemask_epi8(stops) != 0 || block[64] == '\r') break;
      __m128i const feeds0 = _mm_cmpeq_epi8(bytes[0], feed);
      __m128i const feeds1 = _mm_cmpeq_epi8(bytes[1], feed);
      __m128i const feeds2 = _mm_cmpeq_epi8(bytes[2], feed);
      __m128i const feeds3 = _mm_cmpeq_epi8(bytes[3], feed);
      __m128i const any = _mm_or_si128(_mm_or_si128(feeds0, feeds1), _mm_or_si128(feeds2, feeds3));
      if (_mm_movemask_epi8(any) == 0) {
        if (carried + std::uint64_t(block + 128 - runFrom) > longest) {
          longLine = true;
          break;
        }
        continue;
      }
      lastFeedBlock = runFrom = block;
      carried = 0;
      // Compares give -1 a line feed.
      counts = _mm_sub_epi8(counts, _mm_add_epi8(_mm_add_epi8(feeds0, feeds1), _mm_add_epi8(feeds2, feeds3)));
      if (++blocksCounted == 63) {
        passed += Sum(counts);
        counts = zero;
        blocksCounted = 0;
      }
    }
    passed += Sum(counts);
    if (lastFeedBlock != nullptr) {
      unsigned char* lastFeed = lastFeedBlock + 63;
      while (*lastFeed != '\n') --lastFeed;
      lineStart = lastFeed + 1;
    }
    return longLine ? nullptr : block;
  }

  static std::uint64_t Sum(__m128i counts) {
    __m128i const sums = _mm_sad_epu8(counts, _mm_setzero_si128());
    return std::uint64_t(_mm_cvtsi128_si64(sums)) + std::uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
  }
#endif
};

[[noreturn]] void ThrowWithContext(CharacterSetResult result) {
  result.SetContext(kTranscodeContext);
  throw result;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The mismatch error.

ExpectedFileEncodingMismatch::ExpectedFileEncodingMismatch(IANANamedTextEncoding const& encoding)
    : m_encoding(encoding) {
  m_message = std::string(TypeName()) + ": the file holds no complete character of ";
  m_message +=
      m_encoding.empty() ? std::string("the default encoding") : std::string(m_encoding.NameCString());
  m_message += " within the line buffer";
}

ExpectedFileEncodingMismatch::~ExpectedFileEncodingMismatch() = default;

char const* ExpectedFileEncodingMismatch::what() const noexcept { return m_message.c_str(); }

UStringRef<UTF8> ExpectedFileEncodingMismatch::uwhat() const { return UTF8Ref(m_message); }

// ---------------------------------------------------------------------------------------------
// The loop.

FileLineLoop::FileLineLoop(Data buffer, IANANamedTextEncoding const& encoding)
    : m_buffer(buffer), m_encoding(encoding) {
  if (m_buffer.size() < kMinimumBufferSize) throw DataTooSmall();
  m_dataEnd = m_position = m_lineBegin = m_lineEnd = m_endingEnd = m_buffer.begin();
}

FileLineLoop::FileLineLoop(Data buffer, FileReadingPath const& path, unsigned long long offset,
                           IANANamedTextEncoding const& encoding, bool tolerant)
    : FileLineLoop(buffer, encoding) {
  m_tolerant = tolerant;
  Start(path, offset);
}

FileLineLoop::FileLineLoop(Data buffer, Data readAhead, FileReadingPath const& path, unsigned long long offset,
                           IANANamedTextEncoding const& encoding, bool tolerant)
    : FileLineLoop(buffer, encoding) {
  m_tolerant = tolerant;
  m_readAhead = readAhead;
  Start(path, offset);
}

unsigned FileLineLoop::ReadBomLength(FileReadingPath const& path) {
  unsigned char first[4];
  FileReader reader(path, 0);
  Buffer room(Data(first, sizeof first));
  reader >> room;
  BomEaten const eaten = BomEater(room.Filled(), m_encoding);
  m_encoding = eaten.encoding;
  return unsigned(room.FilledLength() - eaten.text.size());
}

void FileLineLoop::ReadFromFile(Data part) {
  // The buffer's bytes change: what was known of them goes, even should the read fail.
  m_nextCarriageReturn = nullptr;
  m_asciiBegin = m_asciiEnd = nullptr;
  unsigned char* cursor = part.begin();
  while (cursor < part.end()) {
    if (m_aheadBegin == m_aheadEnd) {
      if (!FillReadAhead()) {
        Buffer room(Data(cursor, part.end()));
        m_reader >> room;
        cursor = room.Cursor();
        break;
      }
      // The file ends.
      if (m_aheadBegin == m_aheadEnd) break;
    }
    std::size_t const taken = std::min(std::size_t(part.end() - cursor), std::size_t(m_aheadEnd - m_aheadBegin));
    std::memcpy(cursor, m_aheadBegin, taken);
    cursor += taken;
    m_aheadBegin += taken;
  }
  m_dataEnd = cursor;
}

bool FileLineLoop::FillReadAhead() {
  if (m_readAhead.empty()) return false;
  try {
    Buffer room(m_readAhead);
    m_reader >> room;
    m_aheadBegin = m_readAhead.begin();
    m_aheadEnd = room.Cursor();
    return true;
  } catch (...) {
    // A failed read leaves the reader's offset where it was.
    m_readAhead = Data();
    m_aheadBegin = m_aheadEnd = nullptr;
    return false;
  }
}

void FileLineLoop::Start(FileReadingPath const& path, unsigned long long offset) {
  m_hasLine = false;
  m_dataEnd = m_position = m_lineBegin = m_lineEnd = m_endingEnd = m_buffer.begin();
  unsigned const bomLength = ReadBomLength(path);

  m_characterSet =
      std::make_unique<CharacterSet>(m_encoding.NameCString(), CharacterSet::StopOnInvalidCharacter, true);
  m_tolerantSet.reset();
  m_utf8 = m_characterSet->IsUTF8();
  m_singleByte = m_characterSet->MaxCharSize() == 1;
  m_step = m_characterSet->MinCharSize() > 0 ? std::uint64_t(m_characterSet->MinCharSize()) : 1;
  m_carriageReturnBytes = BreakPattern("\r", m_carriageReturn);
  m_lineFeedBytes = BreakPattern("\n", m_lineFeed);
  m_byteBreaks = m_step == 1 && m_carriageReturnBytes.size() == 1 && m_lineFeedBytes.size() == 1;

  m_reader.Start(path, offset + bomLength);
  m_aheadBegin = m_aheadEnd = m_readAhead.begin();
  ReadFromFile(m_buffer);
  m_hasLine = true;
  Produce();
}

ConstData FileLineLoop::BreakPattern(char const* character, AutoUString<IANANamedTextEncoding>& storage) {
  CharacterSetResult const result = m_characterSet->ConvertFromUTF8(UTF8Ref(character), storage);
  if (!result.IsSuccess()) ThrowWithContext(result);
  ConstData pattern(storage.begin(), storage.end());
  // Encodings named without a byte order ("UTF-16") put a mark before the character.
  if (pattern.size() > m_step) pattern = pattern.Last(m_step);
  return pattern;
}

UStringRef<IANANamedTextEncoding> FileLineLoop::Line() const {
  return UStringRef<IANANamedTextEncoding>(m_lineBegin, m_lineEnd, m_encoding);
}

void FileLineLoop::LearnASCII() const {
  m_asciiBegin = m_lineBegin;
  m_asciiEnd = FirstHighByte(m_lineBegin, m_dataEnd);
}

UStringRef<IANANamedTextEncoding> FileLineLoop::LineEnding() const {
  return UStringRef<IANANamedTextEncoding>(m_lineEnd, m_endingEnd, m_encoding);
}

bool FileLineLoop::Exhausted() const {
  return m_dataEnd < m_buffer.end() ||
         (m_aheadBegin == m_aheadEnd && m_reader.Finished() && m_reader.Length() != 0);
}

void FileLineLoop::Refill() {
  std::uint64_t const kept = std::uint64_t(m_dataEnd - m_position);
  if (kept != 0) std::memmove(m_buffer.begin(), m_position, kept);
  m_position = m_buffer.begin();
  ReadFromFile(m_buffer.From(kept));
}

bool FileLineLoop::StartsWith(unsigned char const* at, ConstData pattern) const {
  return std::uint64_t(m_dataEnd - at) >= pattern.size() &&
         std::memcmp(at, pattern.begin(), pattern.size()) == 0;
}

void FileLineLoop::FindCarriageReturn(unsigned char* from) {
  auto* const carriageReturn =
      static_cast<unsigned char*>(std::memchr(from, m_carriageReturnBytes[0], std::size_t(m_dataEnd - from)));
  m_nextCarriageReturn = carriageReturn != nullptr ? carriageReturn : m_dataEnd;
}

unsigned char* FileLineLoop::SearchPattern(unsigned char* from) const {
  for (unsigned char* p = from; p < m_dataEnd; p += m_step) {
    if (StartsWith(p, m_carriageReturnBytes) || StartsWith(p, m_lineFeedBytes)) return p;
    if (std::uint64_t(m_dataEnd - p) < m_step) break;
  }
  return m_dataEnd;
}

unsigned char* FileLineLoop::PatternEndingEnd(unsigned char* at) const {
  bool const carriageReturn = StartsWith(at, m_carriageReturnBytes);
  ConstData const first = carriageReturn ? m_carriageReturnBytes : m_lineFeedBytes;
  ConstData const second = carriageReturn ? m_lineFeedBytes : m_carriageReturnBytes;
  unsigned char* const end = at + first.size();
  return StartsWith(end, second) ? end + second.size() : end;
}

unsigned char* FileLineLoop::CutToCompleteCharacter(unsigned char* begin, unsigned char* end) const {
  if (begin == end || m_singleByte) return end;
  if (m_utf8) {
    for (unsigned char* p = end; p > begin;) {
      unsigned char const byte = *--p;
      if (byte < 0x80) return p + 1;
      if (byte >= 0xC2 && byte <= 0xF4) {
        std::uint64_t const continuations = byte <= 0xDF ? 1 : byte <= 0xEF ? 2 : 3;
        if (std::uint64_t(end - p) > continuations) return p + 1 + continuations;
      }
    }
    throw ExpectedFileEncodingMismatch(m_encoding);
  }
  std::uint64_t const complete = m_characterSet->CompleteCharactersLength(ConstData(begin, end));
  if (complete == 0) throw ExpectedFileEncodingMismatch(m_encoding);
  return begin + complete;
}

std::uint64_t FileLineLoop::PassPlainLinesFromHere(std::uint64_t limit, std::uint64_t& bytes) {
  // A line whose break and the byte after it lie within the buffer is never cut.
  std::uint64_t const longest = m_buffer.size() - 2;
  PlainLines buffered{m_lineBegin, m_dataEnd, 0, longest, limit};
  unsigned char* const end = buffered.Pass();
  std::uint64_t passed = buffered.passed;
  if (buffered.ranOut && passed < limit && m_aheadBegin < m_aheadEnd) {
    // The rest of the buffer begins a line the read-ahead store goes on with, whose lines are
    // passed where they lie: the buffer would be filled from them one after the other.
    std::uint64_t const rest = std::uint64_t(m_dataEnd - end);
    bool complete = false;
    PlainLines ahead{m_aheadBegin, m_aheadEnd, rest, longest, limit, passed};
    if (m_dataEnd[-1] == '\n') {
      // A line feed at the buffer's end: a carriage return after it would join its ending.
      if (*m_aheadBegin != '\r' && rest - 1 <= longest) {
        ++ahead.passed;
        ahead.carried = 0;
        complete = true;
      }
    }
    if (complete || m_dataEnd[-1] != '\n') {
      unsigned char* const aheadEnd = ahead.Pass();
      if (complete || aheadEnd != m_aheadBegin) {
        bytes += std::uint64_t(m_dataEnd - m_lineBegin) + std::uint64_t(aheadEnd - m_aheadBegin);
        m_aheadBegin = aheadEnd;
        m_position = m_dataEnd;
        Produce();
        return ahead.passed;
      }
    }
  }
  if (passed == 0) return passed;
  bytes += std::uint64_t(end - m_lineBegin);
  m_position = end;
  Produce();
  return passed;
}

void FileLineLoop::ProduceAtBufferEnd() {
  for (;;) {
    unsigned char* const found = SearchBreak(m_position);
    if (found < m_dataEnd) {
      // The break's second character may still lie in the file: without it a CR LF split by a
      // read would count as two endings.
      bool const mayContinue = std::uint64_t(m_dataEnd - found) < 2 * m_step && !Exhausted();
      if (!mayContinue) return SetLine(m_position, found, EndingEnd(found));
      if (m_position != m_buffer.begin()) {
        Refill();
        continue;
      }
      // The line fills the buffer up to its break: it goes out as a piece, its ending follows.
      return SetLine(m_position, found, found);
    }
    if (Exhausted()) {
      if (m_position == m_dataEnd) {
        m_hasLine = false;
        return SetLine(m_dataEnd, m_dataEnd, m_dataEnd);
      }
      return SetLine(m_position, m_dataEnd, m_dataEnd);
    }
    if (m_position != m_buffer.begin()) {
      Refill();
      continue;
    }
    unsigned char* const cut = CutToCompleteCharacter(m_position, m_dataEnd);
    return SetLine(m_position, cut, cut);
  }
}

// ---------------------------------------------------------------------------------------------
// Conversion.

CharacterSet& FileLineLoop::TolerantSet() const {
  if (!m_tolerantSet) {
    m_tolerantSet = std::make_unique<CharacterSet>(m_encoding.NameCString(),
                                                   CharacterSet::SubstituteInvalidCharacters, false);
  }
  return *m_tolerantSet;
}

void FileLineLoop::TranscodeAppend(UTF8 const&, UStringRef<IANANamedTextEncoding> const& text,
                                   AutoUString<UTF8>& output) const {
  UStringRef<UTF8> const bytes(text.begin(), text.end());
  if (m_utf8) {
    if (!m_tolerant && !IsWellFormedUTF8(bytes)) ThrowWithContext(ValidateEncoding(bytes));
    output += bytes;
    return;
  }
  AutoUString<UTF8> converted;
  CharacterSetResult const result =
      (m_tolerant ? TolerantSet() : *m_characterSet).ConvertToUTF8(text, converted);
  if (!result.IsSuccess() && !m_tolerant) ThrowWithContext(result);
  output += converted.Ref();
}

void FileLineLoop::CheckTranscodable(UTF8 const& target,
                                     UStringRef<IANANamedTextEncoding> const& text) const {
  if (!m_utf8) {
    TranscodeHelper(target, text);
    return;
  }
  UStringRef<UTF8> const bytes(text.begin(), text.end());
  if (!m_tolerant && !IsWellFormedUTF8(bytes)) ThrowWithContext(ValidateEncoding(bytes));
}

AutoUString<UTF8> FileLineLoop::TranscodeHelper(UTF8 const& target,
                                                UStringRef<IANANamedTextEncoding> const& text) const {
  AutoUString<UTF8> output;
  TranscodeAppend(target, text, output);
  return output;
}

AutoUString<IANANamedTextEncoding> FileLineLoop::TranscodeHelper(
    IANANamedTextEncoding const& target, UStringRef<IANANamedTextEncoding> const& text) const {
  if (m_tolerant) return BadTranscodeHelper(target, text);
  CharacterSet targetSet(target.NameCString(), CharacterSet::StopOnInvalidCharacter, true);
  UStringRef<IANANamedTextEncoding> const tagged(text.begin(), text.end(), m_encoding);
  if (targetSet.Name() == m_characterSet->Name()) {
    CharacterSetResult const result = ValidateEncoding(tagged, target);
    if (!result.IsSuccess()) ThrowWithContext(result);
    return AutoUString<IANANamedTextEncoding>(target, text.begin(), text.end());
  }
  AutoUString<IANANamedTextEncoding> output;
  CharacterSetResult const result = m_characterSet->Convert(tagged, targetSet, output);
  if (!result.IsSuccess()) ThrowWithContext(result);
  return output;
}

AutoUString<IANANamedTextEncoding> FileLineLoop::BadTranscodeHelper(
    IANANamedTextEncoding const& target, UStringRef<IANANamedTextEncoding> const& text) const {
  CharacterSet targetSet(target.NameCString(), CharacterSet::SubstituteInvalidCharacters, false);
  if (targetSet.Name() == m_characterSet->Name()) {
    return AutoUString<IANANamedTextEncoding>(target, text.begin(), text.end());
  }
  AutoUString<IANANamedTextEncoding> output;
  TolerantSet().Convert(UStringRef<IANANamedTextEncoding>(text.begin(), text.end(), m_encoding), targetSet,
                        output);
  return output;
}

// ---------------------------------------------------------------------------------------------
// The reader of whole lines.

FileLineReader::FileLineReader(FileLocation const& location)
    : m_path(location), m_loop(Data(m_buffer, kBufferSize), m_path, 0, GetLocalEncoding(), false) {
  ++*this;
}

FileLineReader& FileLineReader::operator++() {
  if (!m_loop.Unfinished()) {
    m_unfinished = false;
    return *this;
  }
  m_unfinished = true;
  ReadLine();
  return *this;
}

void FileLineReader::ReadLine() {
  m_text.erase(0);
  bool ended = false;
  while (!ended && m_loop.Unfinished()) {
    m_loop.TranscodeAppend(UTF8(), m_loop.Line(), m_text);
    ended = !m_loop.LineEnding().empty();
    ++m_loop;
  }
}
