#pragma once
// Whether a validated certificate chain (leaf first, root last) may sign one kind of site
// content. The masthead loader asks one such policy per masthead kind, in turn, before it gives
// up with its own error; the policies only answer, they never throw.

struct stack_st_X509;

class CertificateChainAuthorizationPolicy {
 public:
  CertificateChainAuthorizationPolicy() = default;
  CertificateChainAuthorizationPolicy(CertificateChainAuthorizationPolicy const&) = default;
  CertificateChainAuthorizationPolicy& operator=(CertificateChainAuthorizationPolicy const&) = default;
  virtual ~CertificateChainAuthorizationPolicy() = default;

  virtual bool IsCertificateChainAuthorized(stack_st_X509* chain) const = 0;
};
