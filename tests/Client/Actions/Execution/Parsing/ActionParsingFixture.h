/*
 * Gives the parsing and signature tests one action site, published once per suite, and a fresh
 * agent folder for each test. SetUp prepares the base folder first, then writes the site's
 * masthead to the path the options manager names, and last installs the recording manager and the
 * key port. The installed services hold pointers to members of the fixture, so TearDown installs
 * an empty set before those members are destroyed. Tests drive the parsing code and then read the
 * recorder's vectors to see what the manager was told.
 */
#pragma once
// A storage folder with an advice list over the master action site, the action site's masthead
// as the stand-in relay signs it installed where the agent keeps it, the manager's parsing calls
// recorded and a client key made for each test program.

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Client/Actions/Execution/Parsing/ActionParsingPorts.h"
#include "Client/Evaluation/ContentStore/MessageLocation.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Crypto/OpenSSL/OpenSSLOwners.h"
#include "Crypto/Revocation/X509RevocationStore.h"
#include "tests/Client/Actions/Scripts/Messages/ActionMessageFiles.h"
#include "tests/Client/Evaluation/ContentStore/AdviceListFixtures.h"
#include "tests/Client/Sites/MastheadLoading/MastheadFiles.h"
#include "tests/support/Relay/RelayBuiltInRoot.h"
#include "tests/support/Relay/RelaySites.h"

namespace action_parsing {

class RecordingManager : public ActionParsingManager {
 public:
  ActionLogID ComputeActionIdentifier(std::uint32_t adviceIndex) override {
    identified.push_back(adviceIndex);
    // The identifier is derived from the index, so a test can follow one action through the later
    // calls: advice 5 becomes action 1005, and its log line starts with "1005: ".
    return {1000 + adviceIndex, 0};
  }
  void LogActionMessage(ActionLogID const& id, std::string_view text) override {
    logged.push_back(std::to_string(id.actionId) + ": " + std::string(text));
  }
  void RemoveFromPendingList(std::uint64_t actionId) override { removed.push_back(actionId); }
  void ResetTestConstraint(RelevantActionItem& item, std::uint64_t actionId, std::uint8_t code) override {
    resets.push_back({&item, actionId, code});
  }

  struct Reset {
    RelevantActionItem* item;
    std::uint64_t actionId;
    std::uint8_t code;
  };
  std::vector<std::uint32_t> identified;
  std::vector<std::string> logged;
  std::vector<std::uint64_t> removed;
  std::vector<Reset> resets;
};

class TestCredentials : public ClientCredentialsPort {
 public:
  evp_pkey_st* ClientKey() override { return key; }
  evp_pkey_st* key = nullptr;
};

// The program's client key, made once.
inline evp_pkey_st* ClientTestKey() {
  // Generated at the first call and owned by this static, so every caller gets the same pointer
  // and must not free it. A list encrypted by a test and the agent's decryption thereby meet in
  // one key pair.
  static AutoEVP_PKEY const key(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", std::size_t(2048)));
  return key.Get();
}

class ActionSiteFolder : public zln_test::AdviceListFolder {
 protected:
  // A derived fixture that declares its own SetUpTestSuite hides this one and has to call it, or
  // s_action stays null when SetUp reads the masthead.
  static void SetUpTestSuite() {
    test_relay::SiteSpec action;
    action.name = "actionsite";
    action.kind = test_relay::SiteKind::Action;
    action.versions = {{1, {{"a.fxf", "content"}}}};
    s_action = test_relay::PublishSite(action, test_relay::ProgramPKI(), test_relay::RelayAddress{52311, 52312}, 11);
  }
  static void TearDownTestSuite() { s_action.reset(); }

  void SetUp() override {
    AdviceListFolder::SetUp();
    MacintoshPlatform::OptionsManager::ResetForTesting();
    m_masthead = std::string(AsStringView(MacintoshPlatform::ActionMasthead().Path()));
    std::filesystem::create_directories(std::filesystem::path(m_masthead).parent_path());
    WriteBytes(m_masthead, s_action->masthead);
    m_credentials.key = ClientTestKey();
    ActionParsingServices::Install({&m_manager, &m_credentials});
  }
  void TearDown() override {
    ActionParsingServices::Install({});
    // The store is one object for the whole process; a revocation list left in it would still be
    // there for the next test.
    X509RevocationStore::The().Clear();
    AdviceListFolder::TearDown();
  }

  static void WriteBytes(std::string const& path, std::string const& bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }

  // The entry of the message with that id; fails the test without one.
  MessageLocation* Entry(std::uint64_t id) {
    // Takes the first entry with the id, and the pointer leads into m_list, so look the entry up
    // again after replacing the list.
    for (std::uint32_t i = 0; i < m_list->EntryCount(); ++i)
      if (m_list->Entry(i).Id() == id) return &m_list->Entry(i);
    ADD_FAILURE() << "no entry of id " << id;
    return nullptr;
  }

  static inline std::shared_ptr<test_relay::PublishedSite> s_action;
  masthead_files::InstalledServices m_signers;
  RecordingManager m_manager;
  TestCredentials m_credentials;
  std::string m_masthead;
};

}  // namespace action_parsing
