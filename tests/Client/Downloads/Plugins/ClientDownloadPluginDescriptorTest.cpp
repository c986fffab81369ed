// The descriptor files of the plug-in folder as start-up reads them: which are kept, and the
// client-log lines for each.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "Client/Downloads/Plugins/ClientDownloadPluginManager.h"
#include "Files/SystemRoot.h"
#include "tests/Client/Downloads/Plugins/PluginTestSupport.h"

namespace descriptor_test {

using plugin_test::DescriptorText;

constexpr char kProgram[] = "@PROGRAM@";
constexpr char kCheck[] = "@CHECK@";
constexpr char kFile[] = "@FILE@";

// One descriptor file: its text (with @PROGRAM@ an existing safe program, @CHECK@ another,
// @FILE@ the descriptor's own path), and either the scheme it is kept under or the text of
// the log line that rejects it.
struct DescriptorCase {
  char const* name;
  std::string text;
  std::string keptScheme;
  std::string rejection;
  mode_t programMode = 0700;
  mode_t fileMode = 0600;
};
void PrintTo(DescriptorCase const& c, std::ostream* out) { *out << c.name; }

std::string Replaced(std::string text, std::string const& mark, std::string const& by) {
  for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + by.size()))
    text.replace(at, mark.size(), by);
  return text;
}

class DescriptorFileTest : public ::testing::TestWithParam<DescriptorCase> {
 protected:
  plugin_test::Scratch scratch;
  plugin_test::LogCapture log{scratch.Path("Logs")};
};

TEST_P(DescriptorFileTest, IsKeptOrRejectedWithItsReason) {
  DescriptorCase const& c = GetParam();
  std::string const program = scratch.Script("fetch plugin", "exit 0\n", c.programMode);
  std::string const check = scratch.Script("check plugin", "exit 0\n");
  std::string const file = scratch.Plugins() + "/plugin_case";
  auto const fill = [&](std::string text) {
    return Replaced(Replaced(Replaced(std::move(text), kProgram, program), kCheck, check), kFile, file);
  };
  scratch.Descriptor("plugin_case", fill(c.text), c.fileMode);

  ClientDownloadPluginManager manager;
  manager.Initialize(FileLocation(UTF8Ref(scratch.Plugins())));

  std::vector<std::string> expected{"Processing Download plugins", "Processing plugin file: " + file};
  if (c.rejection.empty()) {
    expected.emplace_back("Plugin file successfully processed");
    ASSERT_EQ(manager.Descriptors()->size(), 1u);
    ClientDownloadPluginDescriptor const& kept = manager.Descriptors()->begin()->second;
    EXPECT_EQ(manager.Descriptors()->begin()->first, c.keptScheme);
    EXPECT_EQ(kept.ManagedScheme(), c.keptScheme);
    EXPECT_EQ(std::string(AsStringView(kept.DownloadCommand().Path())), program);
  } else {
    expected.push_back("Failed to process plugin_* file: " + fill(c.rejection));
    EXPECT_TRUE(manager.Descriptors()->empty());
  }
  EXPECT_EQ(log.Entries(), expected);
}

std::string const kNoneCheck = R"({"managed_scheme": "s3", "check_type": "none", "download_cmd": "@PROGRAM@", "download_cmd_pars": null})";

