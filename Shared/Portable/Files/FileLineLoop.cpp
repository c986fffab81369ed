#include "Files/FileLineLoop.h"

#include <algorithm>
#include <cstring>
#include <memory>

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
