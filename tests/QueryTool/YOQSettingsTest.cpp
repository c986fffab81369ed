/*
 * Runs the built yoq as a child process over a temporary system root and checks what it answers,
 * what it prints and what it leaves untouched. The fixture first writes the golden settings
 * through the agent's own preference store, in this process; a test then adds its settings,
 * masthead or statistics, writes a question file and starts the tool through the shell. Parent and
 * child share nothing but files: the child finds the root through ZLN_ROOT, while this process
 * points SystemRoot at it just for the time a store is open. Snapshots of files that must not
 * change are therefore taken after the last setting is stored and before the tool starts.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Client/Logging/Usage/StatFile.h"
#include "Client/Settings/Preferences/AgentSettingStores.h"
#include "Client/Settings/Preferences/CFPreferenceSettingStore.h"
#include "Files/SystemRoot.h"
#include "Platform/CFValues.h"
#include "tests/Inspectors/Portable/Client/Settings/GoldenSettings.h"
#include "tests/QueryTool/YOQTestSupport.h"
#include "tests/TestRoot.h"

// yoq reads the agent's settings from its preferences file under the system root, and never
// writes them: the golden answers of "settings/settings.yoq" come from the settings stored there.

namespace yoq_settings_test {

namespace fs = std::filesystem;
using yoq_test::ThisProgramFolder;
using yoq_test::YoqPath;
using yoq_test::ReadAll;

class YOQSettingsTest : public ::testing::Test {
 protected:
  // Order matters here: the folder must exist before "root" can be made in it, and "root" before
  // the store writes below it. A fatal failure in this method or in StoreGoldenSettings keeps the
  // test body from running, but TearDown still follows.
  void SetUp() override {
    ASSERT_TRUE(fs::exists(YoqPath())) << YoqPath();
    std::string patternPath = zln_test::TestRootPattern("yoqsettingsXXXXXX");
    // mkdtemp replaces the six X in place, so it needs a writable, terminated buffer; the string
    // owns it and must outlive the copy into m_folder.
    char* const pattern = patternPath.data();
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    m_folder = pattern;
    fs::create_directory(m_folder / "root");
    StoreGoldenSettings();
  }
  // The error_code overload keeps a failed removal from throwing or failing the test. Symbolic
  // links are removed and not followed, which matters because one test links root/proc to the real
  // /proc.
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(m_folder, ignored);
  }

  // The agent's "Settings" store as an action would have left it.
  void StoreGoldenSettings() {
    SystemRoot::Reset((m_folder / "root").string());
    {
      // The inner block ends the store's life before the root is changed again, so that nothing
      // the store does, its destructor included, runs under another root.
      MacintoshPlatform::CFPreferenceSettingStore store(MakeCFString(UTF8Ref("Settings")).get(),
                                                        MacintoshPlatform::ZLNAgentPreferencesDomain(),
                                                        PreferencesAnyUser(), PreferencesAnyHost(), true);
      for (auto const& [section, settings] : golden_settings::Settings()) {
        for (auto const& [name, setting] : settings) {
          // A deleted setting is not skipped: it goes through Clear with its own date, so the
          // store is told of the deletion just as it is told of a value.
          if (setting.deleted) {
            ASSERT_TRUE(store.Clear(UTF8Ref(section), UTF8Ref(name), setting.date));
          } else {
            ASSERT_TRUE(store.Set(UTF8Ref(section), UTF8Ref(name), UTF8Ref(setting.value), setting.date));
          }
        }
      }
    }
    SystemRoot::Reset("");
    // The existence check proves that the store wrote below the temporary root, at the path whose
    // bytes and time the tests compare later.
    m_preferences = m_folder / "root" / "Library" / "Preferences" / "com.zelnor.ZLNAgent.plist";
    ASSERT_TRUE(fs::exists(m_preferences));
  }

  // yoq's answers to the file, with its exit status.
  int Yoq(fs::path const& questions, std::string& answers) {
    // Changing to the folder first makes out.yoq, stdout and stderr land there, where ReadAll and
    // Stderr look for them. Paths are put between single quotes as they are, so none may contain a
    // single quote. A relative question path is resolved against m_folder, not against the folder
    // the tests were started in.
    std::string const command = "cd '" + m_folder.string() + "' && ZLN_ROOT='" +
                                (m_folder / "root").string() + "' LC_ALL=C.UTF-8 '" + YoqPath().string() +
                                "' '" + questions.string() + "' -o out.yoq >stdout 2>stderr";
    int const status = std::system(command.c_str());
    // ReadAll gives an empty string for a file it cannot open, so a first run that ends before
    // writing out.yoq shows up as empty answers and not as an error here.
    answers = ReadAll(m_folder / "out.yoq");
    // std::system returns a wait status, not an exit code: an exit with 255 arrives as 65280 and
    // has to be unpacked. The -1 for a shell that did not exit normally cannot be confused with a
    // real code, which lies in 0 to 255.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // One setting of one of the agent's stores ("Settings", "Options"), as the agent stores it.
  void StoreSetting(char const* store, char const* section, char const* name, std::string const& value) {
    // Follows the same order as StoreGoldenSettings: set the root, open the store, write, close
    // the store, reset the root. It adds to the golden settings already in the file, and it
    // changes that file, so call it before taking a snapshot.
    SystemRoot::Reset((m_folder / "root").string());
    {
      MacintoshPlatform::CFPreferenceSettingStore settings(MakeCFString(UTF8Ref(store)).get(),
                                                           MacintoshPlatform::ZLNAgentPreferencesDomain(),
                                                           PreferencesAnyUser(), PreferencesAnyHost(), true);
      // The date is a constant, so the stored setting does not depend on when the test runs.
      ASSERT_TRUE(settings.Set(UTF8Ref(section), UTF8Ref(name), UTF8Ref(value), Instant(1'577'934'245'000'000)));
    }
    SystemRoot::Reset("");
  }

  // A masthead that declares only its encodings; its signature is not what is read here.
  void WriteMasthead(fs::path const& file, std::string const& deployment, std::string const& headers = "") {
    // This is the signed part: its own headers carry the encodings, followed by a
    // multipart/related body that closes at once without a part. `headers` is pasted straight
    // before Content-Type, so each line in it must end in CRLF, as in
    // "x-zln-require-fips-cryptography: 1\r\n". Both charset headers get the same value.
    std::string const entity =
        "x-zln-report-charset: " + deployment + "\r\nx-zln-vkf-charset: " + deployment + "\r\n" + headers +
        "Content-Type: multipart/related; type=\"Application/x-Corvane-Site-Masthead\"; boundary=\"rel\"\r\n\r\n"
        "--rel--\r\n";
    // The + operators bind before <<, so the message is joined into one string and written at
    // once. The unnamed stream closes at the end of the statement, which guarantees a complete
    // file before yoq starts; binary mode keeps the CRLFs exact.
    std::ofstream(file, std::ios::binary)
        << "MIME-Version: 1.0\r\nContent-Type: multipart/signed; protocol=\"application/x-pkcs7-signature\"; "
           "micalg=sha256; boundary=\"sig\"\r\n\r\n--sig\r\n" +
               entity + "\r\n--sig\r\nContent-Type: application/x-pkcs7-signature\r\n\r\nAAAA\r\n--sig--\r\n";
  }

  // Standard error of the latest run; the shell truncates the file at each start, so text of an
  // earlier run does not linger.
  std::string Stderr() { return ReadAll(m_folder / "stderr"); }

  // Private to one test: holds the system root, the question files and the output of the runs.
  fs::path m_folder;
  // The agent's preferences file below the root, set by StoreGoldenSettings.
  fs::path m_preferences;
};

// The setting lives in the "Options" store, not in "Settings". The file holds just the word
// "masthead", yet the run must end with 0: the test is about which path the tool picks and
// reports, and the question needs nothing from the masthead.
TEST_F(YOQSettingsTest, TheStoragePathSettingNamesTheFolderOfTheMasthead) {
  fs::path const storage = m_folder / "storage";
  fs::create_directory(storage);
  std::ofstream(storage / "actionsite.avkm") << "masthead";
  StoreSetting("Options", "GlobalOptions", "StoragePath", storage.string());
  std::ofstream(m_folder / "q.yoq") << "Q: 1\n";
  // Taken after StoreSetting, which itself rewrites the file. Bytes and time are both kept because
  // a rewrite with identical content would show in the time alone.
  std::string const before = ReadAll(m_preferences);
  auto const modified = fs::last_write_time(m_preferences);
  std::string answers;
  EXPECT_EQ(Yoq(m_folder / "q.yoq", answers), 0) << Stderr();
  EXPECT_NE(Stderr().find("Default masthead location, using " + (storage / "actionsite.avkm").string() + "\n"),
            std::string::npos)
      << Stderr();
  EXPECT_EQ(ReadAll(m_preferences), before);
  EXPECT_EQ(fs::last_write_time(m_preferences), modified);
}

TEST_F(YOQSettingsTest, AnEmptyStoragePathSettingEndsTheRun) {
  StoreSetting("Options", "GlobalOptions", "StoragePath", "");
  std::ofstream(m_folder / "q.yoq") << "Q: 1\n";
  std::string const before = ReadAll(m_preferences);
  std::string answers;
  EXPECT_EQ(Yoq(m_folder / "q.yoq", answers), 255);
  // The whole of standard error is compared, not searched, so a further notice before or after
  // this line fails the test as well.
  EXPECT_EQ(Stderr(), "Error: Can't find data location.\n");
  EXPECT_EQ(ReadAll(m_preferences), before);
}

// A tracked program runs while the tool refreshes its process table between typed questions and
// before a question file: the agent would count its launch, convert the old files, delete the file
// of a program it does not list and write the running one's statistics at exit; the tool does none
// of it, and leaves the preferences as they were.
TEST_F(YOQSettingsTest, TheUsageStatisticsKeepTheirBytesThroughEveryModeAndExit) {
  // The list's element type is deduced from the first entry, which is why that one spells out
  // std::pair and the others can be plain braces. The last setting names three of the four
  // programs whose files are written below; "Unlisted" is left out on purpose.
  for (auto const& [name, value] : {std::pair{"_ZLNClient_UsageManager_EnableAppUsage", "1"},
                                    {"_ZLNClient_UsageManager_EnableAppUsageSummary", "1"},
                                    {"_ZLNClient_UsageManager_EnableAppUsageSummaryPath", "0"},
                                    {"_ZLNClient_UsageManager_EnableAppUsageSummaryApps", "+:zlnusage:Old:Four:"}})
    StoreSetting("Settings", "Client", name, value);
  fs::path const root = m_folder / "root";
  // Makes the live process table visible below the temporary root, so that the program started
  // further down can be found there.
  fs::create_directory_symlink("/proc", root / "proc");
  fs::path const usage = root / "var" / "lib" / "Zelnor" / "ZLN Agent" / "__ZLNData" / "__Global" / "UsageData";
  fs::create_directories(usage);
  StatRecord stored;
  // The answer expected below is this same 3. Had the tool counted the running program as a
  // launch, the total would be higher and the stored bytes would differ.
  stored.launches = 3;
  // The record of the very program that runs: the same size, no version.
  stored.size = fs::file_size("/bin/sleep");
  // These two are laid out by hand instead of by StatFile::Serialize. No question asks about them;
  // the test checks just that their bytes stay as written.
  std::string old(40, '\0');
  old[0] = 3;
  std::string four(80, '\0');
  four[0] = 4;
  four[4] = 2;
  std::map<std::string, std::string> const files{{"zlnusage.stat", StatFile::Serialize({stored}, false)},
                                                 {"Old.stat", old},
                                                 {"Four.stat", four},
                                                 {"Unlisted.stat", StatFile::Serialize({StatRecord{}}, false)}};
  for (auto const& [name, bytes] : files) std::ofstream(usage / name, std::ios::binary) << bytes;
  fs::create_directories(root / "usr" / "bin");
  // A copy of sleep under the tracked name gives a real process whose executable lies inside the
  // root.
  fs::copy_file("/bin/sleep", root / "usr" / "bin" / "zlnusage");
  // Between here and the kill there are only EXPECT checks. An ASSERT in that stretch would return
  // early and leave the program running until its 30 seconds are over.
  pid_t const program = ::fork();
  ASSERT_GE(program, 0);
  // The child must not fall through into the rest of the test: if execl fails, _exit ends it
  // without running this process's exit handlers or flushing its copied buffers.
  if (program == 0) {
    std::string const path = (root / "usr" / "bin" / "zlnusage").string();
    ::execl(path.c_str(), "zlnusage", "30", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::string const preferences = ReadAll(m_preferences);
  auto const modified = fs::last_write_time(m_preferences);
  std::string const questions = "Q: total run count of application usage summary \"zlnusage\"\n";
  // The same question twice in one file: both answers must be 3, so the first must not have
  // changed the count for the second.
  std::ofstream(m_folder / "usage.yoq") << questions << questions;
  std::string answers;
  EXPECT_EQ(Yoq(m_folder / "usage.yoq", answers), 0);
  EXPECT_EQ(answers, questions + "A: 3\n\n" + questions + "A: 3\n\n");
  // The second line gives the tool another typed question after the first, so that the refresh
  // between questions takes place.
  std::ofstream(m_folder / "typed") << "total run count of application usage summary \"zlnusage\"\n1\n";
  // Written out here because Yoq passes a question file and -o, while this mode takes neither and
  // reads standard input.
  std::string const command = "cd '" + m_folder.string() + "' && ZLN_ROOT='" + root.string() + "' LC_ALL=C.UTF-8 '" +
                              YoqPath().string() + "' <typed >typed.out 2>&1";
  int const status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << ReadAll(m_folder / "typed.out");
  // Searched and not compared whole, so other text around the answer in the typed mode does not
  // matter.
  EXPECT_NE(ReadAll(m_folder / "typed.out").find("A: 3\n"), std::string::npos) << ReadAll(m_folder / "typed.out");
  ::kill(program, SIGKILL);
  ::waitpid(program, nullptr, 0);
  // Name, bytes and number together cover each kind of change: a new file fails the lookup, a
  // converted one differs in bytes, and a deleted one leaves 3 entries against 4. The lookup has
  // to be an ASSERT because at() throws for an unknown name.
  std::size_t count = 0;
  for (auto const& entry : fs::directory_iterator(usage)) {
    ++count;
    auto const name = entry.path().filename().string();
    ASSERT_TRUE(files.count(name)) << name;
    EXPECT_EQ(ReadAll(entry.path()), files.at(name)) << name;
  }
  EXPECT_EQ(count, files.size());
  EXPECT_EQ(ReadAll(m_preferences), preferences);
  EXPECT_EQ(fs::last_write_time(m_preferences), modified);
}

// The agent brings the FIPS module's configuration file in line with its mode; the tool, run as
// root beside it, uses the file as it stands.
TEST_F(YOQSettingsTest, TheFipsModuleConfigurationIsReadAndNeverRewritten) {
  fs::path const library = m_folder / "lib";
  fs::create_directory(library);
  // The owner may create and replace files here, so a rewrite would go through and be seen by the
  // checks below.
  fs::permissions(library, fs::perms::owner_all);
  std::string const configuration = "[fips_sect]\nactivate = 0\nsecurity-checks = 0\n";
  std::ofstream(library / "fipsmodule.cnf") << configuration;
  auto const modified = fs::last_write_time(library / "fipsmodule.cnf");
  std::ofstream(m_folder / "q.yoq") << "Q: 1+1\n";
  // Yoq has no way to pass ZLN_LIBPATH, hence the separate command. It keeps the same output names
  // so that Stderr still reads the right file.
  std::string const command = "cd '" + m_folder.string() + "' && ZLN_ROOT='" + (m_folder / "root").string() +
                              "' ZLN_LIBPATH='" + library.string() + "' LC_ALL=C.UTF-8 '" + YoqPath().string() +
                              "' q.yoq -o out.yoq >stdout 2>stderr";
  int const status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Stderr();
  EXPECT_EQ(ReadAll(m_folder / "out.yoq"), "Q: 1+1\nA: 2\n\n");
  EXPECT_EQ(ReadAll(library / "fipsmodule.cnf"), configuration);
  EXPECT_EQ(fs::last_write_time(library / "fipsmodule.cnf"), modified);
  // One entry means that no temporary or backup file was left beside the configuration.
  EXPECT_EQ(std::distance(fs::directory_iterator(library), fs::directory_iterator()), 1);
}

// One combination of the three places an encoding can come from. The euro sign tells the outcomes
// apart because windows-1252 has it and ISO-8859-1 does not.
struct EncodingCase {
  char const* name;
  char const* masthead;    // the deployment encoding it declares; none when empty
  char const* vkf;         // "_ZLNClient_VkfEncoding_IANAName"; unset when null
  char const* deployment;  // "_ZLNClient_DeploymentEncoding_IANAName"; unset when null
  bool accepted;           // whether "€" is a character of the expressions' encoding
};

// Found by GoogleTest through the parameter's namespace; without it a failure would show the
// struct as raw bytes.
void PrintTo(EncodingCase const& c, std::ostream* os) { *os << c.name; }

// Adds GetParam to the fixture while keeping its SetUp, so these cases also start from the golden
// settings.
class YOQSettingsEncodingTest : public YOQSettingsTest, public ::testing::WithParamInterface<EncodingCase> {};

TEST_P(YOQSettingsEncodingTest, TheMastheadThenTheClientSettingsChooseTheExpressionsEncoding) {
  EncodingCase const& c = GetParam();
  fs::path const storage = m_folder / "storage";
  fs::create_directory(storage);
  StoreSetting("Options", "GlobalOptions", "StoragePath", storage.string());
  // With no encoding to declare, no masthead is written at all, though StoragePath still names the
  // folder; the client settings then have to decide.
  if (*c.masthead != '\0') WriteMasthead(storage / "actionsite.avkm", c.masthead);
  if (c.vkf != nullptr) StoreSetting("Settings", "Client", "_ZLNClient_VkfEncoding_IANAName", c.vkf);
  if (c.deployment != nullptr) StoreSetting("Settings", "Client", "_ZLNClient_DeploymentEncoding_IANAName", c.deployment);
  // The three bytes are the euro sign in UTF-8: E2 82 AC gives 2, 02 and 2C as payload, which join
  // to 20AC, the code in the refusal expected below.
  std::ofstream(m_folder / "q.yoq") << "Q: \"\xE2\x82\xAC\"\n";
  std::string answers;
  // A refused expression is an answer of its own and not a failed run, so the status is 0 in both
  // outcomes.
  EXPECT_EQ(Yoq(m_folder / "q.yoq", answers), 0) << Stderr();
  if (c.accepted) {
    EXPECT_EQ(answers, "Q: \"\xE2\x82\xAC\"\nA: \xE2\x82\xAC\n\n");
  } else {
    // The line is refused before it is echoed; the character is named by its code, as the
    // conversion reports it.
    EXPECT_EQ(answers, "E: Relevance expressions are restricted to VKF character set. Invalid character: \\x000020AC\n");
  }
}

// One combination of masthead and client setting with the result it must have. `status` and
// `answered` are separate because a failed FIPS start ends the run when FIPS is required, but lets
// it go on when it is optional.
struct FipsCase {
  char const* name;
  bool masthead;              // a readable masthead in the storage folder
  char const* masthead_fips;  // its FIPS header line, or empty
  char const* setting;        // "_ZLNClient_Cryptography_FipsMode"; unset when null
  int status;
  std::vector<std::string> notices;  // one of them on standard error, or none at all when empty
  bool answered;
};

void PrintTo(FipsCase const& c, std::ostream* os) { *os << c.name; }

class YOQSettingsFipsTest : public YOQSettingsTest, public ::testing::WithParamInterface<FipsCase> {};

// This machine has no FIPS module, so FIPS that is wanted cannot be set up.
TEST_P(YOQSettingsFipsTest, TheToolSetsUpCryptographyAsTheSettingAndMastheadSay) {
  FipsCase const& c = GetParam();
  fs::path const storage = m_folder / "storage";
  fs::create_directory(storage);
  StoreSetting("Options", "GlobalOptions", "StoragePath", storage.string());
  if (c.masthead) WriteMasthead(storage / "actionsite.avkm", "UTF-8", c.masthead_fips);
  if (c.setting != nullptr) StoreSetting("Settings", "Client", "_ZLNClient_Cryptography_FipsMode", c.setting);
  std::ofstream(m_folder / "q.yoq") << "Q: 1+1\n";
  std::string answers;
  EXPECT_EQ(Yoq(m_folder / "q.yoq", answers), c.status) << Stderr();
  std::string const err = Stderr();
  // Either word counts, so a case with no notices fails on any mention of the subject and not just
  // on the known messages.
  bool const hasFipsText = err.find("FIPS") != std::string::npos || err.find("Cryptographic") != std::string::npos;
  if (c.notices.empty()) {
    EXPECT_FALSE(hasFipsText) << err;
  } else {
    bool found = false;
    // One match is enough: the notices of a case are alternatives, since the setup can fail at
    // different steps with different messages.
    for (std::string const& notice : c.notices) found = found || err.find(notice) != std::string::npos;
    EXPECT_TRUE(found) << err;
  }
  // Compares in both directions: a case marked as unanswered fails if the answer does appear.
  EXPECT_EQ(answers.find("A: 2") != std::string::npos, c.answered) << answers;
}

// The setting outranks the masthead: in "DisabledBySetting" the header asks for FIPS, "none" wins
// and nothing is printed. The last two cases differ in who asks: "required" ends the run with 255,
// while the masthead's request leaves it at 0 with an answer. The lambda turns the names into test
// names, so they must be unique and hold letters and digits only.
INSTANTIATE_TEST_SUITE_P(
    Levels, YOQSettingsFipsTest,
    ::testing::Values(
        FipsCase{"NoMasthead", false, "", nullptr, 0,
                 {"Unable to open masthead for FIPS mode, defaulting to disabled\n"}, true},
        FipsCase{"NoMastheadIsNoticedEvenWhenTheSettingRefuses", false, "", "none", 0,
                 {"Unable to open masthead for FIPS mode, defaulting to disabled\n"}, true},
        FipsCase{"DisabledBySetting", true, "x-zln-require-fips-cryptography: 1\r\n", "none", 0, {}, true},
        FipsCase{"NotAskedFor", true, "", nullptr, 0, {}, true},
        FipsCase{"EnabledBySetting", true, "", "required", 255,
                 {"Cryptographic module failed to initialize required FIPS mode:", "FIPS configuration altering error: "},
                 false},
        FipsCase{"EnabledByMasthead", true, "x-zln-require-fips-cryptography: 1\r\n", nullptr, 0,
                 {"Cryptographic module failed to enter optional FIPS mode:",
                  "Since FIPS mode is optional according to the masthead setting"},
                 true}),
    [](::testing::TestParamInfo<FipsCase> const& info) { return std::string(info.param.name); });

// The cases fix the order of precedence. "MastheadLatin1" refuses the euro sign although the vkf
// setting would allow it, so the masthead comes first. "VkfSetting" accepts it against a
// deployment setting of ISO-8859-1, so vkf comes second. "DeploymentSettingAsDefault" has nothing
// else to go by and refuses.
INSTANTIATE_TEST_SUITE_P(
    Encodings, YOQSettingsEncodingTest,
    ::testing::Values(EncodingCase{"MastheadLatin1", "ISO-8859-1", "windows-1252", nullptr, false},
                      EncodingCase{"VkfSetting", "", "windows-1252", "ISO-8859-1", true},
                      EncodingCase{"VkfSettingLatin1", "", "ISO-8859-1", nullptr, false},
                      EncodingCase{"DeploymentSettingAsDefault", "", nullptr, "ISO-8859-1", false},
                      EncodingCase{"MastheadWindows1252", "windows-1252", "ISO-8859-1", nullptr, true}),
    [](::testing::TestParamInfo<EncodingCase> const& info) { return std::string(info.param.name); });

TEST_F(YOQSettingsTest, TheGoldenSettingQuestionsAnswerFromTheAgentsStoredSettings) {
  std::ofstream(m_folder / "probe.yoq") << "Q: exists client\n";
  std::string probe;
  // An ASSERT, because a failed probe says nothing about "client" and must not be taken for a
  // reason to skip.
  ASSERT_EQ(Yoq(m_folder / "probe.yoq", probe), 0);
  // The phrases hang off "client", whose family this build may not have yet.
  if (probe.find("A: True") == std::string::npos) GTEST_SKIP() << "no \"client\" in this build: " << probe;
  // Found next to this source file through __FILE__. Yoq changes folder before it starts the tool,
  // so the path must be absolute for the child to open it.
  fs::path const golden = fs::path(__FILE__).parent_path() / "golden" / "settings" / "settings.yoq";
  std::string const before = ReadAll(m_preferences);
  std::string answers;
  EXPECT_EQ(Yoq(golden, answers), 0);
  // The golden file is both the input and the expected output, so the tool has to reproduce it
  // byte for byte.
  EXPECT_EQ(answers, ReadAll(golden));
  EXPECT_EQ(ReadAll(m_preferences), before);
}

TEST_F(YOQSettingsTest, YoqReadsTheStoredSettingsAndLeavesTheFileAsItWas) {
  // A world phrase over the "Settings" store that needs no agent object.
  std::string const question =
      "Q: custom site subscription effective date \"MySite\" = time \"Thu, 02 Jan 2020 03:04:05 +0000\"\n";
  // The subscription date comes from the golden settings stored by SetUp. The question compares it
  // with a time that carries its own offset, so the answer is True or False and does not depend on
  // how a date is printed in the local time zone.
  std::ofstream(m_folder / "custom.yoq") << question;
  auto const before = fs::last_write_time(m_preferences);
  std::string const text = ReadAll(m_preferences);
  std::string answers;
  EXPECT_EQ(Yoq(m_folder / "custom.yoq", answers), 0);
  EXPECT_EQ(answers, question + "A: True\n\n");
  EXPECT_EQ(ReadAll(m_preferences), text);
  EXPECT_EQ(fs::last_write_time(m_preferences), before);
}

// No tracked program runs here, so this covers the answers themselves. "mail" must find the record
// of "Mail", and "Other" must be refused although its file exists, because the stored list of
// programs decides and not the folder. The run still ends with 0 when some of its questions are
// answered by errors.
TEST_F(YOQSettingsTest, UsageSummariesAnswerFromTheAgentsStatisticsAndLeaveThemAsTheyAre) {
  SystemRoot::Reset((m_folder / "root").string());
  {
    MacintoshPlatform::CFPreferenceSettingStore store(MakeCFString(UTF8Ref("Settings")).get(),
                                                      MacintoshPlatform::ZLNAgentPreferencesDomain(),
                                                      PreferencesAnyUser(), PreferencesAnyHost(), true);
    Instant const set(1'577'934'245'000'000);
    for (auto const& [name, value] : {std::pair{"_ZLNClient_UsageManager_EnableAppUsage", "1"},
                                      {"_ZLNClient_UsageManager_EnableAppUsageSummary", "1"},
                                      {"_ZLNClient_UsageManager_EnableAppUsageSummaryApps", "+:Mail:"}})
      ASSERT_TRUE(store.Set(UTF8Ref("Client"), UTF8Ref(name), UTF8Ref(value), set));
  }
  SystemRoot::Reset("");
  fs::path const usage = m_folder / "root" / "var" / "lib" / "Zelnor" / "ZLN Agent" / "__ZLNData" / "__Global" / "UsageData";
  fs::create_directories(usage);
  StatRecord stored;
  stored.launches = 4;
  // Comes back as the answer to the question about string versions.
  stored.variant = "2.1";
  // The agent would delete the file of a program it does not list.
  std::map<std::string, std::string> const files{{"Mail.stat", StatFile::Serialize({stored}, false)},
                                                 {"Other.stat", StatFile::Serialize({StatRecord{}}, false)}};
  for (auto const& [name, bytes] : files) std::ofstream(usage / name, std::ios::binary) << bytes;
  std::string const questions =
      "Q: total run count of application usage summary \"mail\"\n"
      "Q: string versions of instances of application usage summary \"Mail\"\n"
      "Q: total run count of application usage summary \"Other\"\n"
      "Q: number of application usages \"Mail\"\n";
  std::ofstream(m_folder / "usage.yoq") << questions;
  std::string answers;
  EXPECT_EQ(Yoq(m_folder / "usage.yoq", answers), 0);
  EXPECT_EQ(answers,
            "Q: total run count of application usage summary \"mail\"\nA: 4\n\n"
            "Q: string versions of instances of application usage summary \"Mail\"\nA: 2.1\n\n"
            "Q: total run count of application usage summary \"Other\"\n"
            "E: application usage summary <name> not configured for tracking\n\n"
            // The tool keeps no measure log of its own.
            "Q: number of application usages \"Mail\"\nE: No inspector context.\n\n");
  // Comparing both files also catches a deletion, since a missing file reads as empty and the
  // serialized records are expected to hold bytes.
  for (auto const& [name, bytes] : files) EXPECT_EQ(ReadAll(usage / name), bytes) << name;
}

}  // namespace yoq_settings_test