INSTANTIATE_TEST_SUITE_P(
    Files, DescriptorFileTest,
    ::testing::Values(
        DescriptorCase{"NoneWithoutCheckCommand", kNoneCheck, "s3", ""},
        DescriptorCase{"RelayCheck",
                       R"({"managed_scheme": "*", "check_type": "relay", "download_cmd": "@PROGRAM@", "download_cmd_pars": "-v"})",
                       "*", ""},
        DescriptorCase{"CommandCheckWithItsProgram",
                       R"({"managed_scheme": "s3", "check_type": "command", "check_cmd": "@CHECK@", "check_cmd_pars": null, "download_cmd": "@PROGRAM@", "download_cmd_pars": null})",
                       "s3", ""},
        DescriptorCase{"CapitalisedCheckType",
                       R"({"managed_scheme": "s3", "check_type": "Command", "download_cmd": "@PROGRAM@", "download_cmd_pars": null})",
                       "", "Invalid download check type: Command"},
        DescriptorCase{"CommandCheckWithoutCheckCommand",
                       R"({"managed_scheme": "s3", "check_type": "command", "check_cmd_pars": null, "download_cmd": "@PROGRAM@", "download_cmd_pars": null})",
                       "", "NoSuchJSONValue"},
        DescriptorCase{"CommandCheckWithAMissingProgram",
                       R"({"managed_scheme": "s3", "check_type": "command", "check_cmd": "@CHECK@.gone", "check_cmd_pars": null, "download_cmd": "@PROGRAM@", "download_cmd_pars": null})",
                       "", "Executable command not existing: @CHECK@.gone"},
        DescriptorCase{"MissingDownloadCommand",
                       R"({"managed_scheme": "s3", "check_type": "none", "download_cmd": "@PROGRAM@.gone", "download_cmd_pars": null})",
                       "", "Executable command not existing: @PROGRAM@.gone"},
        DescriptorCase{"DownloadCommandIsAFolder",
                       R"({"managed_scheme": "s3", "check_type": "none", "download_cmd": "/tmp", "download_cmd_pars": null})",
                       "", "Executable command not existing: /tmp"},
        DescriptorCase{"RelativeDownloadCommand",
                       R"({"managed_scheme": "s3", "check_type": "none", "download_cmd": "bin/fetch", "download_cmd_pars": null})",
                       "", "Executable command not existing: bin/fetch"},
        DescriptorCase{"NoDownloadCommandMember",
                       R"({"managed_scheme": "s3", "check_type": "none", "download_cmd_pars": null})", "",
                       "NoSuchJSONValue"},
        DescriptorCase{"NoParametersMember",
                       R"({"managed_scheme": "s3", "check_type": "none", "download_cmd": "@PROGRAM@"})", "",
                       "NoSuchJSONValue"},
        DescriptorCase{"NoSchemeMember",
                       R"({"check_type": "none", "download_cmd": "@PROGRAM@", "download_cmd_pars": null})", "",
                       "NoSuchJSONValue"},
        DescriptorCase{"SchemeOfTheWrongType",
                       R"({"managed_scheme": 3, "check_type": "none", "download_cmd": "@PROGRAM@", "download_cmd_pars": null})",
                       "", "JSONValueFieldTypeMismatch"},
        DescriptorCase{"BrokenJSON", R"({"managed_scheme": "s3", )", "", "InvalidJSON"},
        DescriptorCase{"EmptyFile", "", "", "NoJSONValue"},
        DescriptorCase{"ProgramWritableByOthers", kNoneCheck, "", "Insecure download plugin file: @PROGRAM@", 0707},
        DescriptorCase{"ProgramWritableByItsGroup", kNoneCheck, "", "Insecure download plugin file: @PROGRAM@", 0770},
        DescriptorCase{"DescriptorWritableByOthers", kNoneCheck, "", "Insecure download plugin file: @FILE@", 0700,
                       0602},
        DescriptorCase{"DescriptorWritableByItsGroup", kNoneCheck, "", "Insecure download plugin file: @FILE@", 0700,
                       0620},
        DescriptorCase{"TooLargeDescriptor", kNoneCheck + std::string(70000, ' '), "",
                       "Download plugin file is larger than 65536 bytes: @FILE@"}),
    [](auto const& info) { return std::string(info.param.name); });

class PluginFolderTest : public ::testing::Test {
 protected:
  void Initialize() { manager.Initialize(FileLocation(UTF8Ref(scratch.Plugins()))); }

  plugin_test::Scratch scratch;
  plugin_test::LogCapture log{scratch.Path("Logs")};
  ClientDownloadPluginManager manager;
};

TEST_F(PluginFolderTest, PassesOverFoldersAndOtherNamesSilently) {
  std::string const program = scratch.Script("fetch", "exit 0\n");
  std::filesystem::create_directory(scratch.Plugins() + "/plugin_x");
  scratch.Descriptor("other", DescriptorText("s3", program));
  scratch.Descriptor("Plugin_upper", DescriptorText("s3", program));
  Initialize();
  EXPECT_TRUE(manager.Descriptors()->empty());
  EXPECT_EQ(log.Entries(), std::vector<std::string>{"Processing Download plugins"});
}

TEST_F(PluginFolderTest, TheLaterFileOfOneSchemeWins) {
  std::string const first = scratch.Script("first", "exit 0\n");
  std::string const second = scratch.Script("second", "exit 0\n");
  std::string const other = scratch.Script("other", "exit 0\n");
  scratch.Descriptor("plugin_a", DescriptorText("s3", first, R"("--from a")"));
  scratch.Descriptor("plugin_b", DescriptorText("s3", second, R"("--from b")"));
  scratch.Descriptor("plugin_c", DescriptorText("S3", other));
  Initialize();
  ASSERT_EQ(manager.Descriptors()->size(), 2u);
  ClientDownloadPluginDescriptor const& s3 = manager.Descriptors()->at("s3");
  EXPECT_EQ(std::string(AsStringView(s3.DownloadCommand().Path())), second);
  EXPECT_EQ(s3.DownloadCommandParameters(), "--from b");
  EXPECT_EQ(std::string(AsStringView(manager.Descriptors()->at("S3").DownloadCommand().Path())), other);
  std::vector<std::string> const entries = log.Entries();
  EXPECT_EQ(std::count(entries.begin(), entries.end(), "Plugin file successfully processed"), 3);
}

