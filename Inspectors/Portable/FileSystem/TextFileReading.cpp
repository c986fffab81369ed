#include "Inspectors/Portable/FileSystem/TextFileReading.h"

#include <cerrno>
#include <cstring>

#include "Files/FileErrors.h"
#include "Strings/CharacterSet.h"
#include "Strings/LocalEncoding.h"

IANANamedTextEncoding TextEncodingOf(FileLocation const& location) {
  NullOr<IANANamedTextEncoding> const& own = location.ContentEncoding();
  return own.IsNull() ? GetLocalEncoding() : *own;
}

std::shared_ptr<TextFile const> OpenTextFile(FileLocation const& location, bool) {
  auto file = std::make_shared<TextFile>();
  try {
    file->path.OpenRegularFile(location);
  } catch (NotAFileError const& refused) {
    // Told in words that name the item, as the digests of the same item tell it: a folder by
    // its error number, anything else by the class alone.
    throw NotARegularFile(location, refused.IsFolder() ? EISDIR : 0);
  }
  file->encoding = TextEncodingOf(location);
  return file;
}

bool IsASCIIText(unsigned char const* begin, unsigned char const* end) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080u;
  std::size_t const size = std::size_t(end - begin);
  std::uint64_t seen = 0;
  if (size < 8) {
    for (unsigned char const* p = begin; p < end; ++p) seen |= *p;
    return (seen & 0x80u) == 0;
  }
  unsigned char const* p = begin;
  if (end - p >= 128) {
    // Whole blocks: 128 bytes a step in vector registers of the compiler's choosing.
    using Words = std::uint64_t __attribute__((vector_size(32)));
    Words ored{};
    for (; end - p >= 128; p += 128) {
      Words words[4];
      std::memcpy(words, p, sizeof words);
      ored |= (words[0] | words[1]) | (words[2] | words[3]);
    }
    seen = ored[0] | ored[1] | ored[2] | ored[3];
  }
  for (; end - p >= 32; p += 32) {
    std::uint64_t words[4];
    std::memcpy(words, p, sizeof words);
    seen |= words[0] | words[1] | words[2] | words[3];
  }
  for (; end - p >= 8; p += 8) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    seen |= word;
  }
  // The last eight bytes, overlapping what was seen: no loop over the remaining few.
  std::uint64_t last;
  std::memcpy(&last, end - 8, sizeof last);
  seen |= last;
  return (seen & kHighBits) == 0;
}

NumberedLineLoop::NumberedLineLoop(TextFile const& file, Data buffer, std::uint64_t offset, bool raw,
                                   bool previousHadBreak)
    : m_loop(buffer, file.path, offset, file.encoding, false),
      m_offset(offset),
      m_raw(raw),
      m_previousHadBreak(previousHadBreak) {
  Sync();
}

NumberedLineLoop::NumberedLineLoop(TextFile const& file, Data buffer, Data readAhead, std::uint64_t offset,
                                   bool raw, bool previousHadBreak)
    : m_loop(buffer, readAhead, file.path, offset, file.encoding, false),
      m_offset(offset),
      m_raw(raw),
      m_previousHadBreak(previousHadBreak) {
  Sync();
}

void NumberedLineLoop::PassRemnant() {
  m_offset += std::uint64_t(m_endingEnd - m_lineEnd);
  m_previousHadBreak = true;
  ++m_loop;
  Sync();
}

AutoUString<UTF8> NumberedLineLoop::Text() const {
  UStringRef<IANANamedTextEncoding> const line = m_loop.Line();
  if (IsASCIILine()) return AutoUString<UTF8>(UTF8(), line.begin(), line.end());
  if (!m_raw) return m_loop.TranscodeHelper(UTF8(), line);
  if (m_loop.IsUTF8()) return AutoUString<UTF8>(UTF8(), line.begin(), line.end());
  try {
    return m_loop.TranscodeHelper(UTF8(), line);
  } catch (CharacterSetResult const&) {
    return AutoUString<UTF8>();
  }
}

void NumberedLineLoop::CheckOtherText() const {
  if (m_loop.IsUTF8()) {
    m_loop.CheckTranscodable(UTF8(), m_loop.Line());
    return;
  }
  Text();
}
