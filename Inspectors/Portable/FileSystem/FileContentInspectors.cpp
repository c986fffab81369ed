#include "Inspectors/Portable/FileSystem/FileContentInspectors.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "Core/ProcessorFeatures.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/Fingerprinter.h"
#include "Inspectors/Portable/Engine/InspectorContext.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/FileSystem/TextFileReading.h"
#include "Strings/CaseMapping.h"
#include "Strings/CharacterSet.h"
#include "Strings/EncodingValidation.h"
#include "Strings/StringOperations.h"

char const* content::TypeName() { return "file content"; }

Fingerprinter& operator<<(Fingerprinter& fingerprinter, content const& value) {
  return fingerprinter << value.File();
}

namespace {

// A whole line of the largest size the line search takes in one piece always fits a block.
static_assert(kContentSearchBlockSize > 2 * kContentSearchBufferSize);
// The longest run between two line feeds the whole-line search takes as it lies: every line in
// it is shorter than the line buffer less a break's two bytes, so the line search would deliver
// it whole, never cut into pieces a match could span.
constexpr std::size_t kLongestWholeRun = kContentSearchBufferSize - 2;

enum class BlockSearch { Found, Absent, LineByLine };

// The end of the whole lines from `begin` that the block search takes as they lie: lines no
// longer than kLongestWholeRun with their line feed, and at the file's end (`ended`) a last one
// without. `longRun` tells whether a longer line begins there. Rather than going from line to
// line, the last line feed within the longest run from a line's start is looked for: every line
// up to it is short enough, and the next begins after it. No line feed there is a long line,
// or the block's unfinished last line. Bytes without a line feed are looked at at most twice.
// `unended` tells whether the lines taken end with one without a line feed.
unsigned char const* WholeLinesEnd(unsigned char const* begin, unsigned char const* end, bool ended,
                                   bool& longRun, bool& unended) {
  longRun = false;
  unended = false;
  unsigned char const* line = begin;
  while (line < end) {
    std::size_t const rest = std::size_t(end - line);
    auto const* const lastFeed = static_cast<unsigned char const*>(
        ::memrchr(line, '\n', rest < kLongestWholeRun ? rest : kLongestWholeRun));
    if (lastFeed != nullptr) {
      line = lastFeed + 1;
      continue;
    }
    if (rest > kLongestWholeRun) {
      longRun = true;
    } else if (ended) {
      line = end;
      unended = true;
    }
    break;
  }
  return line;
}

// Of whole lines: whether they are all ASCII, and their line feeds, in one pass over the bytes.
struct LinesScan {
  bool ascii = true;
  std::uint64_t feeds = 0;
};

LinesScan ScanLinesNarrow(unsigned char const* begin, unsigned char const* end) {
  LinesScan scan;
  unsigned char const* p = begin;
  unsigned seen = 0;
  std::uint64_t feeds = 0;
#if defined(__SSE2__)
  // 64 bytes a step: their high bits gathered, their line feeds counted in byte lanes (a compare
  // gives -1 a line feed), which are added up before they can overflow.
  __m128i const feed = _mm_set1_epi8('\n');
  __m128i const zero = _mm_setzero_si128();
  __m128i ored = zero;
  while (end - p >= 64) {
    __m128i counts = zero;
    for (int steps = 0; steps < 63 && end - p >= 64; ++steps, p += 64) {
      __m128i const b0 = _mm_loadu_si128(reinterpret_cast<__m128i const*>(p));
      __m128i const b1 = _mm_loadu_si128(reinterpret_cast<__m128i const*>(p + 16));
      __m128i const b2 = _mm_loadu_si128(reinterpret_cast<__m128i const*>(p + 32));
      __m128i const b3 = _mm_loadu_si128(reinterpret_cast<__m128i const*>(p + 48));
      ored = _mm_or_si128(ored, _mm_or_si128(_mm_or_si128(b0, b1), _mm_or_si128(b2, b3)));
      __m128i const f = _mm_add_epi8(_mm_add_epi8(_mm_cmpeq_epi8(b0, feed), _mm_cmpeq_epi8(b1, feed)),
                                     _mm_add_epi8(_mm_cmpeq_epi8(b2, feed), _mm_cmpeq_epi8(b3, feed)));
      counts = _mm_sub_epi8(counts, f);
    }
    __m128i const sums = _mm_sad_epu8(counts, zero);
    feeds += std::uint64_t(_mm_cvtsi128_si64(sums)) + std::uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
  }
  seen = unsigned(_mm_movemask_epi8(ored));
#endif
  for (; p < end; ++p) {
    seen |= *p & 0x80u;
    feeds += *p == '\n' ? 1 : 0;
  }
  scan.ascii = seen == 0;
  scan.feeds = feeds;
  return scan;
}

#if defined(__x86_64__)
// The same 128 bytes a step, where the processor has the wide vectors; the rest goes narrow.
__attribute__((target("avx2"))) LinesScan ScanLinesWide(unsigned char const* begin, unsigned char const* end) {
  unsigned char const* p = begin;
  __m256i const feed = _mm256_set1_epi8('\n');
  __m256i const zero = _mm256_setzero_si256();
  __m256i ored = zero;
  std::uint64_t feeds = 0;
  while (end - p >= 128) {
    __m256i counts = zero;
    for (int steps = 0; steps < 63 && end - p >= 128; ++steps, p += 128) {
      __m256i const b0 = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(p));
      __m256i const b1 = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(p + 32));
      __m256i const b2 = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(p + 64));
      __m256i const b3 = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(p + 96));
      ored = _mm256_or_si256(ored, _mm256_or_si256(_mm256_or_si256(b0, b1), _mm256_or_si256(b2, b3)));
      __m256i const f =
          _mm256_add_epi8(_mm256_add_epi8(_mm256_cmpeq_epi8(b0, feed), _mm256_cmpeq_epi8(b1, feed)),
                          _mm256_add_epi8(_mm256_cmpeq_epi8(b2, feed), _mm256_cmpeq_epi8(b3, feed)));
      counts = _mm256_sub_epi8(counts, f);
    }
    __m256i const sums = _mm256_sad_epu8(counts, zero);
    feeds += std::uint64_t(_mm256_extract_epi64(sums, 0)) + std::uint64_t(_mm256_extract_epi64(sums, 1)) +
             std::uint64_t(_mm256_extract_epi64(sums, 2)) + std::uint64_t(_mm256_extract_epi64(sums, 3));
  }
  LinesScan scan = ScanLinesNarrow(p, end);
  scan.ascii = scan.ascii && _mm256_movemask_epi8(ored) == 0;
  scan.feeds += feeds;
  return scan;
}

