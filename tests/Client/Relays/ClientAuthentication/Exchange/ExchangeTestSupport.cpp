#include "tests/Client/Relays/ClientAuthentication/Exchange/ExchangeTestSupport.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Logging/Log.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Settings/Storage/StoragePath.h"

namespace exchange_test {

test_relay::Identity const& Authority() {
  static test_relay::Identity const identity = [] {
    // An RSA authority under the relay's root, so that what it signs carries a digest the
    // masthead's roots are picked by.
    site_pki::Party party = site_pki::Issue({"Client Certificate Authority", {}, ""}, &auth_test::Root256(), 23, true,
                                            {}, AutoEVP_PKEY(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", std::size_t(2048))));
    test_relay::Identity made;
    made.key = std::move(party.key);
    made.certificate = std::move(party.certificate);
    return made;
  }();
  return identity;
}

site_pki::Party const& CustomRoot() {
  static site_pki::Party const root = site_pki::Issue({"Custom Client Root", {}, ""}, nullptr, 31, true);
  return root;
}

test_relay::CertificateRoutes& Routes() {
  static test_relay::CertificateRoutes routes(auth_test::Relay(), Authority(), CustomRoot().Get());
  return routes;
}

std::string ReadFile(std::string const& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool IsFile(std::string const& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

unsigned ModeOf(std::string const& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? unsigned(info.st_mode & 07777) : 0xFFFFu;
}

void ExchangeFixture::SetUp() {
  zln_test::LocalServicesFolder<>::SetUp();
  m_services.emplace();
  m_masthead = auth_test::WriteMasthead(m_folder, auth_test::ActionMasthead({&auth_test::Owner256()}));
  Routes().ClearFaults();
  Routes().Configure([](test_relay::CertificateRouteSettings& settings) { settings = {}; });
  auth_test::Relay().ClearRequests();
}

void ExchangeFixture::TearDown() {
  ClientAuthentication::ResetClientAuthentication(KeyStorage());
  m_services.reset();
  zln_test::LocalServicesFolder<>::TearDown();
}

test_relay::RecordedRequest ExchangeFixture::LastRequest(std::string const& path) const {
  test_relay::RecordedRequest found;
  for (test_relay::RecordedRequest const& request : auth_test::Relay().Requests()) {
    if (request.target.substr(0, request.target.find('?')) == path) found = request;
  }
  return found;
}

bool ExchangeFixture::KeyExchange(std::uint64_t& id, bool renew, std::string& error,
                                  ClientAuthentication::Request kind) {
  return ClientAuthentication::GetAuthenticationCertificate(id, m_masthead, KeyStorage(), m_auth, kind, renew, false,
                                                            RelayUrl(), error);
}

bool ExchangeFixture::Update(std::uint64_t& id, std::string& error, ClientAuthentication::Request kind) {
  return ClientAuthentication::UpdateAuthenticationCertificate(id, m_masthead, KeyStorage(), m_auth, kind, false,
                                                               RelayUrl(), error, true);
}

int ExchangeFixture::CountRequests(std::string const& path) const {
  int count = 0;
  for (test_relay::RecordedRequest const& request : auth_test::Relay().Requests()) {
    if (request.target.substr(0, request.target.find('?')) == path) ++count;
  }
  return count;
}

void AgentFixture::SetUp() {
  ExchangeFixture::SetUp();
  m_logFolder.emplace();
  m_log = std::make_unique<zln_test::FakeEnvironment>(m_logFolder->Path());
  Log::SetEnvironment(m_log.get());
  using MacintoshPlatform::OptionsManager;
  OptionsManager::SetActionSiteInfo(URL(UTF8Ref(auth_test::Relay().HttpsBase() + "/cgi-bin/gather")));
  InstallMasthead({});
}

void AgentFixture::TearDown() {
  ClientAuthentication::ResetClientAuthentication(MacintoshPlatform::OptionsManager::KeyStorageLocation());
  Log::SetEnvironment(nullptr);
  ExchangeFixture::TearDown();
}

void AgentFixture::InstallMasthead(std::vector<std::string> const& headers) {
  std::string const file = m_folder.Write("agent.avkm", auth_test::ActionMasthead({&auth_test::Owner256()}, headers));
  ASSERT_TRUE(MacintoshPlatform::OptionsManager::SetActionMasthead(FileLocation(UTF8Ref(file))));
}

void AgentFixture::UseRegistrationStorage() {
  EMsg::Configure(1000, 1 << 20, FileLocation(UTF8Ref(LogFile())));
  std::string const storage = m_folder.PathOf("storage");
  std::filesystem::create_directories(storage);
  StoragePath::SetStorageLocation(FileLocation(UTF8Ref(storage)));
  std::filesystem::create_directories(std::string(AsStringView(StoragePath::GetTemporaryLocation().Path())));
  std::string const chains(AsStringView(StoragePath::GetRelayChainLocation().Path()));
  std::filesystem::remove_all(chains);
  std::filesystem::create_directories(chains);
}

bool AgentFixture::HasLogged(std::string const& text) const { return Logged().find(text) != std::string::npos; }

std::string AgentFixture::Logged() const {
  std::string all;
  for (std::string const& line : m_log->debug) all += line + "\n";
  return all;
}

}  // namespace exchange_test
