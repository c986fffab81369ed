#include "Client/Sites/Archives/ArchiveEntryName.h"

#include "Client/Settings/Storage/StoragePath.h"
#include "Client/Sites/Archives/ArchiveNameTranscoder.h"
#include "Strings/EncodingValidation.h"
#include "Strings/StringOperations.h"

bool ArchiveEntryNames::IsSinglePathComponent(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::optional<ArchiveEntryName> ArchiveEntryNames::Make(std::string_view recordName, bool utf8, bool differences,
                                                        ArchiveNameTranscoder const* transcoder) {
  std::string name = StoragePath::ConditionNameComponent(recordName);
  bool difference = false;
  if (differences && StartsWithIgnoringCase(UTF8Ref(name), UTF8Ref(kDifferencePrefix))) {
    name.erase(0, kDifferencePrefix.size());
    difference = true;
  }
  if (!utf8 && transcoder && transcoder->RequiredForLocalAndUTF8()) name = transcoder->LocalToUTF8(name);
  // A name that is not UTF-8 cannot be in the list, and would not make a file name.
  if (!IsSinglePathComponent(name) || !ValidateEncoding(UTF8Ref(name)).IsSuccess()) return std::nullopt;
  ArchiveEntryName entry{FileName(UTF8Ref(name)), difference};
  // Normalisation must not have made a separator or a dot name out of something else.
  if (!IsSinglePathComponent(AsStringView(entry.name.Ref()))) return std::nullopt;
  return entry;
}