#endif

LinesScan ScanLines(unsigned char const* begin, unsigned char const* end) {
#if defined(__x86_64__)
  static bool const wide = processor_features::HasAVX2();
  if (wide) return ScanLinesWide(begin, end);
#endif
  return ScanLinesNarrow(begin, end);
}

// Whether the bytes hold the needle (not empty). The needle's first byte is looked for with
// memchr, which runs vectorised, and each place it is found compared. Once the places (a call
// and up to the needle's size compared each) cost more than a few times the bytes passed, the
// byte is common or the text repeats the needle's start, and the two-way search of memmem,
// linear in any text, takes over.
bool HoldsBytes(unsigned char const* begin, unsigned char const* end, unsigned char const* needle,
                std::size_t size) {
  if (std::size_t(end - begin) < size) return false;
  unsigned char const* const lastStart = end - size;
  std::size_t tried = 0;
  for (unsigned char const* p = begin; p <= lastStart;) {
    auto const* const candidate =
        static_cast<unsigned char const*>(std::memchr(p, needle[0], std::size_t(lastStart - p) + 1));
    if (candidate == nullptr) return false;
    if (std::memcmp(candidate + 1, needle + 1, size - 1) == 0) return true;
    p = candidate + 1;
    if (++tried > 16 && tried * (64 + size) > 4 * std::size_t(p - begin)) {
      return ::memmem(p, std::size_t(end - p), needle, size) != nullptr;
    }
  }
  return false;
}

