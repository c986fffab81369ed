#include "Client/InspectorContexts/Transcode/ClientTranscode.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <vector>

#include "Client/InspectorContexts/Transcode/AgentTranscodeEnvironment.h"
#include "Client/InspectorContexts/Transcode/ClientTranscodeContext.h"
#include "Client/Settings/Sections/ZLNSubsectionSettings.h"
#include "Strings/LocalEncoding.h"
#include "tests/Client/Settings/Preferences/SettingStoreFolder.h"

namespace client_transcode_test {

class FakeEnvironment : public ClientTranscodeEnvironment {
 public:
  void EncodingNamesFromMasthead(std::string& report, std::string& vkf) const override {
    if (mastheadUnreadable) throw std::runtime_error("no masthead");
    report = mastheadReport;
    vkf = mastheadVkf;
  }
  std::optional<std::string> TextSetting(std::string const& name) const override {
    settingsRead.push_back(name);
    auto const found = texts.find(name);
    if (found == texts.end()) return std::nullopt;
    return found->second;
  }
  std::optional<bool> BooleanSetting(std::string const& name) const override {
    settingsRead.push_back(name);
    auto const found = flags.find(name);
    if (found == flags.end()) return std::nullopt;
    return found->second;
  }
  void DebugMessage(std::string_view text) const override { messages.emplace_back(text); }

  bool mastheadUnreadable = false;
  std::string mastheadReport;
  std::string mastheadVkf;
  std::map<std::string, std::string> texts;
  std::map<std::string, bool> flags;
  mutable std::vector<std::string> settingsRead;
  mutable std::vector<std::string> messages;
};

class RecordingLog : public TranscodeErrorLog {
 public:
  void Queue(std::string const& text) override { lines.push_back(text); }
  std::vector<std::string> lines;
};

class ClientTranscodeTest : public ::testing::Test {
 protected:
  void SetUp() override { ClientTranscode::Reset(); }
  void TearDown() override {
    ClientTranscode::Reset();
    InitializeEncoding("UTF-8", false);
  }

  static bool Contains(std::vector<std::string> const& list, std::string const& text) {
    return std::find(list.begin(), list.end(), text) != list.end();
  }

