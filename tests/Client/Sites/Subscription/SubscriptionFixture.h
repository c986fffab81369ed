#pragma once
// A site store folder of its own with the client log and the debug log kept for the test, and
// signed masthead files written into it under the test program's built-in root.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Logging/Log.h"
#include "Client/Sites/MastheadLoading/Masthead.h"
#include "Client/Sites/Store/SitePorts.h"
#include "Client/Sites/Subscription/AddSite.h"
#include "tests/Client/Logging/FakeLogEnvironment.h"
#include "tests/Client/Sites/MastheadLoading/MastheadFiles.h"
#include "tests/Client/Sites/Store/SiteStoreFolder.h"

namespace subscription_test {

inline constexpr char kGather[] = "http://relay.example:52311/cgi-bin/zngather/actionsite";

class RecordingSaver : public SiteSaver {
 public:
  void Save(Site& site, std::uint64_t computerId) override {
    saved.push_back(site.Name());
    computerIds.push_back(computerId);
  }
  std::vector<std::string> saved;
  std::vector<std::uint64_t> computerIds;
};

class Subscription : public zln_test::SiteStoreFolder {
 protected:
  void SetUp() override {
    SiteStoreFolder::SetUp();
    std::filesystem::create_directories(m_root + "/Logs");
    m_log = std::make_unique<zln_test::FakeEnvironment>(m_root + "/Logs");
    Log::SetEnvironment(m_log.get());
    EMsg::Configure(10, 1 << 20, DebugLogFile());
    AddSite::SetServices({&m_saver, nullptr, 42});
  }
  void TearDown() override {
    AddSite::SetServices({});
    EMsg::Configure(0, 0, FileLocation());
    Log::SetEnvironment(nullptr);
    SiteStoreFolder::TearDown();
  }

  FileLocation DebugLogFile() const { return FileLocation(UTF8Ref(m_root + "/emsg.log")); }
  std::string DebugLog() const {
    std::ifstream in(m_root + "/emsg.log", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  bool ClientLogged(std::string const& text) const {
    for (std::string const& line : m_log->debug)
      if (line.find(text) != std::string::npos) return true;
    return false;
  }

  static masthead_test::Signer const& Action() {
    static masthead_test::Signer const signer = masthead_files::ActionSigner();
    return signer;
  }
  FileLocation WriteMasthead(std::vector<std::string> const& headers,
                             std::vector<masthead_test::Part> const& parts = {},
                             std::string const& name = "actionsite.avkm") const {
    std::string const path = m_root + "/" + name;
    masthead_files::WriteFile(path, masthead_files::SignedMasthead(headers, Action(), parts));
    return FileLocation(UTF8Ref(path));
  }
  // A loaded masthead of the headers.
  Masthead Loaded(std::vector<std::string> const& headers, std::vector<masthead_test::Part> const& parts = {}) {
    Masthead masthead;
    GuardReceiverBase guard;
    masthead.Load(WriteMasthead(headers, parts), guard);
    EXPECT_TRUE(masthead.IsAuthorized());
    return masthead;
  }

  masthead_files::InstalledServices m_services;
  RecordingSaver m_saver;
  std::unique_ptr<zln_test::FakeEnvironment> m_log;
};

}  // namespace subscription_test