// A search of a UTF-8 file for a string without CR or LF, in large blocks instead of line by
// line. Such a string matches within a line's text exactly where it matches the file's bytes,
// since no match can reach over a break; valid UTF-8 is its own conversion. So each block of
// whole lines is searched as it lies once it is known to be valid and to hold no line long
// enough to come in pieces. Anything else (invalid text, such a long line) is left to the line
// search from the start of that block's lines, which then answers or fails exactly as it would
// have from the file's start: every line before was valid and held no match. Every line passed
// asks for interruption, as the line search does.
BlockSearch SearchWholeLines(TextFile const& opened, std::uint64_t bomLength, unsigned char const* needle,
                             std::size_t needleSize, std::uint64_t& resumeAt) {
  std::vector<unsigned char> block(kContentSearchBlockSize);
  FileReader reader(opened.path, bomLength);
  std::size_t kept = 0;
  for (;;) {
    std::uint64_t const blockOffset = reader.Offset() - kept - bomLength;
    Buffer room(Data(block.data() + kept, block.data() + block.size()));
    try {
      reader >> room;
    } catch (...) {
      // The line search reads on from here in smaller steps: a match before the failing place
      // answers, else the failure shows as it would.
      resumeAt = blockOffset;
      return BlockSearch::LineByLine;
    }
    std::size_t const filled = kept + room.FilledLength();
    bool const ended = room.Cursor() != block.data() + block.size();
    unsigned char const* const begin = block.data();
    unsigned char const* const end = begin + filled;
    // The whole lines of the block: up to its last line feed, or all of it at the file's end.
    bool longRun = false;
    bool unended = false;
    unsigned char const* const wholeEnd = WholeLinesEnd(begin, end, ended, longRun, unended);
    ConstData const whole(begin, wholeEnd);
    LinesScan const scan = ScanLines(whole.begin(), whole.end());
    // Every line passed is a check, before its text is looked at: a last line without a line
    // feed too.
    Check_For_Inspector_Interruptions(scan.feeds + (unended ? 1 : 0));
    if (!scan.ascii && !IsWellFormedUTF8(UStringRef<UTF8>(whole.begin(), whole.end()))) {
      resumeAt = blockOffset;
      return BlockSearch::LineByLine;
    }
    if (HoldsBytes(whole.begin(), whole.end(), needle, needleSize)) return BlockSearch::Found;
    if (longRun) {
      resumeAt = blockOffset + std::uint64_t(wholeEnd - begin);
      return BlockSearch::LineByLine;
    }
    if (ended && wholeEnd == end) return BlockSearch::Absent;
    if (ended) {
      // No read adds to what is kept any more: a rest the lines above did not take would be
      // looked at again and again. The line search ends it.
      resumeAt = blockOffset + std::uint64_t(wholeEnd - begin);
      return BlockSearch::LineByLine;
    }
    kept = std::size_t(end - wholeEnd);
    std::memmove(block.data(), wholeEnd, kept);
  }
}

// Whether the text holds a byte that breaks a line.
bool HoldsBreak(UStringRef<Binary8Bit> const& text) {
  return std::memchr(text.begin(), '\n', text.SizeInBytes()) != nullptr ||
         std::memchr(text.begin(), '\r', text.SizeInBytes()) != nullptr;
}

}  // namespace

