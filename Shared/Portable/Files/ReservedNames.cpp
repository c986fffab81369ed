#include "Files/ReservedNames.h"

#include <iterator>

#include "Strings/StringOperations.h"

namespace {

struct ExtensionRow {
  UStringRef<UTF8> extension;
  std::int32_t code;
};

// Searched in this order: the first row of a type gives its extension. The last row ends the
// table; its empty extension is the answer for a type without a row.
constexpr ExtensionRow kExtensionMap[] = {
    {cRESERVED_FILE_EXTENSION_SITE_DEFINITION, 1},
    {cRESERVED_FILE_EXTENSION_ADVICE_POOL, 2},
    {cRESERVED_FILE_EXTENSION_ADVICE_FILE, 3},
    {cRESERVED_EXTENSION, 4},
    {cRESERVED_EXTENSION_LONG, 4},
    {cRESERVED_FILE_EXTENSION_TEXT, 5},
    {cRESERVED_FILE_EXTENSION_SITE_LOG_FILE, 6},
    {cRESERVED_FILE_EXTENSION_SITE_BACKUP_LOG_FILE, 7},
    {cRESERVED_FILE_EXTENSION_DLL, 8},
    {cRESERVED_FILE_EXTENSION_NOTATION, 9},
    {cRESERVED_FILE_EXTENSION_SITE_DATA, 10},
    {cRESERVED_FILE_EXTENSION_PREFERENCES, 12},
    {cRESERVED_FILE_EXTENSION_PROFILE, 11},
    {zln_detail::ReservedName<"">(), 0},
};

constexpr std::int32_t kMiscellany = 13;

}  // namespace

bool operator==(ZelnorFileType const& a, ZelnorFileType const& b) {
  if (a.m_code == kMiscellany || b.m_code == kMiscellany) return false;
  return a.m_code == b.m_code;
}

bool operator!=(ZelnorFileType const& a, ZelnorFileType const& b) { return !(a == b); }

ZelnorFileType AdviceFileTypes::TypeOfExtension(UStringRef<UTF8> const& extension) {
  for (ExtensionRow const& row : kExtensionMap) {
    if (row.code == 0) break;
    if (!row.extension.empty() && EqualIgnoringCase(row.extension, extension))
      return ZelnorFileType(row.code);
  }
  return Miscellany();
}

UStringRef<UTF8> const& AdviceFileTypes::ExtensionOfType(ZelnorFileType type) {
  for (ExtensionRow const& row : kExtensionMap) {
    if (row.code == type.Code() || row.code == 0) return row.extension;
  }
  return kExtensionMap[std::size(kExtensionMap) - 1].extension;
}