TEST_F(PluginFolderTest, ABadFileDoesNotStopTheOthers) {
  std::string const program = scratch.Script("fetch", "exit 0\n");
  scratch.Descriptor("plugin_a", "not json");
  scratch.Descriptor("plugin_b", DescriptorText("s3", program));
  Initialize();
  EXPECT_EQ(manager.Descriptors()->count("s3"), 1u);
}

TEST_F(PluginFolderTest, ALinkedDescriptorIsRefused) {
  std::string const program = scratch.Script("fetch", "exit 0\n");
  std::string const real = scratch.Path("real descriptor");
  plugin_test::WriteAll(real, DescriptorText("s3", program));
  ASSERT_EQ(symlink(real.c_str(), (scratch.Plugins() + "/plugin_link").c_str()), 0);
  Initialize();
  EXPECT_TRUE(manager.Descriptors()->empty());
  EXPECT_EQ(log.Entries().back(),
            "Failed to process plugin_* file: Insecure download plugin file: " + scratch.Plugins() + "/plugin_link");
}

TEST_F(PluginFolderTest, InitializingAgainReplacesWhatWasRead) {
  std::string const program = scratch.Script("fetch", "exit 0\n");
  std::string const file = scratch.Descriptor("plugin_a", DescriptorText("s3", program));
  Initialize();
  ASSERT_EQ(manager.Descriptors()->size(), 1u);
  std::filesystem::remove(file);
  Initialize();
  EXPECT_TRUE(manager.Descriptors()->empty());
}

TEST_F(PluginFolderTest, AMissingFolderGivesNoPlugins) {
  manager.Initialize(FileLocation(UTF8Ref(scratch.Path("no such folder"))));
  EXPECT_TRUE(manager.Descriptors()->empty());
  EXPECT_EQ(log.Entries(), std::vector<std::string>{"Processing Download plugins"});
}

TEST(DescriptorCheckTypeTest, AcceptsTheThreeWordsExactly) {
  EXPECT_EQ(ClientDownloadPluginDescriptor::AsCheckType("none"), ClientDownloadPluginDescriptor::None);
  EXPECT_EQ(ClientDownloadPluginDescriptor::AsCheckType("relay"), ClientDownloadPluginDescriptor::Relay);
  EXPECT_EQ(ClientDownloadPluginDescriptor::AsCheckType("command"), ClientDownloadPluginDescriptor::Command);
  for (char const* other : {"None", "", "relay ", "cmd"}) {
    try {
      ClientDownloadPluginDescriptor::AsCheckType(other);
      ADD_FAILURE() << other;
    } catch (ClientDownloadPluginDescriptorException const& e) {
      EXPECT_EQ(std::string(e.what()), std::string("Invalid download check type: ") + other);
    }
  }
}

TEST(DescriptorTextTest, KeepsTheCheckCommandOnlyForTheCommandType) {
  std::string const text =
      R"({"managed_scheme": "s3", "check_type": "relay", "check_cmd": "/no/such/check", "check_cmd_pars": "x", "download_cmd": "/bin/sh", "download_cmd_pars": "-c"})";
  ClientDownloadPluginDescriptor const descriptor = ClientDownloadPluginDescriptor::FromText(UTF8Ref(text));
  EXPECT_EQ(descriptor.GetCheckType(), ClientDownloadPluginDescriptor::Relay);
  EXPECT_TRUE(descriptor.CheckCommand().empty());
  EXPECT_EQ(descriptor.CheckCommandParameters(), "");
  EXPECT_EQ(descriptor.DownloadCommandParameters(), "-c");
}

TEST(DescriptorTextTest, ReadsTheCheckCommandAndItsParameters) {
  std::string const text =
      R"({"managed_scheme": "s3", "check_type": "command", "check_cmd": "/bin/true", "check_cmd_pars": "--quiet", "download_cmd": "/bin/sh", "download_cmd_pars": null})";
  ClientDownloadPluginDescriptor const descriptor = ClientDownloadPluginDescriptor::FromText(UTF8Ref(text));
  EXPECT_EQ(descriptor.GetCheckType(), ClientDownloadPluginDescriptor::Command);
  EXPECT_EQ(std::string(AsStringView(descriptor.CheckCommand().Path())), SystemRoot::Resolve("/bin/true"));
  EXPECT_EQ(descriptor.CheckCommandParameters(), "--quiet");
  EXPECT_EQ(descriptor.DownloadCommandParameters(), "");
}

}  // namespace descriptor_test
