#pragma once
// What the certificate-exchange suites share: a settings folder, the action-site masthead of
// the stand-in relay's hierarchy, the relay's certificate routes signing with the client
// authority of auth_test, and a key-storage folder that does not exist yet.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string>

#include "Client/Relays/ClientAuthentication/ClientAuthentication.h"
#include "Network/HTTP/AuthenticationHandler.h"
#include "Network/URL/URL.h"
#include "tests/Client/Logging/FakeLogEnvironment.h"
#include "tests/Client/Relays/ClientAuthentication/AuthTestSupport.h"
#include "tests/Client/Relays/LocalServices/LocalServicesFolder.h"
#include "tests/support/Relay/CertificateRoutes.h"

namespace exchange_test {

// The client authority as the relay's routes take it.
test_relay::Identity const& Authority();
// A self-signed root the relay sends as custom root.
site_pki::Party const& CustomRoot();
// The routes, made on first use for the program.
test_relay::CertificateRoutes& Routes();

std::string ReadFile(std::string const& path);
bool IsFile(std::string const& path);
unsigned ModeOf(std::string const& path);

class ExchangeFixture : public zln_test::LocalServicesFolder<> {
 protected:
  void SetUp() override;
  void TearDown() override;

  FileLocation KeyStorage() const { return FileLocation(UTF8Ref(KeyStoragePath())); }
  std::string KeyStoragePath() const { return m_folder.PathOf("KeyStorage"); }
  std::string KeyFile(std::string const& name) const { return KeyStoragePath() + "/" + name; }
  URL RelayUrl() const { return URL(UTF8Ref(auth_test::Relay().HttpsBase())); }
  // The last request the relay took on the path.
  test_relay::RecordedRequest LastRequest(std::string const& path) const;

  bool KeyExchange(std::uint64_t& id, bool renew, std::string& error,
                   ClientAuthentication::Request kind = ClientAuthentication::Automatic);
  bool Update(std::uint64_t& id, std::string& error, ClientAuthentication::Request kind = ClientAuthentication::Automatic);

  // How many requests the relay took on the path.
  int CountRequests(std::string const& path) const;

  std::optional<auth_test::InstalledServices> m_services;
  zln_test::TemporaryFolder m_folder;
  FileLocation m_masthead;
  AuthenticationHandler m_auth;
};

// The same with the client log kept in memory and the agent's action site at the relay, over
// the agent's own storage locations.
class AgentFixture : public ExchangeFixture {
 protected:
  void SetUp() override;
  void TearDown() override;

  // The action-site masthead with the extra header lines, installed as the agent's.
  void InstallMasthead(std::vector<std::string> const& headers);
  bool HasLogged(std::string const& text) const;
  std::string Logged() const;
  // Verbose debug-log lines, and the agent's storage in the test folder with its temporary folder
  // and an empty relay-chain folder (the storage locations are fixed at their first use in the
  // program, so each test empties that folder).
  void UseRegistrationStorage();

 private:
  std::optional<zln_test::TemporaryFolder> m_logFolder;
  std::unique_ptr<zln_test::FakeEnvironment> m_log;
};

}  // namespace exchange_test