  FakeEnvironment m_environment;
};

constexpr char kUsingSettings[] = "Using encoding name(s) from settings.";

TEST_F(ClientTranscodeTest, AMastheadNamingBothEncodingsReadsNoEncodingSetting) {
  m_environment.mastheadReport = "ISO-8859-1";
  m_environment.mastheadVkf = "windows-1252";
  m_environment.texts["_ZLNClient_VkfEncoding_IANAName"] = "Shift_JIS";
  ClientTranscode::Configure(m_environment);
  EXPECT_FALSE(Contains(m_environment.messages, kUsingSettings));
  EXPECT_EQ(m_environment.settingsRead, std::vector<std::string>{"_ZLNClient_Transcoding_EnableSubstitution"});
  EXPECT_EQ(ClientTranscode::GetVkfSetName(), "windows-1252");
  EXPECT_EQ(GetVKFEncodingName(), "windows-1252");
}

TEST_F(ClientTranscodeTest, AMissingNameComesFromItsSettingThenTheDeploymentThenTheDefault) {
  struct Case {
    std::map<std::string, std::string> settings;
    char const* vkf;
  };
  Case const cases[] = {
      {{{"_ZLNClient_VkfEncoding_IANAName", "Shift_JIS"}, {"_ZLNClient_DeploymentEncoding_IANAName", "EUC-KR"}},
       "Shift_JIS"},
      {{{"_ZLNClient_DeploymentEncoding_IANAName", "EUC-KR"}, {"_ZLNClient_ReportEncoding_IANAName", "UTF-8"}},
       "EUC-KR"},
      {{}, "windows-1252"},
  };
  for (Case const& c : cases) {
    ClientTranscode::Reset();
    FakeEnvironment environment;
    environment.mastheadReport = "ISO-8859-1";
    environment.texts = c.settings;
    ClientTranscode::Configure(environment);
    EXPECT_TRUE(Contains(environment.messages, kUsingSettings));
    EXPECT_EQ(ClientTranscode::GetVkfSetName(), c.vkf);
    // The name the masthead gave is never replaced by a setting; the open set gives its
    // canonical name.
    EXPECT_EQ(ClientTranscode::GetReportSetName(), "ISO_8859-1:1987");
  }
}

TEST_F(ClientTranscodeTest, AnUnreadableMastheadTakesBothNamesFromTheSettings) {
  m_environment.mastheadUnreadable = true;
  m_environment.texts["_ZLNClient_ReportEncoding_IANAName"] = "UTF-8";
  ClientTranscode::Configure(m_environment);
  EXPECT_TRUE(Contains(m_environment.messages, "Error extracting encoding names from masthead."));
  EXPECT_EQ(ClientTranscode::GetReportSetName(), "UTF-8");
  EXPECT_EQ(ClientTranscode::GetVkfSetName(), "windows-1252");
  EXPECT_FALSE(ClientTranscode::RequiredForReportAndUTF8());
  EXPECT_TRUE(ClientTranscode::RequiredForVkfAndUTF8());
  EXPECT_EQ(ClientTranscode::GetInitResultString(), "SUCCESS");
}

TEST_F(ClientTranscodeTest, ConfigurationHappensOnce) {
  m_environment.mastheadReport = "ISO-8859-1";
  m_environment.mastheadVkf = "windows-1252";
  ClientTranscode::Configure(m_environment);
  FakeEnvironment other;
  other.mastheadReport = "UTF-8";
  other.mastheadVkf = "UTF-8";
  ClientTranscode::Configure(other);
  EXPECT_EQ(ClientTranscode::GetReportSetName(), "ISO_8859-1:1987");
}

TEST_F(ClientTranscodeTest, AnUnknownEncodingPassesAsciiAndFailsAndCountsOtherText) {
  m_environment.mastheadReport = "no-such-encoding";
  m_environment.mastheadVkf = "windows-1252";
  RecordingLog log;
  ClientTranscode::Configure(m_environment);
  ClientTranscode::SetErrorLog(&log);
  EXPECT_EQ(ClientTranscode::GetInitResultString(), "U_FILE_ACCESS_ERROR");
  EXPECT_FALSE(ClientTranscode::RequiredForReportAndUTF8());
  EXPECT_FALSE(ClientTranscode::RequiredForVkfAndUTF8());
  EXPECT_EQ(ClientTranscode::GetReportSetName(), "no-such-encoding");

  AutoUString<IANANamedTextEncoding> output;
  CharacterSetResult const ascii = ClientTranscode::UTF8ToReport(UTF8Ref("plain text"), output);
  EXPECT_TRUE(ascii.IsSuccess());
  EXPECT_EQ(std::string_view(reinterpret_cast<char const*>(output.begin()), output.SizeInBytes()), "plain text");
  EXPECT_EQ(output.Encoding().Name(), ConstData(std::string_view("no-such-encoding")));
  EXPECT_EQ(ClientTranscode::GetErrorCount(ClientTranscode::ReadErrorCount), 0u);

  CharacterSetResult const accented = ClientTranscode::UTF8ToReport(UTF8Ref("caf\xC3\xA9"), output);
  EXPECT_FALSE(accented.IsSuccess());
  EXPECT_EQ(accented.Context(), "ClientTranscode::UTF8ToReport");
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_NE(log.lines[0].find("ClientTranscode::UTF8ToReport"), std::string::npos) << log.lines[0];
  EXPECT_EQ(ClientTranscode::GetErrorCount(ClientTranscode::ReadAndResetErrorCount), 1u);
  EXPECT_EQ(ClientTranscode::GetErrorCount(ClientTranscode::ReadErrorCount), 0u);
}

TEST_F(ClientTranscodeTest, ConvertsBetweenUTF8AndTheOpenSets) {
  m_environment.mastheadReport = "ISO-8859-1";
  m_environment.mastheadVkf = "windows-1252";
  ClientTranscode::Configure(m_environment);
  ClientTranscodeContext const context;
  EXPECT_TRUE(context.RequiredForVkfAndUTF8());
  // The local set is UTF-8, so it needs no conversion.
  EXPECT_FALSE(context.RequiredForLocalAndUTF8());
  EXPECT_EQ(ClientTranscode::GetLocalSetName(), "UTF-8");

  AutoUString<IANANamedTextEncoding> vkf;
  ASSERT_TRUE(context.UTF8ToVkf(UTF8Ref("caf\xC3\xA9 \xE2\x82\xAC"), vkf).IsSuccess());
  EXPECT_EQ(std::string_view(reinterpret_cast<char const*>(vkf.begin()), vkf.SizeInBytes()), "caf\xE9 \x80");
  AutoUString<UTF8> back;
  ASSERT_TRUE(context.VkfToUTF8(vkf.Ref(), back).IsSuccess());
  EXPECT_EQ(std::string_view(reinterpret_cast<char const*>(back.begin()), back.SizeInBytes()),
            "caf\xC3\xA9 \xE2\x82\xAC");
  EXPECT_EQ(ClientTranscode::GetErrorCount(ClientTranscode::ReadErrorCount), 0u);
}

TEST_F(ClientTranscodeTest, WithoutSubstitutionACharacterTheSetLacksFailsTheConversion) {
  m_environment.mastheadReport = "ISO-8859-1";
  m_environment.mastheadVkf = "ISO-8859-1";
  m_environment.flags["_ZLNClient_Transcoding_EnableSubstitution"] = false;
  ClientTranscode::Configure(m_environment);
  AutoUString<IANANamedTextEncoding> output;
  EXPECT_FALSE(ClientTranscode::UTF8ToReport(UTF8Ref("\xE2\x82\xAC"), output).IsSuccess());
  EXPECT_EQ(ClientTranscode::GetErrorCount(ClientTranscode::ReadErrorCount), 1u);

  ClientTranscode::Reset();
  m_environment.flags.clear();
  ClientTranscode::Configure(m_environment);
  EXPECT_TRUE(ClientTranscode::UTF8ToReport(UTF8Ref("\xE2\x82\xAC"), output).IsSuccess());
  EXPECT_EQ(std::string_view(reinterpret_cast<char const*>(output.begin()), output.SizeInBytes()), "?");
}

TEST_F(ClientTranscodeTest, TheCharacterSetEntriesGiveTheNames) {
  m_environment.mastheadReport = "latin1";
  m_environment.mastheadVkf = "windows-1252";
  ClientTranscode::Configure(m_environment);
  std::string name;
  GetClientTranscodeReportSetName(name);
  EXPECT_EQ(name, "ISO_8859-1:1987");
  GetClientTranscodeVkfSetName(name);
  EXPECT_EQ(name, "windows-1252");
  GetClientTranscodeLocalSetName(name);
  EXPECT_EQ(name, "UTF-8");
}

TEST_F(ClientTranscodeTest, BeforeConfigurationNothingOpens) {
  EXPECT_EQ(ClientTranscode::GetReportSetName(), "");
  EXPECT_EQ(ClientTranscode::GetLocalSetName(), "utf-8");
  EXPECT_FALSE(ClientTranscode::RequiredForLocalAndUTF8());
  EXPECT_EQ(ClientTranscode::GetInitResultString(), "SUCCESS");
  AutoUString<UTF8> output;
  EXPECT_TRUE(ClientTranscode::LocalToUTF8(UStringRef<IANANamedTextEncoding>(), output).IsSuccess());
  // Uses before start-up configured the service do not keep it from opening the right sets.
  m_environment.mastheadReport = "ISO-8859-1";
  m_environment.mastheadVkf = "windows-1252";
  ClientTranscode::Configure(m_environment);
  EXPECT_EQ(ClientTranscode::GetReportSetName(), "ISO_8859-1:1987");
  EXPECT_TRUE(ClientTranscode::RequiredForVkfAndUTF8());
}

// A masthead's two encoding headers, whatever its signature.
TEST(GetEncodingNamesFromMasthead, ReadsBothHeadersWithoutCheckingTheSignature) {
  std::string const entity =
      "x-zln-report-charset: ISO-8859-1\r\nx-zln-vkf-charset: windows-1252\r\n"
      "Content-Type: multipart/related; type=\"Application/x-Corvane-Site-Masthead\"; boundary=\"rel\"\r\n\r\n"
      "--rel--\r\n";
  std::string const message =
      "MIME-Version: 1.0\r\nContent-Type: multipart/signed; protocol=\"application/x-pkcs7-signature\"; "
      "micalg=sha256; boundary=\"sig\"\r\n\r\n--sig\r\n" +
      entity + "\r\n--sig\r\nContent-Type: application/x-pkcs7-signature\r\n\r\nAAAA\r\n--sig--\r\n";
  std::filesystem::path const file = std::filesystem::temp_directory_path() / "zln-transcode-masthead.avkm";
  std::ofstream(file, std::ios::binary) << message;
  std::string report, vkf;
  GetEncodingNamesFromMasthead(FileLocation(UTF8Ref(file.string())), report, vkf);
  EXPECT_EQ(report, "ISO-8859-1");
  EXPECT_EQ(vkf, "windows-1252");
  std::ofstream(file, std::ios::binary) << "not a masthead";
  EXPECT_ANY_THROW(GetEncodingNamesFromMasthead(FileLocation(UTF8Ref(file.string())), report, vkf));
  std::filesystem::remove(file);
}

// The agent's settings as configuration reads them from the client section.
class AgentTranscodeEnvironmentTest : public zln_test::SettingStoreFolder<> {
 protected:
  void SetUp() override {
    zln_test::SettingStoreFolder<>::SetUp();
    m_store = Open();
    m_client = std::make_unique<MacintoshPlatform::ZLNSubsectionSettings>(*m_store, UTF8Ref("Client"));
  }
  void TearDown() override {
    m_client.reset();
    m_store.reset();
    zln_test::SettingStoreFolder<>::TearDown();
  }
  void Store(char const* name, char const* value) {
    m_store->Set(UTF8Ref("Client"), UTF8Ref(name), UTF8Ref(value), Instant(1'000'000));
  }

