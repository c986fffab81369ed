#pragma once
// A site store folder with the client log kept in memory, the stand-in relay's root as this
// program's built-in root (GatherTestRoot.cpp), and sites made from what the relay publishes.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Logging/Log.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Client/Sites/Gather/Gather.h"
#include "Client/Sites/Store/Site.h"
#include "Network/HTTP/AuthenticationHandler.h"
#include "tests/Client/Logging/FakeLogEnvironment.h"
#include "tests/Client/Sites/MastheadLoading/MastheadFiles.h"
#include "tests/Client/Sites/Store/SiteStoreFolder.h"
#include "tests/support/Relay/RelayPKI.h"
#include "tests/support/Relay/RelaySites.h"
#include "tests/support/Relay/TestRelay.h"

namespace gather_test {

// The stand-in relay of the program, started on first use: its root is the built-in root.
test_relay::TestRelay& Relay();
test_relay::RelayPKI const& PKI();

inline std::string ReadAll(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
inline void WriteAll(std::string const& path, std::string const& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}
inline std::string PathOf(FileLocation const& location) { return std::string(AsStringView(location.Path())); }

class GatherFixture : public zln_test::SiteStoreFolder {
 protected:
  void SetUp() override {
    SiteStoreFolder::SetUp();
    std::filesystem::create_directories(m_root + "/Logs");
    m_log = std::make_unique<zln_test::FakeEnvironment>(m_root + "/Logs");
    Log::SetEnvironment(m_log.get());
    EMsg::Configure(10, 1 << 20, FileLocation(UTF8Ref(m_root + "/emsg.log")));
  }
  void TearDown() override {
    Gather::SetServices({});
    EMsg::Configure(0, 0, FileLocation());
    Log::SetEnvironment(nullptr);
    SiteStoreFolder::TearDown();
  }

  std::string DebugLog() const { return ReadAll(m_root + "/emsg.log"); }
  // Client-log entries holding the text.
  int ClientLogged(std::string const& text) const {
    int count = 0;
    for (std::string const& line : m_log->debug)
      if (line.find(text) != std::string::npos) ++count;
    return count;
  }
  std::vector<std::string> const& ClientLog() const { return m_log->debug; }

  static Site* MakeSite(std::string const& name, std::string const& url, SiteType const& type = SiteType()) {
    Site* const site = Site::CreateSite(type, URL(UTF8Ref(url)), name, "");
    EXPECT_NE(site, nullptr) << name;
    return site;
  }
  // The site's masthead written into the test folder.
  FileLocation WriteMasthead(test_relay::PublishedSite const& published) const {
    std::string const path = m_root + "/" + published.pathName + ".masthead";
    WriteAll(path, published.masthead);
    return FileLocation(UTF8Ref(path));
  }
  // A site the relay publishes at two versions: a.txt and b.txt, then a.txt changed and c.bin.
  static test_relay::PublishedSite const& PublishTwoVersions(std::string const& name) {
    test_relay::SiteSpec spec;
    spec.name = name;
    spec.versions = {{1, {{"a.txt", "alpha\r\n"}, {"b.txt", "beta"}}},
                     {2, {{"a.txt", "alpha, again\r\n"}, {"c.bin", std::string("\0\1\2", 3)}}}};
    return Relay().AddSite(spec);
  }
  // One gather of the site from the URL, as from a peer (at 127.0.0.1) when asked.
  static TransportStatus SyncFrom(Site& site, test_relay::PublishedSite const& published, std::string const& gatherURL,
                                  bool fromPeer, AuthenticationHandler& auth) {
    Gather gather(site);
    std::optional<KintraAddress> peer;
    if (fromPeer) peer = KintraAddress{7, "127.0.0.1"};
    return gather.SyncSite(nullptr, "Zelnor ZLNClient", nullptr, FileLocation(UTF8Ref(published.mastheadFile)),
                           gatherURL, false, auth, fromPeer, peer);
  }
  static void WriteFileList(Site const& site, std::string const& list) {
    WriteAll(PathOf(StoragePath::SiteFileList(site.DataFolder())), list);
  }

  masthead_files::InstalledServices m_services;
  std::unique_ptr<zln_test::FakeEnvironment> m_log;
};

}  // namespace gather_test
