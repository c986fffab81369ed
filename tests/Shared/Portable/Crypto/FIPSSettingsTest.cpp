/*
 * Two things are covered: the rewriting of the switches in a FIPS module configuration text, and
 * the choice of the folder the module is loaded from. The rewriting takes and returns plain
 * strings, so its tests need no files. The folder tests change a process-wide environment variable
 * and the mode of a real temporary folder, and their fixture undoes both at the end.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

#include "Files/AgentInstallation.h"
#include "Crypto/OpenSSL/OpenSSLInitialization.h"
#include "tests/TestRoot.h"

namespace {

// Five switches are on for every configuration, kFIPSOff included; kFIPS140_3 adds two more. A
// switch left out of the map is not ignored by the rewriting: the compliant1402 case expects it to
// become 0.
std::map<std::string, bool> Settings(FIPSConfiguration configuration) {
  std::map<std::string, bool> settings;
  for (char const* key :
       {"activate", "install-version", "conditional-errors", "security-checks", "pbkdf2-lower-bound-check"})
    settings[key] = true;
  if (configuration == kFIPS140_3) settings["drbg-no-trunc-md"] = settings["tls1-prf-ems-check"] = true;
  return settings;
}

// The text mixes what must change with what must not: switches with and without spaces round the
// equals sign, a value 01 that is not a plain 0 or 1, values that are no switches, and 0 or 1
// settings before and after the FIPS section.
constexpr char kModule[] =
    "config_diagnostics = 1\n"
    "[fips_sect]\n"
    "activate = 1\n"
    "security-checks=0\n"
    "tls1-prf-ems-check = 1\n"
    "drbg-no-trunc-md = 0\n"
    "module-mac = 0A:1B\n"
    "install-status = INSTALL_SELF_TEST_KATS_RUN\n"
    "odd = 01\n"
    "[other]\n"
    "x = 0\n";

struct Toggle {
  char const* label;
  bool strict;
  FIPSConfiguration configuration;
  char const* expected;
};
void PrintTo(Toggle const& t, std::ostream* os) { *os << t.label; }

class ToggleFIPSSettingsTest : public ::testing::TestWithParam<Toggle> {};

TEST_P(ToggleFIPSSettingsTest, RewritesOnlyTheFIPSSection) {
  // The strict case passes an empty map and still expects each plain 0 or 1 in the section to
  // become 1, so strictness does not depend on the settings given. In the expected texts,
  // "security-checks=0" turns into "security-checks= 1": a space is written before the new value.
  std::map<std::string, bool> const settings =
      GetParam().strict ? std::map<std::string, bool>() : Settings(GetParam().configuration);
  EXPECT_EQ(ToggleFIPSSettings(kModule, GetParam().strict, settings), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ToggleFIPSSettingsTest,
    ::testing::Values(Toggle{"compliant1402", false, kFIPS140_2,
                             "config_diagnostics = 1\n[fips_sect]\nactivate = 1\nsecurity-checks= 1\n"
                             "tls1-prf-ems-check = 0\ndrbg-no-trunc-md = 0\nmodule-mac = 0A:1B\n"
                             "install-status = INSTALL_SELF_TEST_KATS_RUN\nodd = 01\n[other]\nx = 0\n"},
                      Toggle{"compliant1403", false, kFIPS140_3,
                             "config_diagnostics = 1\n[fips_sect]\nactivate = 1\nsecurity-checks= 1\n"
                             "tls1-prf-ems-check = 1\ndrbg-no-trunc-md = 1\nmodule-mac = 0A:1B\n"
                             "install-status = INSTALL_SELF_TEST_KATS_RUN\nodd = 01\n[other]\nx = 0\n"},
                      Toggle{"strict", true, kFIPSStrict,
                             "config_diagnostics = 1\n[fips_sect]\nactivate = 1\nsecurity-checks= 1\n"
                             "tls1-prf-ems-check = 1\ndrbg-no-trunc-md = 1\nmodule-mac = 0A:1B\n"
                             "install-status = INSTALL_SELF_TEST_KATS_RUN\nodd = 01\n[other]\nx = 0\n"}));

// The base settings contain activate, so its 0 becomes 1 even with kFIPSOff. Empty input stays
// empty and gains no line feed, and a header with a leading space does not open the section, so
// the 0 below it stays.
TEST(ToggleFIPSSettingsLines, LastLineGainsALineFeed) {
  EXPECT_EQ(ToggleFIPSSettings("[fips_sect]\nactivate = 0", false, Settings(kFIPSOff)),
            "[fips_sect]\nactivate = 1\n");
  EXPECT_EQ(ToggleFIPSSettings("", true, {}), "");
  EXPECT_EQ(ToggleFIPSSettings(" [fips_sect]\nactivate = 0\n", true, {}), " [fips_sect]\nactivate = 0\n");
}

class FIPSModuleFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string patternPath = zln_test::TestRootPattern("zln-fips-XXXXXX");
    // mkdtemp writes the final name over the X characters, so it needs a writable buffer, and the
    // path is copied from there afterwards. The new folder has mode 0700, which the first
    // environment check relies on.
    char* const pattern = patternPath.data();
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder = pattern;
  }
  void TearDown() override {
    ::unsetenv("ZLN_LIBPATH");
    ::rmdir(folder.c_str());
  }
  std::string folder;
};

// The order matters, as each step changes one thing from the last: variable unset, folder private,
// folder writable by everyone, folder missing, variable empty. The mode is put back to 0700 before
// the missing folder is tried, so that a refusal there comes from the path alone.
TEST_F(FIPSModuleFolderTest, EnvironmentCountsOnlyForAProtectedFolder) {
  ::unsetenv("ZLN_LIBPATH");
  EXPECT_EQ(FIPSModuleFolder("/given"), "/given/");
  ::setenv("ZLN_LIBPATH", folder.c_str(), 1);
  EXPECT_EQ(FIPSModuleFolder("/given"), folder + "/");
  ::chmod(folder.c_str(), 0777);
  EXPECT_EQ(FIPSModuleFolder("/given"), "/given/");
  ::chmod(folder.c_str(), 0700);
  ::setenv("ZLN_LIBPATH", (folder + "/missing").c_str(), 1);
  EXPECT_EQ(FIPSModuleFolder("/given"), "/given/");
  ::setenv("ZLN_LIBPATH", "", 1);
  // An empty variable is not the same as an unset one: the given folder is passed over as well,
  // and the result lies under the agent's program folder.
  std::string const fallback = FIPSModuleFolder("/given");
  EXPECT_NE(fallback, "/given/");
  EXPECT_NE(fallback.find(std::string(kAgentProgramFolder) + "/"), std::string::npos);
}

}  // namespace
