#include "Inspectors/Portable/FileSystem/TextFileReading.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "Files/FileErrors.h"
#include "Inspectors/Portable/Engine/InspectorContext.h"
#include "Strings/CharacterSet.h"
#include "Strings/LocalEncoding.h"

IANANamedTextEncoding TextEncodingOf(FileLocation const& location) {
  NullOr<IANANamedTextEncoding> const& own = location.ContentEncoding();
  return own.IsNull() ? GetLocalEncoding() : *own;
}

std::shared_ptr<TextFile const> OpenTextFile(FileLocation const& location, bool) {
  auto file = std::make_shared<TextFile>();
  file->path.OpenInternal(location, O_RDONLY | O_NONBLOCK);
  struct stat status {};
  if (::fstat(file->path.Descriptor(), &status) != 0) MacintoshPlatform::FileReadingPath::ThrowError(errno, &location);
  if (!S_ISREG(status.st_mode)) throw NotAFileError(location);
  file->encoding = TextEncodingOf(location);
  return file;
}

NumberedLineLoop::NumberedLineLoop(TextFile const& file, Data buffer, std::uint64_t offset, bool raw,
                                   bool previousHadBreak)
    : m_loop(buffer, file.path, offset, file.encoding, false),
      m_offset(offset),
      m_raw(raw),
      m_previousHadBreak(previousHadBreak) {}

NumberedLineLoop::NumberedLineLoop(TextFile const& file, Data buffer, Data readAhead, std::uint64_t offset, bool raw,
                                   bool previousHadBreak)
    : m_loop(buffer, readAhead, file.path, offset, file.encoding, false),
      m_offset(offset),
      m_raw(raw),
      m_previousHadBreak(previousHadBreak) {}

bool NumberedLineLoop::AtLine() {
  Check_For_Inspector_Interruption();
  if (!m_loop.Unfinished()) return false;
  if (!m_previousHadBreak && m_loop.Line().empty() && HasBreak()) {
    m_offset += m_loop.LineEnding().SizeInBytes();
    m_previousHadBreak = true;
    ++m_loop;
  }
  return m_loop.Unfinished();
}

std::uint64_t NumberedLineLoop::Length() const {
  return m_loop.Line().SizeInBytes() + m_loop.LineEnding().SizeInBytes();
}

AutoUString<UTF8> NumberedLineLoop::Text() const {
  UStringRef<IANANamedTextEncoding> const line = m_loop.Line();
  if (!m_raw) return m_loop.TranscodeHelper(UTF8(), line);
  if (m_loop.IsUTF8()) return AutoUString<UTF8>(UTF8(), line.begin(), line.end());
  try {
    return m_loop.TranscodeHelper(UTF8(), line);
  } catch (CharacterSetResult const&) {
    return AutoUString<UTF8>();
  }
}

void NumberedLineLoop::Advance() {
  m_previousHadBreak = HasBreak();
  m_offset += Length();
  ++m_loop;
}
