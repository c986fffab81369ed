#include "Client/Settings/Options/OptionCache.h"

#include <sys/stat.h>

#include <cerrno>

#include "Client/Settings/Obfuscation/TextObfuscator.h"
#include "Client/Settings/Options/InvalidOptionId.h"
#include "Client/Settings/Sections/ClientSettingValues.h"
#include "Core/Ascii/Ascii.h"
#include "Core/Ascii/AsciiNumerals.h"
#include "Files/SystemRoot.h"
#include "Platform/Settings/SettingStoreNotInstalled.h"

namespace MacintoshPlatform {
namespace {

constexpr std::int64_t kAbsentFileReloadMicroseconds = 3'600'000'000;

template <typename Row, typename Id>
Row& RowOf(std::span<Row> rows, Id id, char const* kind) {
  auto const index = static_cast<std::uint32_t>(id);
  if (index >= rows.size()) throw InvalidOptionId(kind, index, static_cast<std::uint32_t>(rows.size()));
  return rows[index];
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return Ascii::EqualIgnoringCase(ConstData(a), ConstData(b));
}

template <typename Row>
Row* Named(std::span<Row> rows, std::string_view name) {
  for (Row& row : rows) {
    if (SameIgnoringCase(row.name, name)) return &row;
  }
  return nullptr;
}

bool Admits(AllowedValues const* allowed, std::string_view value) {
  if (allowed == nullptr) return true;
  for (std::string_view const entry : *allowed) {
    if (SameIgnoringCase(entry, value)) return true;
  }
  return false;
}

// One or more digits and nothing else, within 32 bits.
bool ReadDecimal(std::string_view text, std::uint32_t& number) {
  return TryReadAsciiDecimalNumeral(ConstData(text), number) == ReadNumeralResult::Read;
}

// The file's modification time, or false when there is no such file.
bool ModificationTime(std::string const& path, Instant& modified) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  modified = Instant(std::int64_t(info.st_mtim.tv_sec) * 1'000'000 + info.st_mtim.tv_nsec / 1000);
  return true;
}

}  // namespace

OptionCache& OptionCache::The() {
  static OptionCache instance;
  return instance;
}

OptionCache::OptionCache() {
  ValidateSettingTable();
  m_usePreferencesFile = true;
}

void OptionCache::ValidateSettingTable() {
  ValidateIds<NumericOption>(NumericOptions(), "numeric");
  ValidateIds<BooleanOption>(BooleanOptions(), "boolean");
  ValidateIds<StringOption>(StringOptions(), "string");
  ValidateIds<FileLocationOption>(FileLocationOptions(), "file location");
}

std::string OptionCache::PreferencesFile() {
  return SystemRoot::Resolve("/Library/Preferences/com.zelnor.ZLNAgent.plist");
}

void OptionCache::Update() { Update(Instant::Now()); }

void OptionCache::Update(Instant now) {
  Instant modified;
  if (ModificationTime(PreferencesFile(), modified)) {
    if (modified.Microseconds() == m_modified.Microseconds()) return;
    m_modified = modified;
  } else {
    // While there is no file, changes cannot be seen; read again hourly, and at once when the
    // clock went back.
    bool const clockWentBack = m_lastReload.Microseconds() > now.Microseconds();
    bool const hourPassed =
        now.Microseconds() - kAbsentFileReloadMicroseconds >= m_lastReload.Microseconds() ||
        m_lastReload.IsNever();
    if (!clockWentBack && !hourPassed) return;
    m_modified = now;
  }
  m_lastReload = now;
  MarkForReload();
}

void OptionCache::MarkForReload() {
  for (auto& row : NumericOptions()) row.loaded = false;
  for (auto& row : BooleanOptions()) row.loaded = false;
  for (auto& row : StringOptions()) row.loaded = false;
  for (auto& row : FileLocationOptions()) row.loaded = false;
}

std::uint32_t OptionCache::GetValueNumeric(NumericOptionId id) {
  NumericOption& row = RowOf(NumericOptions(), id, "numeric");
  if (!row.loaded) {
    GetSettingValueNumeric(row.name, row.value, row.minimum, row.maximum, row.fallback);
    row.loaded = true;
  }
  return row.value;
}

