#include "Inspectors/Portable/FileSystem/FileSectionInspectors.h"

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorContext.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/FileSystem/SettingsLines.h"
#include "Inspectors/Portable/FileSystem/TextFileReading.h"
#include "Strings/CharacterSet.h"

char const* file_section::TypeName() { return "file section"; }

namespace {

std::string_view ViewOf(UStringRef<UTF8> const& text) {
  return std::string_view(reinterpret_cast<char const*>(text.begin()), text.SizeInBytes());
}

// The line's text without its break, or nothing when it does not convert.
std::optional<AutoUString<UTF8>> TextOrNothing(FileLineLoop const& loop) {
  try {
    return loop.TranscodeHelper(UTF8(), loop.Line());
  } catch (CharacterSetResult const&) {
    return std::nullopt;
  }
}

std::uint64_t LengthOf(FileLineLoop const& loop) {
  return loop.Line().SizeInBytes() + loop.LineEnding().SizeInBytes();
}

// The line with its break, converted strictly.
AutoUString<UTF8> TextWithBreak(FileLineLoop const& loop) {
  return loop.TranscodeHelper(
      UTF8(), UStringRef<IANANamedTextEncoding>(loop.Line().begin(), loop.LineEnding().end(), loop.Encoding()));
}

class SettingsBuffer {
 public:
  SettingsBuffer() : m_bytes(kSettingsLineBufferSize) {}
  Data Get() { return Data(m_bytes.data(), m_bytes.data() + m_bytes.size()); }

 private:
  std::vector<unsigned char> m_bytes;
};

}  // namespace

inspector_string key_of_file(inspector_string const& key, Of, file const& value) {
  std::shared_ptr<TextFile const> const opened = OpenTextFile(value.Location(), false);
  SettingsBuffer buffer;
  for (FileLineLoop loop(buffer.Get(), opened->path, 0, opened->encoding, false); loop.Unfinished(); ++loop) {
    Check_For_Inspector_Interruption();
    std::optional<AutoUString<UTF8>> const text = TextOrNothing(loop);
    if (!text) continue;
    if (std::optional<std::string_view> const found = settings_lines::GetValueForKey(ViewOf(text->Ref()), ViewOf(key.Ref())))
      return inspector_string(UTF8Ref(*found));
  }
  throw NoSuchObject();
}

file_section section_of_file(inspector_string const& name, Of, file const& value) {
  std::shared_ptr<TextFile const> const opened = OpenTextFile(value.Location(), false);
  SettingsBuffer buffer;
  FileLineLoop loop(buffer.Get(), opened->path, 0, opened->encoding, false);
  std::uint64_t offset = 0;
  std::optional<char> opening;
  for (; !opening && loop.Unfinished(); ++loop) {
    Check_For_Inspector_Interruption();
    opening = settings_lines::SectionHeaderBracket(ViewOf(TextWithBreak(loop).Ref()), ViewOf(name.Ref()));
    offset += LengthOf(loop);
  }
  if (!opening) throw NoSuchObject();
  std::uint64_t const start = offset;
  for (; loop.Unfinished(); ++loop) {
    Check_For_Inspector_Interruption();
    if (settings_lines::EndsSection(ViewOf(TextWithBreak(loop).Ref()), *opening)) break;
    offset += LengthOf(loop);
  }
  return file_section(value.Location(), start, offset, loop.Encoding());
}

inspector_string key_of_section(inspector_string const& key, Of, file_section const& section) {
  if (section.End() == 0) throw NoSuchObject();
  std::shared_ptr<TextFile const> const file = OpenTextFile(section.Location(), false);
  SettingsBuffer buffer;
  std::uint64_t offset = section.Start();
  for (FileLineLoop loop(buffer.Get(), file->path, offset, section.Encoding(), false);
       loop.Unfinished() && offset < section.End(); ++loop) {
    Check_For_Inspector_Interruption();
    offset += LengthOf(loop);
    std::optional<AutoUString<UTF8>> const text = TextOrNothing(loop);
    if (!text) continue;
    if (std::optional<std::string_view> const found = settings_lines::GetValueForKey(ViewOf(text->Ref()), ViewOf(key.Ref())))
      return inspector_string(UTF8Ref(*found));
  }
  throw NoSuchObject();
}

namespace {

// Registered in this order; unregistered in reverse at exit.
Type<file_section, NotFingerprintable> const fileSectionType;
PropertyByIndexOfObject<inspector_string, inspector_string, file> const keyOfFile("key", "keys", key_of_file,
                                                                                 DependsOnlyOnParameters);
PropertyByIndexOfObject<inspector_string, inspector_string, file> const lockedKeyOfFile(
    "locked key", "locked keys", key_of_file, DependsOnlyOnParameters);
PropertyByIndexOfObject<file_section, inspector_string, file> const sectionOfFile("section", "sections",
                                                                                 section_of_file,
                                                                                 DependsOnlyOnParameters);
PropertyByIndexOfObject<file_section, inspector_string, file> const lockedSectionOfFile(
    "locked section", "locked sections", section_of_file, DependsOnlyOnParameters);
PropertyByIndexOfObject<inspector_string, inspector_string, file_section> const keyOfSection(
    "key", "keys", key_of_section, DependsOnlyOnParameters);

}  // namespace
