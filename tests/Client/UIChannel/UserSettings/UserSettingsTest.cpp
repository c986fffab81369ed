#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Client/UIChannel/UserSettings/UserSettings.h"
#include "Core/StringFamily/UStringRef.h"
#include "tests/TestRoot.h"

namespace {

class UserSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string patternPath = zln_test::TestRootPattern("usersettings-XXXXXX");
    char* const pattern = patternPath.data();
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_folder = pattern;
    m_path = m_folder + "/UserSettings.db";
  }
  void TearDown() override { std::filesystem::remove_all(m_folder); }
  FileLocation Location() const { return FileLocation(UTF8Ref(m_path)); }
  // Rows as the file holds them, read past the store.
  std::vector<std::string> Rows() const {
    sqlite3* db = nullptr;
    std::vector<std::string> rows;
    if (sqlite3_open_v2(m_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* statement = nullptr;
      sqlite3_prepare_v2(db, "select Username, SettingName, SettingValue from USER_SETTINGS order by rowid", -1,
                         &statement, nullptr);
      while (statement != nullptr && sqlite3_step(statement) == SQLITE_ROW) {
        std::string row;
        for (int column = 0; column < 3; ++column) {
          if (column > 0) row += "|";
          row += reinterpret_cast<char const*>(sqlite3_column_text(statement, column));
        }
        rows.push_back(row);
      }
      sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return rows;
  }

  std::string m_folder;
  std::string m_path;
};

TEST_F(UserSettingsTest, MadeTwiceKeepsRowsAndSchema) {
  {
    UserSettings settings(Location());
    settings.SetSetting("ann", "Theme", "dark");
  }
  UserSettings again(Location());
  EXPECT_EQ(again.GetSetting("ann", "Theme"), "dark");
  EXPECT_EQ(Rows(), std::vector<std::string>{"ann|Theme|dark"});
}

TEST_F(UserSettingsTest, ASecondValueReplacesTheFirst) {
  UserSettings settings(Location());
  settings.SetSetting("ann", "Theme", "dark");
  settings.SetSetting("ann", "Theme", "light");
  EXPECT_EQ(settings.GetSetting("ann", "Theme"), "light");
  EXPECT_EQ(Rows(), std::vector<std::string>{"ann|Theme|light"});
}

TEST_F(UserSettingsTest, UnknownAndOtherUsersSettingsGiveTheEmptyText) {
  UserSettings settings(Location());
  settings.SetSetting("bob", "Theme", "dark");
  settings.SetSetting("ann", "Font", "large");
  EXPECT_EQ(settings.GetSetting("ann", "Theme"), "");
  EXPECT_EQ(settings.GetSetting("ann", "Unknown"), "");
  EXPECT_EQ(settings.GetSetting("bob", "Font"), "");
  EXPECT_EQ(settings.GetSetting("bob", "Theme"), "dark");
  EXPECT_EQ(settings.GetSetting("ann", "Font"), "large");
}

struct StoredText {
  char const* label;
  std::string user;
  std::string name;
  std::string value;
};
void PrintTo(StoredText const& row, std::ostream* out) { *out << row.label; }

class UserSettingsTexts : public UserSettingsTest, public ::testing::WithParamInterface<StoredText> {};

TEST_P(UserSettingsTexts, AreStoredAndReturnedUnchanged) {
  StoredText const& row = GetParam();
  UserSettings settings(Location());
  settings.SetSetting(row.user, row.name, row.value);
  settings.SetSetting("other", row.name, "x");
  EXPECT_EQ(settings.GetSetting(row.user, row.name), row.value);
  EXPECT_EQ(Rows().size(), 2u);
  // The file still holds its table: no text was read as SQL.
  EXPECT_EQ(UserSettings(Location()).GetSetting("other", row.name), "x");
}

INSTANTIATE_TEST_SUITE_P(
    Texts, UserSettingsTexts,
    ::testing::Values(StoredText{"quotes", "o'brien", "Say \"hi\"", "it's \"quoted\""},
                      StoredText{"sql", "x'; drop table USER_SETTINGS; --", "n' or '1'='1", "'); delete from USER_SETTINGS; --"},
                      StoredText{"non-ASCII", "J\xC3\xBCrgen", "Th\xC3\xA8me", "\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80"},
                      StoredText{"empty value", "ann", "Empty", ""},
                      StoredText{"percent and backslash", "a%b\\c", "_%", "\\n%s%d"}),
    [](auto const& info) {
      std::string name = info.param.label;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

TEST_F(UserSettingsTest, AWriterKilledMidwayLeavesEveryWrittenRow) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  pid_t const child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(ready[0]);
    UserSettings settings(Location());
    for (int row = 0;; ++row) {
      settings.SetSetting("ann", "Setting" + std::to_string(row), std::string(200, char('a' + row % 26)));
      // Tells the parent each row written; blocks once the pipe is full, never ends by itself.
      if (write(ready[1], &row, sizeof row) != sizeof row) _exit(2);
    }
  }
  close(ready[1]);
  int last = -1;
  int row = 0;
  while (last < 40 && read(ready[0], &row, sizeof row) == sizeof row) last = row;
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  close(ready[0]);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_GE(last, 40);
  UserSettings settings(Location());
  for (int written = 0; written <= last; ++written)
    EXPECT_EQ(settings.GetSetting("ann", "Setting" + std::to_string(written)),
              std::string(200, char('a' + written % 26)))
        << written;
  settings.SetSetting("ann", "After", "yes");
  EXPECT_EQ(settings.GetSetting("ann", "After"), "yes");
}

TEST_F(UserSettingsTest, AFileThatIsNotADatabaseFailsWithTheLibrarysError) {
  {
    std::ofstream out(m_path);
    out << std::string(4096, 'z');
  }
  try {
    UserSettings settings(Location());
    FAIL() << "opened a file that is not a database";
  } catch (SQLite::Error const& error) {
    EXPECT_EQ(error.Code(), SQLITE_NOTADB);
  }
}

}  // namespace