bool Contains(content const& value, inspector_string const& text) {
  UStringRef<UTF8> const needle = text.Ref();
  if (needle.empty()) return true;
  if (needle.SizeInBytes() > kContentSearchBufferSize) throw NoSuchObject();
  UStringRef<Binary8Bit> const needleBytes(needle.begin(), needle.end());
  std::vector<unsigned char> buffer(kContentSearchBufferSize);
  std::shared_ptr<TextFile const> const opened = OpenTextFile(value.File().Location(), value.Locked());
  std::uint64_t start = 0;
  if (value.Mode() == content::AsStored && !HoldsBreak(needleBytes)) {
    // The loop reads the byte-order mark and names the encoding the file is read in.
    FileLineLoop probe(Data(buffer.data(), buffer.data() + buffer.size()), opened->encoding);
    std::uint64_t const bomLength = probe.ReadBomLength(opened->path);
    if (CharacterSet(probe.Encoding().NameCString(), CharacterSet::StopOnInvalidCharacter, true).IsUTF8()) {
      switch (SearchWholeLines(*opened, bomLength, needle.begin(), needle.SizeInBytes(), start)) {
        case BlockSearch::Found:
          return true;
        case BlockSearch::Absent:
          return false;
        case BlockSearch::LineByLine:
          break;
      }
    }
  }
  // One text for every line, emptied and refilled in place: its room grows to the longest line
  // once, instead of an allocation per line.
  AutoUString<UTF8> line;
  for (FileLineLoop loop(Data(buffer.data(), buffer.data() + buffer.size()), opened->path, start,
                         opened->encoding, false);
       loop.Unfinished(); ++loop) {
    unsigned char const* const begin = loop.Line().begin();
    unsigned char const* const end = loop.LineEnding().end();
    // ASCII text read as UTF-8 is its own conversion: it is searched where it lies.
    if (value.Mode() == content::AsStored && loop.IsUTF8() && IsASCIIText(begin, end)) {
      if (Contains(UStringRef<Binary8Bit>(begin, end), needleBytes)) return true;
      Check_For_Inspector_Interruption();
      continue;
    }
    UStringRef<IANANamedTextEncoding> const withBreak(begin, end, loop.Encoding());
    line.erase(0);
    loop.TranscodeAppend(UTF8(), withBreak, line);
    if (value.Mode() == content::LowerCase) line = ToLower(line.Ref());
    if (value.Mode() == content::UpperCase) line = ToUpper(line.Ref());
    UStringRef<UTF8> const haystack = line.Ref();
    if (Contains(UStringRef<Binary8Bit>(haystack.begin(), haystack.end()), needleBytes)) return true;
    Check_For_Inspector_Interruption();
  }
  return false;
}

namespace {

content content_of(file const& value) { return content(value, content::AsStored, false); }
content locked_content_of(file const& value) { return content(value, content::AsStored, true); }
content AsUppercase(content const& value) { return content(value.File(), content::UpperCase, value.Locked()); }
content AsLowercase(content const& value) { return content(value.File(), content::LowerCase, value.Locked()); }

// Any failure to read the byte (the file vanished, shrank, cannot be opened) gives no value.
integer byte_of(unsigned long long offset, file const& value) {
  if (offset >= value.Item().Length()) throw NoSuchObject();
  unsigned char byte = 0;
  try {
    std::shared_ptr<TextFile const> const opened = OpenTextFile(value.Location(), false);
    FileReader reader(opened->path, offset);
    reader >> Data(&byte, &byte + 1);
  } catch (FileError const&) {
    throw NoSuchObject();
  } catch (FileIOError const&) {
    throw NoSuchObject();
  }
  return integer(std::int64_t(byte));
}

// Registered in this order; unregistered in reverse at exit.
Type<content, Fingerprintable> const contentType;
RelationContains<content, inspector_string> const contentContains(DependsOnlyOnParameters);
Property<file, content> const contentOfFile("content", "contents", content_of, DependsOnlyOnParameters);
Cast<content, content> const contentAsUppercase("uppercase", AsUppercase, DependsOnlyOnParameters);
Cast<content, content> const contentAsLowercase("lowercase", AsLowercase, DependsOnlyOnParameters);
NumberedProperty<file, integer> const byteOfFile("byte", "bytes", byte_of, DependsOnlyOnParameters);
Property<file, content> const lockedContentOfFile("locked content", "locked contents", locked_content_of,
                                                  DependsOnlyOnParameters);

}  // namespace
