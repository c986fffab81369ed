// "-encrypt" with an action-site masthead whose signers include an owner under the deployment's
// encryption registrar, and the start-up enrollment given a value the verb wrote.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Client/Daemon/CommandLine/ClientEnrollment.h"
#include "Client/Daemon/CommandLine/CommandLineVerbs.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Settings/Options/OptionCache.h"
#include "Client/Settings/Preferences/AgentSettingStores.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Client/Sites/MastheadEncryption/MastheadDerivedKeysEncryptor.h"
#include "tests/Client/Daemon/CommandLine/VerbRun.h"
#include "tests/Client/Settings/Preferences/SettingStoreFolder.h"
#include "tests/Client/Sites/MastheadEncryption/KeyingSigner.h"
#include "tests/Client/Sites/MastheadLoading/MastheadFiles.h"

namespace encrypt_verb_test {
namespace {

using MacintoshPlatform::OptionsManager;

constexpr char kGather[] = "http://relay.example:52311/cgi-bin/zngather/actionsite";
constexpr char kRegistration[] = "https://relay.example:52311/cgi-bin/znenterprise/clientregister.exe";

using masthead_keying::EncryptingSignerServices;
using masthead_keying::Keying;

std::string ReadAll(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class EncryptVerb : public zln_test::SettingStoreFolder<> {
 protected:
  void SetUp() override {
    zln_test::SettingStoreFolder<>::SetUp();
    m_stores = std::make_unique<MacintoshPlatform::AgentSettingStores>();
    MacintoshPlatform::OptionCache::The().MarkForReload();
    OptionsManager::ResetForTesting();
    StoragePath::SetExecutableLocation(FileLocation(UTF8Ref(m_root + "/bin/ZLNAgent")));
    InstallMastheadSignerServices(&m_services);
    std::string const masthead(AsStringView(MacintoshPlatform::ActionMasthead().Path()));
    std::filesystem::create_directories(std::filesystem::path(masthead).parent_path());
    m_masthead = masthead_test::SignedByEach(
        masthead_test::RelatedEntity(
            masthead_files::Headers(kGather, {std::string("x-corvane-site-registration-url: ") + kRegistration}), {}),
        {&Keying()});
    masthead_files::WriteFile(masthead, m_masthead);
  }
  void TearDown() override {
    InstallMastheadSignerServices(nullptr);
    m_stores.reset();
    OptionsManager::ResetForTesting();
    zln_test::SettingStoreFolder<>::TearDown();
  }
  int Exit(std::vector<std::string> const& words) { return command_line_test::VerbExit(words, m_output); }
  std::string Decrypted(std::string const& text) const {
    return MastheadDerivedKeysEncryptor::The(std::string_view(m_masthead)).DecryptUString(text);
  }

  std::unique_ptr<MacintoshPlatform::AgentSettingStores> m_stores;
  EncryptingSignerServices m_services;
  std::string m_masthead;
  std::string m_output;
};

TEST_F(EncryptVerb, RunTwiceIntoOneFileLeavesOnlyTheSecondTextWithoutALineEnd) {
  std::string const out = m_root + "/out.txt";
  EXPECT_EQ(Exit({"ZLNAgent", "-encrypt", "", out}), 0);
  EXPECT_NE(m_output.find("Encrypted string in file " + out + "\n"), std::string::npos) << m_output;
  std::string const first = ReadAll(out);
  ASSERT_EQ(first.rfind("+ZLN+", 0), 0u) << first;
  EXPECT_EQ(Decrypted(first), "");

  EXPECT_EQ(Exit({"ZLNAgent", "-encrypt", "second secret", out}), 0);
  std::string const second = ReadAll(out);
  ASSERT_EQ(second.rfind("+ZLN+", 0), 0u);
  EXPECT_EQ(second.find('\n'), std::string::npos);
  EXPECT_EQ(Decrypted(second), "second secret");
  EXPECT_EQ(m_output.find("second secret"), std::string::npos);
  struct stat info {};
  ASSERT_EQ(::stat(out.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(EncryptVerb, WithoutAnOutputFileTheValueIsPrintedAndALinkIsNotFollowed) {
  EXPECT_EQ(Exit({"ZLNAgent", "-encrypt", "printed secret"}), 0);
  std::size_t const at = m_output.find("+ZLN+");
  ASSERT_NE(at, std::string::npos) << m_output;
  std::string const value = m_output.substr(at, m_output.find('\n', at) - at);
  EXPECT_EQ(Decrypted(value), "printed secret");

  std::string const target = m_root + "/target.txt";
  masthead_files::WriteFile(target, "keep");
  std::filesystem::create_symlink(target, m_root + "/link.txt");
  EXPECT_EQ(Exit({"ZLNAgent", "-encrypt", "x", m_root + "/link.txt"}), -1);
  EXPECT_NE(m_output.find("Error during encryption: "), std::string::npos) << m_output;
  EXPECT_EQ(ReadAll(target), "keep");
}

TEST_F(EncryptVerb, TheStartupEnrollmentOpensAValueTheVerbWrote) {
  std::string const out = m_root + "/value.txt";
  ASSERT_EQ(Exit({"ZLNAgent", "-encrypt", "enrol-pass", out}), 0);
  OptionsManager::SetPrimaryDownloadRelayUrl("http://primary:1/");
  std::vector<std::string> passwords;
  EnrollmentServices services;
  services.registerAt = [&](std::string const& password, std::string const&, std::string const&) {
    passwords.push_back(password);
    return true;
  };
  EXPECT_TRUE(UEMOtaEnrollment(OptionsManager::The(), ReadAll(out), services));
  EXPECT_EQ(passwords, std::vector<std::string>{"enrol-pass"});
}

}  // namespace
}  // namespace encrypt_verb_test
