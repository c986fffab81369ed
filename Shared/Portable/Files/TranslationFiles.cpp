#include "Files/TranslationFiles.h"

#include <cstdint>
#include <limits>
#include <vector>

#include "Core/Overflow.h"
#include "Files/FileIO.h"

SharingPtr<FormatFile> ReadFormatFile(FileLocation const& location, UStringRef<UTF8> const& language) {
  FileReadingPath path(location);
  std::uint64_t const length = path.Length();
  if (length > std::numeric_limits<std::uint32_t>::max()) throw RequiredValueWouldOverflow();
  std::vector<unsigned char> contents(length);
  FileReader reader(path, 0);
  reader >> Data(contents.data(), contents.size());
  path.Close();
  return SharingPtr<FormatFile>(new FormatFile(ConstData(contents.data(), contents.size()), language));
}

void AddTranslationFile(FileLocation const& location, FormatOverrideContainer& container,
                        UStringRef<UTF8> const& language) {
  SharingPtr<FormatFile> const file = ReadFormatFile(location, language);
  SharingPtr<FormatOverrideScope> const scope(
      new FormatOverrideScope(file->OverrideSet(), GlobalFormatOverrideContext()));
  container.AddFormatOverride(file, scope);
}
