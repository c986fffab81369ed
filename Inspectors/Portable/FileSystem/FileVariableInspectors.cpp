// The variables of a settings file: one string "{section}.{name}={value}" for each "name=value"
// line, the section being the last "[...]" header before it (empty before the first). A quick
// flat listing that reads the bytes as they are: no byte-order mark is skipped and no encoding
// applied. Lines are taken in pieces of at most 2,046 bytes, each piece a line of its own.

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "Files/FileErrors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorContext.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/FileSystem/FileSystemObjectInspectors.h"
#include "Inspectors/Portable/FileSystem/SettingsLines.h"
#include "Inspectors/Portable/FileSystem/TextFileReading.h"
#include "Strings/ByteStrings.h"

namespace {

constexpr std::size_t kLinePieceSize = 2046;

class variable_iterator {
 public:
  variable_iterator() = default;
  variable_iterator(variable_iterator const&) = delete;
  variable_iterator& operator=(variable_iterator const&) = delete;

  // An empty file, or one that cannot be opened, has no variables.
  inspector_string First(Of, file const& value) {
    m_file.reset();
    m_section.clear();
    m_offset = 0;
    m_begin = m_end = 0;
    m_atEnd = false;
    if (value.Item().Length() == 0) throw NoSuchObject();
    try {
      m_file = OpenTextFile(value.Location(), false);
    } catch (FileError const&) {
      throw NoSuchObject();
    } catch (FileIOError const&) {
      throw NoSuchObject();
    }
    return Next(Of{}, value);
  }

  // A read failure, or a value that is not UTF-8, ends the listing.
  inspector_string Next(Of, file const&) {
    if (!m_file) throw NoSuchObject();
    for (;;) {
      Check_For_Inspector_Interruption();
      std::string_view const piece = NextPiece();
      if (piece.empty()) {
        m_file.reset();
        throw NoSuchObject();
      }
      settings_lines::VariableLine const line = settings_lines::ParseVariableLine(piece);
      if (line.kind == settings_lines::VariableLine::Header) {
        m_section.assign(line.header);
      } else if (line.kind == settings_lines::VariableLine::Setting) {
        std::string const text = settings_lines::FormatVariable(m_section, line.name, line.value);
        auto const* bytes = reinterpret_cast<unsigned char const*>(text.data());
        if (!IsUTF8(UStringRef<Binary8Bit>(bytes, bytes + text.size()))) {
          m_file.reset();
          throw NoSuchObject();
        }
        return inspector_string(UTF8Ref(text));
      }
    }
  }

 private:
  // The next line, with its line feed, of at most kLinePieceSize bytes; empty at the end.
  std::string_view NextPiece() {
    auto const* feed = static_cast<unsigned char const*>(
        std::memchr(m_buffer + m_begin, '\n', std::min(m_end - m_begin, kLinePieceSize)));
    if (feed == nullptr && m_end - m_begin < kLinePieceSize && !m_atEnd) {
      Refill();
      feed = static_cast<unsigned char const*>(
          std::memchr(m_buffer + m_begin, '\n', std::min(m_end - m_begin, kLinePieceSize)));
    }
    std::size_t const length =
        feed != nullptr ? std::size_t(feed - (m_buffer + m_begin)) + 1 : std::min(m_end - m_begin, kLinePieceSize);
    std::string_view const piece(reinterpret_cast<char const*>(m_buffer + m_begin), length);
    m_begin += length;
    return piece;
  }

  void Refill() {
    std::size_t const kept = m_end - m_begin;
    std::memmove(m_buffer, m_buffer + m_begin, kept);
    m_begin = 0;
    m_end = kept;
    try {
      FileReader reader(m_file->path, m_offset);
      Buffer room(Data(m_buffer + m_end, m_buffer + sizeof m_buffer));
      reader >> room;
      std::size_t const read = std::size_t(room.FilledLength());
      m_offset += read;
      m_end += read;
      m_atEnd = m_end < sizeof m_buffer;
    } catch (FileError const&) {
      m_atEnd = true;
    } catch (FileIOError const&) {
      m_atEnd = true;
    }
  }

  std::shared_ptr<TextFile const> m_file;
  std::string m_section;
  std::uint64_t m_offset = 0;
  unsigned char m_buffer[2 * kLinePieceSize];
  std::size_t m_begin = 0;
  std::size_t m_end = 0;
  bool m_atEnd = false;
};

IteratedPropertyOfObject<variable_iterator, inspector_string, file> const variablesOfFile(
    "variable", "variables", &variable_iterator::First, &variable_iterator::Next, DependsOnlyOnParameters);

}  // namespace
