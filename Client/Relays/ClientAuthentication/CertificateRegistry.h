#pragma once
// The deployment's certificate registry: providers of the deployment certificate (the owner of
// the deployment's action site), under which repository-site mastheads may be signed, and the
// rule that decides whether such a masthead's signer chain is authorised. Start-up registers the
// provider that reads the action-site masthead and installs ClientMastheadSignerServices, through
// which the masthead signature policy asks both.

#include <memory>
#include <vector>

#include "Client/Sites/MastheadLoading/MastheadSignerServices.h"
#include "Client/Sites/Policies/CertificateChainAuthorizationPolicy.h"
#include "Core/ExceptionPL.h"
#include "Crypto/OpenSSL/OpenSSLOwners.h"
#include "Files/FileLocation.h"

class MastheadHeaderSet;

// A provider could not be made; the text says why.
class CertificateProviderInitFailed : public ExceptionPL {
 public:
  using ExceptionPL::ExceptionPL;
};

class CertificateProvider {
 public:
  CertificateProvider() = default;
  CertificateProvider(CertificateProvider const&) = delete;
  CertificateProvider& operator=(CertificateProvider const&) = delete;
  virtual ~CertificateProvider() = default;
  // An owned certificate, or an empty owner.
  virtual AutoX509 GetCertificate() const = 0;
};

// The site owner of the first signer of the action-site masthead, read with its signatures
// checked when the provider is made. Throws CertificateProviderInitFailed.
class FileDeploymentCertificateProvider : public CertificateProvider {
 public:
  explicit FileDeploymentCertificateProvider(FileLocation const& masthead);
  AutoX509 GetCertificate() const override;

 private:
  AutoX509 m_certificate;
};

// Process-wide and guarded by one mutex; providers are shared, so one removed stays alive for
// holders of its handle.
class CertificateRegistry {
 public:
  using Handle = std::shared_ptr<CertificateProvider>;
  // An empty pointer registers nothing and gives an empty handle.
  static Handle Register(std::unique_ptr<CertificateProvider> provider);
  static bool Unregister(Handle const& handle);
  static Handle Get();
  static std::vector<Handle> GetAll();
};

// A repository-site masthead's chain (site owner, registrar, root): exactly three certificates,
// the root the deployment certificate, the registrar a "Deployment Repository Site Registrar:",
// and an owner that names the masthead's site, gather URL and organization with a serial
// number other than 0.
class RepositorySiteMastheadSignaturePolicy : public CertificateChainAuthorizationPolicy {
 public:
  // Borrowed; the caller keeps it alive while the policy is used.
  explicit RepositorySiteMastheadSignaturePolicy(x509_st* deploymentCertificate)
      : m_deploymentCertificate(deploymentCertificate) {}
  // Binds the masthead being read (borrowed).
  RepositorySiteMastheadSignaturePolicy& operator()(MastheadHeaderSet const& headers) {
    m_headers = &headers;
    return *this;
  }
  bool IsCertificateChainAuthorized(stack_st_X509* chain) const override;

  bool RootMatchesDeploymentCert(x509_st* certificate) const;
  bool RegistrarIsAuthorized(x509_st* certificate) const;
  bool SiteOwnerIsAuthorized(x509_st* certificate) const;

 private:
  x509_st* m_deploymentCertificate;
  MastheadHeaderSet const* m_headers = nullptr;
};

// The masthead signature policy's questions, answered by the registry, the repository-site rule
// and the action site's own rule.
class ClientMastheadSignerServices : public MastheadSignerServices {
 public:
  std::vector<AutoX509> RegisteredCertificates() const override;
  bool IsRepositorySiteChainAuthorized(x509_st* registered, MastheadHeaderSet const& headers,
                                       stack_st_X509* chain) const override;
  bool IsActionSiteChainAuthorized(MastheadHeaderSet const& headers, stack_st_X509* chain) const override;

  static ClientMastheadSignerServices const& The();
};
