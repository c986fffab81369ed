// Translation files loaded from disk: any bytes load, every pair of the loaded set is then
// found through the global override context, and clearing the container removes them all.

#include "Files/TranslationFiles.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzTemporaryFile.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  FileLocation const location = fuzz::TemporaryFile::The().Write(ConstData(data, size));
  SharingPtr<FormatFile> const file = ReadFormatFile(location, UTF8Ref("xx"));
  {
    FormatOverrideContainer container;
    AddTranslationFile(location, container, UTF8Ref("xx"));
    for (FormatOverridePair const& pair : file->OverrideSet().Pairs()) {
      fuzz::Check(GlobalFormatOverrideContext().HasOverride(pair.key), "a loaded key is found");
    }
  }
  for (FormatOverridePair const& pair : file->OverrideSet().Pairs()) {
    fuzz::Check(!GlobalFormatOverrideContext().HasOverride(pair.key), "a cleared key is gone");
  }
  return 0;
}