  std::unique_ptr<MacintoshPlatform::CFPreferenceSettingStore> m_store;
  std::unique_ptr<MacintoshPlatform::ZLNSubsectionSettings> m_client;
};

TEST_F(AgentTranscodeEnvironmentTest, ReadsTextsAndFlagsOfTheClientSection) {
  AgentTranscodeEnvironment const environment(FileLocation(UTF8Ref(m_root + "/none.avkm")), *m_client);
  EXPECT_EQ(environment.TextSetting("_ZLNClient_VkfEncoding_IANAName"), std::nullopt);
  EXPECT_EQ(environment.BooleanSetting("_ZLNClient_Transcoding_EnableSubstitution"), std::nullopt);
  Store("_ZLNClient_VkfEncoding_IANAName", "Shift_JIS");
  Store("_ZLNClient_Transcoding_EnableSubstitution", "0");
  Store("_ZLNClient_Other", "not a number");
  EXPECT_EQ(environment.TextSetting("_ZLNClient_VkfEncoding_IANAName"), "Shift_JIS");
  EXPECT_EQ(environment.BooleanSetting("_ZLNClient_Transcoding_EnableSubstitution"), false);
  EXPECT_EQ(environment.BooleanSetting("_ZLNClient_Other"), true);
  std::string report, vkf;
  EXPECT_ANY_THROW(environment.EncodingNamesFromMasthead(report, vkf));
}

}  // namespace client_transcode_test
