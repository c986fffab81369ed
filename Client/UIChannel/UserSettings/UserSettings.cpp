#include "Client/UIChannel/UserSettings/UserSettings.h"

#include <climits>

namespace {

constexpr char kCreateTable[] =
    "create table if not exists USER_SETTINGS (     Username      TEXT    NOT NULL,     SettingName   TEXT    NOT "
    "NULL,     SettingValue  TEXT    NOT NULL  )";
constexpr char kCreateIndex[] =
    "create unique index if not exists ix_pkuser_settings on USER_SETTINGS ( Username, SettingName )";
constexpr char kUserVersion[] = "pragma user_version = 0";
constexpr char kReplace[] =
    "replace into USER_SETTINGS ( Username, SettingName, SettingValue ) values                     (        ?,  "
    "         ?,            ? ) ";
constexpr char kSelect[] = "select SettingValue from USER_SETTINGS where Username = ? and SettingName = ? ";

void BindText(sqlite3_stmt* statement, int index, std::string const& text) {
  auto const* bytes = reinterpret_cast<unsigned char const*>(text.data());
  // An empty text binds the empty text, never NULL: every column is NOT NULL.
  SQLite::Binder<UStringRef<UTF8>>::Bind(statement, index, UStringRef<UTF8>(bytes, bytes + text.size()), false);
}

}  // namespace

UserSettings::UserSettings(FileLocation const& location) {
  auto const local = location.LocalPath();
  std::string const path(reinterpret_cast<char const*>(local.begin()), local.SizeInUnits());
  m_database = SQLite::open_db(path.c_str());
  // A database another process holds locked is waited for, not failed.
  SQLite::busy_timeout(m_database, INT_MAX);
  SQLite::exec(m_database, kCreateTable);
  SQLite::exec(m_database, kCreateIndex);
  SQLite::exec(m_database, kUserVersion);
}

void UserSettings::SetSetting(std::string const& user, std::string const& name, std::string const& value) {
  SQLite::AutoStmt const statement = SQLite::prepare(m_database, kReplace);
  BindText(statement, 1, user);
  BindText(statement, 2, name);
  BindText(statement, 3, value);
  SQLite::Stepper stepper(statement);
  stepper.step();
}

std::string UserSettings::GetSetting(std::string const& user, std::string const& name) {
  SQLite::AutoStmt const statement = SQLite::prepare(m_database, kSelect);
  BindText(statement, 1, user);
  BindText(statement, 2, name);
  SQLite::Stepper stepper(statement);
  if (stepper.step() != SQLite::kRow) return {};
  auto const* text = reinterpret_cast<char const*>(SQLite::column_text(statement, 0));
  return text != nullptr ? std::string(text) : std::string();
}
