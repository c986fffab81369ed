#include "Client/Relays/ClientAuthentication/CertificateRegistry.h"

#include <openssl/x509.h>

#include <algorithm>
#include <mutex>

#include "Client/Actions/Scripts/GroupHeaders/ActionMastheadSignaturePolicy.h"
#include "Client/Relays/ClientAuthentication/MastheadSigners.h"
#include "Client/Sites/Certificates/SiteCertificates.h"
#include "Client/Sites/Masthead/MastheadHeaderSet.h"
#include "Client/Sites/Masthead/MastheadType.h"
#include "Client/Sites/Policies/EnterpriseMastheadSignaturePolicy.h"
#include "Crypto/Signatures/SignatureSet.h"
#include "Crypto/X509/X509Certificates.h"

namespace {

// Action-site mastheads.
constexpr MastheadTypeSet kActionSiteKinds = 6;

struct CertificateRegistryState {
  std::mutex mutex;
  std::vector<CertificateRegistry::Handle> providers;
};

CertificateRegistryState& State() {
  static CertificateRegistryState state;
  return state;
}

}  // namespace

FileDeploymentCertificateProvider::FileDeploymentCertificateProvider(FileLocation const& masthead) {
  bool present = false;
  try {
    present = masthead.IsFile();
  } catch (...) {
  }
  if (!present) throw CertificateProviderInitFailed("The action-site masthead file does not exist");
  SignatureSet signatures;
  try {
    ReadMastheadSigners(masthead, kActionSiteKinds, signatures);
  } catch (...) {
    throw CertificateProviderInitFailed("The action-site masthead could not be read or its signature was refused");
  }
  if (signatures.AuthorizedSignerCount() == 0) {
    throw CertificateProviderInitFailed("The action-site masthead has no signer");
  }
  x509_st* const owner = OwnerCertificate(signatures.AuthorizedSigner(0));
  if (!owner) throw CertificateProviderInitFailed("The action-site masthead's signer has no site owner certificate");
  m_certificate = DuplicateX509(owner);
}

AutoX509 FileDeploymentCertificateProvider::GetCertificate() const { return DuplicateX509(m_certificate.Get()); }

CertificateRegistry::Handle CertificateRegistry::Register(std::unique_ptr<CertificateProvider> provider) {
  if (!provider) return Handle();
  CertificateRegistryState& state = State();
  std::lock_guard const lock(state.mutex);
  Handle handle(std::move(provider));
  state.providers.push_back(handle);
  return handle;
}

bool CertificateRegistry::Unregister(Handle const& handle) {
  CertificateRegistryState& state = State();
  std::lock_guard const lock(state.mutex);
  auto const found = std::find(state.providers.begin(), state.providers.end(), handle);
  if (!handle || found == state.providers.end()) return false;
  state.providers.erase(found);
  return true;
}

CertificateRegistry::Handle CertificateRegistry::Get() {
  CertificateRegistryState& state = State();
  std::lock_guard const lock(state.mutex);
  return state.providers.empty() ? Handle() : state.providers.front();
}

std::vector<CertificateRegistry::Handle> CertificateRegistry::GetAll() {
  CertificateRegistryState& state = State();
  std::lock_guard const lock(state.mutex);
  return state.providers;
}

bool RepositorySiteMastheadSignaturePolicy::IsCertificateChainAuthorized(stack_st_X509* chain) const {
  if (!chain || sk_X509_num(chain) != 3) return false;
  return RootMatchesDeploymentCert(RootCertificate(chain)) && RegistrarIsAuthorized(RegistrarCertificate(chain)) &&
         SiteOwnerIsAuthorized(OwnerCertificate(chain));
}

bool RepositorySiteMastheadSignaturePolicy::RootMatchesDeploymentCert(x509_st* certificate) const {
  return m_deploymentCertificate && certificate && X509_cmp(certificate, m_deploymentCertificate) == 0;
}

bool RepositorySiteMastheadSignaturePolicy::RegistrarIsAuthorized(x509_st* certificate) const {
  return certificate &&
         FirstCommonName(certificate).StartsWith(ConstData(std::string_view(DeploymentRepositorySiteRegistrarName())));
}

bool RepositorySiteMastheadSignaturePolicy::SiteOwnerIsAuthorized(x509_st* certificate) const {
  // The same owner rule as an enterprise site's: site name, gather URL and organization as the
  // masthead's (none empty), serial number not 0.
  if (!m_headers) return false;
  return EnterpriseMastheadSignaturePolicy()(*m_headers).SiteOwnerIsAuthorized(certificate);
}

std::vector<AutoX509> ClientMastheadSignerServices::RegisteredCertificates() const {
  std::vector<AutoX509> certificates;
  for (CertificateRegistry::Handle const& provider : CertificateRegistry::GetAll()) {
    certificates.push_back(provider->GetCertificate());
  }
  return certificates;
}

bool ClientMastheadSignerServices::IsRepositorySiteChainAuthorized(x509_st* registered, MastheadHeaderSet const& headers,
                                                                   stack_st_X509* chain) const {
  return RepositorySiteMastheadSignaturePolicy(registered)(headers).IsCertificateChainAuthorized(chain);
}

bool ClientMastheadSignerServices::IsActionSiteChainAuthorized(MastheadHeaderSet const& headers,
                                                               stack_st_X509* chain) const {
  return ActionMastheadSignaturePolicy()(headers).IsCertificateChainAuthorized(chain);
}

ClientMastheadSignerServices const& ClientMastheadSignerServices::The() {
  static ClientMastheadSignerServices const services;
  return services;
}
