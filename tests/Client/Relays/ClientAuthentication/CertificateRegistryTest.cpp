// The deployment certificate registry, its provider from the action-site masthead and the
// repository-site rule built on the deployment certificate.

#include <gtest/gtest.h>
#include <openssl/x509.h>

#include <atomic>
#include <optional>
#include <thread>

#include "Client/Evaluation/GuardReceivers/GuardReceiver.h"
#include "Client/Relays/ClientAuthentication/CertificateRegistry.h"
#include "Client/Relays/ClientAuthentication/ClientAuthentication.h"
#include "Client/Sites/Masthead/MastheadHeaderSet.h"
#include "Client/Sites/MastheadLoading/Masthead.h"
#include "Crypto/X509/X509Certificates.h"
#include "Crypto/X509/X509Stores.h"
#include "tests/Client/Relays/ClientAuthentication/AuthTestSupport.h"

namespace certificate_registry_test {

class FixedProvider : public CertificateProvider {
 public:
  explicit FixedProvider(x509_st* certificate) : m_certificate(certificate) {}
  AutoX509 GetCertificate() const override {
    if (m_certificate) X509_up_ref(m_certificate);
    return AutoX509(m_certificate);
  }

 private:
  x509_st* m_certificate;
};

class Registry : public ::testing::Test {
 protected:
  // The registry is the process's: every test leaves it empty.
  void TearDown() override {
    for (CertificateRegistry::Handle const& handle : CertificateRegistry::GetAll()) CertificateRegistry::Unregister(handle);
  }
};

TEST_F(Registry, KeepsProvidersInOrderAndRemovesOnlyTheOneAsked) {
  EXPECT_EQ(CertificateRegistry::Register(nullptr), nullptr);
  EXPECT_TRUE(CertificateRegistry::GetAll().empty());
  EXPECT_EQ(CertificateRegistry::Get(), nullptr);
  CertificateRegistry::Handle const a = CertificateRegistry::Register(std::make_unique<FixedProvider>(nullptr));
  CertificateRegistry::Handle const b = CertificateRegistry::Register(std::make_unique<FixedProvider>(nullptr));
  CertificateRegistry::Handle const c = CertificateRegistry::Register(std::make_unique<FixedProvider>(nullptr));
  EXPECT_EQ(CertificateRegistry::GetAll(), (std::vector<CertificateRegistry::Handle>{a, b, c}));
  EXPECT_EQ(CertificateRegistry::Get(), a);
  CertificateRegistry::Handle const stranger = std::make_shared<FixedProvider>(nullptr);
  EXPECT_FALSE(CertificateRegistry::Unregister(stranger));
  EXPECT_FALSE(CertificateRegistry::Unregister(CertificateRegistry::Handle()));
  EXPECT_TRUE(CertificateRegistry::Unregister(b));
  EXPECT_FALSE(CertificateRegistry::Unregister(b));
  EXPECT_EQ(CertificateRegistry::GetAll(), (std::vector<CertificateRegistry::Handle>{a, c}));
  EXPECT_TRUE(CertificateRegistry::Unregister(a));
  EXPECT_EQ(CertificateRegistry::Get(), c);
  // A removed provider lives on for the holders of its handle.
  EXPECT_TRUE(b->GetCertificate().IsEmpty());
}

TEST_F(Registry, StaysConsistentUnderEightThreads) {
  constexpr int kThreads = 8;
  constexpr int kEach = 200;
  std::atomic<bool> inconsistent{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      std::vector<CertificateRegistry::Handle> mine;
      for (int i = 0; i < kEach; ++i) {
        mine.push_back(CertificateRegistry::Register(std::make_unique<FixedProvider>(nullptr)));
        std::vector<CertificateRegistry::Handle> const all = CertificateRegistry::GetAll();
        if (std::find(all.begin(), all.end(), mine.back()) == all.end()) inconsistent = true;
        if (i % 2 == 1 && !CertificateRegistry::Unregister(mine[std::size_t(i - 1)])) inconsistent = true;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_FALSE(inconsistent);
  EXPECT_EQ(CertificateRegistry::GetAll().size(), std::size_t(kThreads * kEach / 2));
}

// Deployment chains under the action-site owner (the deployment certificate), or under another
// deployment certificate given.
struct Deployment {
  site_pki::Party registrar;
  masthead_test::Signer owner;
};

Deployment MakeDeployment(std::string const& registrarName, long ownerSerial,
                          site_pki::Subject const& ownerSubject = {"Repo Owner", {"Sitename:Repo Site",
                                                                                  "GatherURL:http://127.0.0.1/repo"},
                                                                   "Acme"},
                          site_pki::Party const* under = nullptr) {
  site_pki::Party deployment;
  masthead_test::Signer const& action = auth_test::Owner256();
  EVP_PKEY_up_ref(under != nullptr ? under->key.Get() : action.key.Get());
  X509_up_ref(under != nullptr ? under->Get() : action.certificate.Get());
  deployment.key = AutoEVP_PKEY(under != nullptr ? under->key.Get() : action.key.Get());
  deployment.certificate = AutoX509(under != nullptr ? under->Get() : action.certificate.Get());
  Deployment made;
  made.registrar = site_pki::Issue({registrarName, {}, ""}, &deployment, 61, true);
  AutoEVP_PKEY key(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", std::size_t(2048)));
  site_pki::Party owner =
      site_pki::Issue(ownerSubject, &made.registrar, ownerSerial, false, {{NID_key_usage, "digitalSignature"}}, std::move(key));
  made.owner.key = std::move(owner.key);
  made.owner.certificate = std::move(owner.certificate);
  X509_up_ref(made.registrar.Get());
  made.owner.registrar = AutoX509(made.registrar.Get());
  return made;
}

MastheadHeaderSet RepoHeaders(bool organization = true) {
  MastheadHeaderSet headers;
  headers.siteName = "Repo Site";
  headers.gatherURL = "http://127.0.0.1/repo";
  if (organization) headers.organization = "Acme";
  return headers;
}

TEST_F(Registry, TheRepositoryRuleWantsThreeCertificatesUnderTheDeploymentCertificate) {
  x509_st* const deployment = auth_test::Owner256().certificate.Get();
  Deployment const good = MakeDeployment("Deployment Repository Site Registrar: Test", 5);
  Deployment const wrongRegistrar = MakeDeployment("EnterpriseSite Registrar: Test", 5);
  Deployment const serialZero = MakeDeployment("Deployment Repository Site Registrar: Test", 0);
  Deployment const otherSite = MakeDeployment("Deployment Repository Site Registrar: Test", 6,
                                              {"Repo Owner", {"Sitename:Other", "GatherURL:http://127.0.0.1/repo"}, "Acme"});
  Deployment const otherURL = MakeDeployment("Deployment Repository Site Registrar: Test", 6,
                                             {"Repo Owner", {"Sitename:Repo Site", "GatherURL:http://127.0.0.1/x"}, "Acme"});
  Deployment const otherOrganization = MakeDeployment(
      "Deployment Repository Site Registrar: Test", 6,
      {"Repo Owner", {"Sitename:Repo Site", "GatherURL:http://127.0.0.1/repo"}, "Other"});
  struct Case {
    char const* what;
    AutoX509Stack chain;
    bool organization;
    x509_st* registered;
    bool authorized;
  };
  auto const chainOf = [&](Deployment const& d) {
    return zln_test::StackOf({d.owner.certificate.Get(), d.registrar.Get(), deployment});
  };
  Case const cases[] = {
      {"proper", chainOf(good), true, deployment, true},
      {"no policy certificate", chainOf(good), true, nullptr, false},
      {"another deployment certificate", chainOf(good), true, auth_test::Owner384().certificate.Get(), false},
      {"four certificates",
       zln_test::StackOf({good.owner.certificate.Get(), good.registrar.Get(), deployment, auth_test::Registrar256().Get()}),
       true, deployment, false},
      {"two certificates", zln_test::StackOf({good.owner.certificate.Get(), deployment}), true, deployment, false},
      {"four certificates, the last three a proper chain",
       zln_test::StackOf({auth_test::Registrar256().Get(), good.owner.certificate.Get(), good.registrar.Get(), deployment}),
       true, deployment, false},
      {"no organization header", chainOf(good), false, deployment, false},
      {"serial number 0", chainOf(serialZero), true, deployment, false},
      {"another registrar", chainOf(wrongRegistrar), true, deployment, false},
      {"another site name", chainOf(otherSite), true, deployment, false},
      {"another gather URL", chainOf(otherURL), true, deployment, false},
      {"another organization", chainOf(otherOrganization), true, deployment, false},
  };
  for (Case const& c : cases) {
    MastheadHeaderSet const headers = RepoHeaders(c.organization);
    EXPECT_EQ(RepositorySiteMastheadSignaturePolicy(c.registered)(headers).IsCertificateChainAuthorized(c.chain.Get()),
              c.authorized)
        << c.what;
    if (c.registered) {
      EXPECT_EQ(ClientMastheadSignerServices::The().IsRepositorySiteChainAuthorized(c.registered, headers, c.chain.Get()),
                c.authorized)
          << c.what;
    }
  }
  MastheadHeaderSet const headers = RepoHeaders();
  EXPECT_FALSE(RepositorySiteMastheadSignaturePolicy(deployment).IsCertificateChainAuthorized(chainOf(good).Get()));
  EXPECT_FALSE(RepositorySiteMastheadSignaturePolicy(deployment)(headers).IsCertificateChainAuthorized(nullptr));
}

// The repository site's masthead signed by the deployment's owner, written as "repo.efxm".
FileLocation RepositoryMasthead(zln_test::TemporaryFolder const& folder, Deployment const& repo) {
  std::vector<std::string> const headers{"x-corvane-site-name: Repo Site", "x-corvane-site-masthead-version: 2",
                                         "organization: Acme", "x-corvane-site-gather-url: http://127.0.0.1/repo"};
  return auth_test::WriteMasthead(folder, masthead_test::Sign(masthead_test::RelatedEntity(headers, {}), repo.owner),
                                  "repo.efxm");
}

TEST_F(Registry, ARepositoryMastheadLoadsOnlyOnceTheActionSitesProviderIsRegistered) {
  auth_test::InstalledServices const services;
  zln_test::TemporaryFolder const folder;
  FileLocation const action = auth_test::WriteMasthead(folder, auth_test::ActionMasthead({&auth_test::Owner256()}));
  Deployment const repo = MakeDeployment("Deployment Repository Site Registrar: Test", 8);
  FileLocation const repoFile = RepositoryMasthead(folder, repo);

  GuardReceiverBase guard;
  {
    Masthead masthead;
    EXPECT_ANY_THROW(masthead.Load(repoFile, guard));
    EXPECT_FALSE(masthead.IsAuthorized());
  }
  auto provider = std::make_unique<FileDeploymentCertificateProvider>(action);
  EXPECT_EQ(X509_cmp(provider->GetCertificate().Get(), auth_test::Owner256().certificate.Get()), 0);
  CertificateRegistry::Handle const handle = CertificateRegistry::Register(std::move(provider));
  {
    Masthead masthead;
    ASSERT_NO_THROW(masthead.Load(repoFile, guard));
    EXPECT_TRUE(masthead.IsAuthorized());
    EXPECT_EQ(masthead.Values().organization, "Acme");
  }
  EXPECT_TRUE(CertificateRegistry::Unregister(handle));
  {
    Masthead masthead;
    EXPECT_ANY_THROW(masthead.Load(repoFile, guard));
  }
}

// A masthead signer under the deployment certificate is trusted for the masthead, but the store a
// certificate update is verified with holds chains under a built-in root only: here the
// deployment certificate is one of its own, so that no chain through it reaches a built-in root.
TEST_F(Registry, TheUpdatesTrustLeavesOutChainsUnderTheDeploymentCertificate) {
  auth_test::InstalledServices const services;
  zln_test::TemporaryFolder const folder;
  site_pki::Party const deployment = site_pki::Issue({"Deployment Certificate", {}, "Acme"}, nullptr, 3, true);
  Deployment const repo = MakeDeployment("Deployment Repository Site Registrar: Test", 9,
                                         {"Repo Owner", {"Sitename:Repo Site", "GatherURL:http://127.0.0.1/repo"}, "Acme"},
                                         &deployment);
  FileLocation const repoFile = RepositoryMasthead(folder, repo);
  CertificateRegistry::Handle const handle =
      CertificateRegistry::Register(std::make_unique<FixedProvider>(deployment.Get()));
  zln_test::TemporaryFolder const storage;
  AutoX509_STORE const trusted =
      ClientAuthentication::MakeTrustedCertificates(repoFile, FileLocation(UTF8Ref(storage.Path())));
  ASSERT_TRUE(X509_STOREContains(trusted.Get(), repo.owner.certificate.Get()));
  AutoX509_STORE const store = ClientAuthentication::PrepareRootedTrustedCertsByNID(repoFile, SignatureNID(deployment.Get()));
  ASSERT_FALSE(store.IsEmpty());
  EXPECT_EQ(sk_X509_OBJECT_num(X509_STORE_get0_objects(store.Get())), 0);
  EXPECT_TRUE(CertificateRegistry::Unregister(handle));
}

TEST_F(Registry, TheProviderRefusesAMastheadItCannotTrust) {
  zln_test::TemporaryFolder const folder;
  FileLocation const missing(UTF8Ref(folder.PathOf("actionsite.avkm")));
  try {
    FileDeploymentCertificateProvider const provider(missing);
    ADD_FAILURE() << "made from a missing file";
  } catch (CertificateProviderInitFailed const& failure) {
    EXPECT_STREQ(failure.what(), "The action-site masthead file does not exist");
  }
  // Without the action-site rule installed the masthead's signer is not accepted.
  FileLocation const action = auth_test::WriteMasthead(folder, auth_test::ActionMasthead({&auth_test::Owner256()}));
  EXPECT_THROW(FileDeploymentCertificateProvider{action}, CertificateProviderInitFailed);
  FileLocation const junk = auth_test::WriteMasthead(folder, "not a masthead", "junk.avkm");
  auth_test::InstalledServices const services;
  EXPECT_THROW(FileDeploymentCertificateProvider{junk}, CertificateProviderInitFailed);
  EXPECT_NO_THROW(FileDeploymentCertificateProvider{action});
  EXPECT_TRUE(CertificateRegistry::GetAll().empty());
  // A masthead that carries no signature at all is refused as it is read.
  std::vector<std::string> const headers{"x-corvane-site-name: Action Site", "x-corvane-site-masthead-version: 2",
                                         "organization: Acme"};
  FileLocation const unsigned_ =
      auth_test::WriteMasthead(folder, masthead_test::RelatedEntity(headers, {}), "unsigned.avkm");
  try {
    FileDeploymentCertificateProvider const provider(unsigned_);
    ADD_FAILURE() << "made from an unsigned masthead";
  } catch (CertificateProviderInitFailed const& failure) {
    EXPECT_STREQ(failure.what(), "The action-site masthead could not be read or its signature was refused");
  }
}

TEST_F(Registry, TheSignerServicesAnswerWithTheRegistryAndTheActionSiteRule) {
  ClientMastheadSignerServices const& services = ClientMastheadSignerServices::The();
  EXPECT_TRUE(services.RegisteredCertificates().empty());
  CertificateRegistry::Register(std::make_unique<FixedProvider>(auth_test::Owner384().certificate.Get()));
  CertificateRegistry::Register(std::make_unique<FixedProvider>(nullptr));
  std::vector<AutoX509> const certificates = services.RegisteredCertificates();
  ASSERT_EQ(certificates.size(), 2u);
  EXPECT_EQ(certificates[0].Get(), auth_test::Owner384().certificate.Get());
  EXPECT_TRUE(certificates[1].IsEmpty());
  MastheadHeaderSet headers;
  headers.from = "http://127.0.0.1:52311/cgi-bin/zngather/actionsite";
  AutoX509Stack const chain = zln_test::StackOf(
      {auth_test::Owner256().certificate.Get(), auth_test::Registrar256().Get(), auth_test::Root256().Get()});
  EXPECT_TRUE(services.IsActionSiteChainAuthorized(headers, chain.Get()));
  headers.from = "http://relay.example/actionsite";
  EXPECT_FALSE(services.IsActionSiteChainAuthorized(headers, chain.Get()));
}

}  // namespace certificate_registry_test