bool OptionCache::GetValueBoolean(BooleanOptionId id) {
  BooleanOption& row = RowOf(BooleanOptions(), id, "boolean");
  if (!row.loaded) {
    GetSettingValueBoolean(row.name, row.value, row.fallback);
    row.loaded = true;
  }
  return row.value;
}

std::string OptionCache::GetValueString(StringOptionId id, bool& found) {
  StringOption& row = RowOf(StringOptions(), id, "string");
  if (!row.loaded) {
    std::string stored;
    row.found = false;
    GetSettingValueString(row.name, stored, row.found);
    if (!row.found) {
      row.value = row.fallback;
    } else if (*row.obfuscationKeyName != '\0') {
      // A plain secret put into the preferences by hand is protected at its first read; a
      // program that may only read the settings leaves that to the agent.
      if (!textobfuscator::IsObfuscated(stored)) {
        try {
          SetSettingValueString(row.name, stored);
        } catch (MacintoshPlatform::SettingStoreNotInstalled const&) {
        }
      }
      row.value = textobfuscator::Unobfuscate(stored);
    } else {
      row.value = std::move(stored);
    }
    row.loaded = true;
  }
  found = row.found;
  return row.value;
}

FileLocation OptionCache::GetValueFileLocation(FileLocationOptionId id, bool& found) {
  FileLocationOption& row = RowOf(FileLocationOptions(), id, "file location");
  if (!row.loaded) {
    row.found = GetSettingValueFileLocation(row.name, row.value, row.fallback);
    row.loaded = true;
  }
  found = row.found;
  return row.value;
}

bool OptionCache::SetValueBoolean(BooleanOptionId id, bool value) {
  BooleanOption& row = RowOf(BooleanOptions(), id, "boolean");
  row.value = value;
  row.loaded = true;
  SetSettingValueBoolean(row.name, value);
  return true;
}

bool OptionCache::SetValueString(StringOptionId id, std::string const& value) {
  StringOption& row = RowOf(StringOptions(), id, "string");
  if (!Admits(row.allowed, value)) return false;
  row.found = true;
  row.value = value;
  row.loaded = true;
  SetSettingValueString(row.name, value);
  return true;
}

bool OptionCache::SetValueFileLocation(FileLocationOptionId id, FileLocation const& location) {
  FileLocationOption& row = RowOf(FileLocationOptions(), id, "file location");
  row.found = true;
  row.value = location;
  row.loaded = true;
  SetSettingValueFileLocation(row.name, location);
  return true;
}

char const* OptionCache::GetValueNumericName(NumericOptionId id) const {
  return RowOf(NumericOptions(), id, "numeric").name;
}

char const* OptionCache::GetValueBooleanName(BooleanOptionId id) const {
  return RowOf(BooleanOptions(), id, "boolean").name;
}

char const* OptionCache::GetValueStringName(StringOptionId id) const {
  return RowOf(StringOptions(), id, "string").name;
}

char const* OptionCache::GetValueFileLocationName(FileLocationOptionId id) const {
  return RowOf(FileLocationOptions(), id, "file location").name;
}

bool OptionCache::SetChanged(std::string_view name) {
  bool* loaded = nullptr;
  if (auto* row = Named(NumericOptions(), name))
    loaded = &row->loaded;
  else if (auto* row = Named(BooleanOptions(), name))
    loaded = &row->loaded;
  else if (auto* row = Named(StringOptions(), name))
    loaded = &row->loaded;
  else if (auto* row = Named(FileLocationOptions(), name))
    loaded = &row->loaded;
  if (loaded == nullptr) return false;
  *loaded = false;
  return true;
}

bool OptionCache::IsValidValue(std::string_view name, std::string_view value, bool& known) const {
  known = true;
  std::uint32_t number = 0;
  if (auto const* row = Named(NumericOptions(), name))
    return ReadDecimal(value, number) && row->minimum <= number && number <= row->maximum;
  if (Named(BooleanOptions(), name)) return ReadDecimal(value, number) && number <= 1;
  if (auto const* row = Named(StringOptions(), name)) return Admits(row->allowed, value);
  if (Named(FileLocationOptions(), name)) return true;
  known = false;
  return true;
}

}  // namespace MacintoshPlatform
