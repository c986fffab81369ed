#pragma once
// UserSettings: named text settings per user, kept in the SQLite database "UserSettings.db" of
// the agent's global folder. The IO manager opens it when it is created and owns it; only its
// thread uses it. User names, setting names and values come from the users' sessions: they
// reach the database only as bound parameters.

#include <string>

#include "Files/FileLocation.h"
#include "Formats/SQLite/SQLite.h"

class UserSettings {
 public:
  // Opens or creates the database and its table; every SQLite failure is thrown as SQLite::Error.
  explicit UserSettings(FileLocation const& location);
  UserSettings(UserSettings const&) = delete;
  UserSettings& operator=(UserSettings const&) = delete;

  // Replaces the user's value of the setting.
  void SetSetting(std::string const& user, std::string const& name, std::string const& value);
  // The user's value of the setting; the empty text when none is stored.
  std::string GetSetting(std::string const& user, std::string const& name);

 private:
  SQLite::AutoDatabase m_database;
};
