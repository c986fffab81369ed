#pragma once
// The typed option table: every named setting of the agent read by id, with its default when
// it is absent, clamped into its bounds, and in plain text when it is kept obfuscated. Values
// are cached after their first read and read again after a reload mark, which `Update` sets
// when the preferences file changes, and at most hourly while the file is absent.
//
// No lock: the agent uses the table from its main thread only.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "Client/Settings/Options/OptionIds.h"
#include "Client/Settings/Options/OptionRows.h"
#include "Client/Settings/Options/SettingTableError.h"
#include "Core/Time.h"

namespace MacintoshPlatform {

class OptionCache {
 public:
  // Validates the tables on first use; a table out of order throws SettingTableError on every
  // call.
  static OptionCache& The();

  static void ValidateSettingTable();
  template <typename Row>
  static void ValidateIds(std::span<Row const> rows, char const* table) {
    for (std::uint32_t index = 0; index < rows.size(); ++index) {
      if (rows[index].id != index) throw SettingTableError(table, index, rows[index].id);
    }
  }

  void Update();
  // `now` given, for callers that keep their own clock.
  void Update(Instant now);
  void MarkForReload();

  std::uint32_t GetValueNumeric(NumericOptionId id);
  bool GetValueBoolean(BooleanOptionId id);
  std::string GetValueString(StringOptionId id, bool& found);
  FileLocation GetValueFileLocation(FileLocationOptionId id, bool& found);

  // True once the cache holds the value, whatever the store's write gives.
  bool SetValueBoolean(BooleanOptionId id, bool value);
  // False, with nothing changed, for a value outside the option's allowed values.
  bool SetValueString(StringOptionId id, std::string const& value);
  bool SetValueFileLocation(FileLocationOptionId id, FileLocation const& location);

  char const* GetValueNumericName(NumericOptionId id) const;
  char const* GetValueBooleanName(BooleanOptionId id) const;
  char const* GetValueStringName(StringOptionId id) const;
  char const* GetValueFileLocationName(FileLocationOptionId id) const;

  // The row of that name (case ignored) reads the store again at its next read.
  bool SetChanged(std::string_view name);
  // Whether an action may store the value under that name; `known` tells whether a row has it.
  bool IsValidValue(std::string_view name, std::string_view value, bool& known) const;

  // True once the tables have been validated.
  bool UsesPreferencesFile() const { return m_usePreferencesFile; }

  // The file whose changes make the table reload, under the system root.
  static std::string PreferencesFile();

 private:
  OptionCache();

  Instant m_modified = Instant::Never();
  bool m_usePreferencesFile = false;
  Instant m_lastReload = Instant::Never();
};

}  // namespace MacintoshPlatform
