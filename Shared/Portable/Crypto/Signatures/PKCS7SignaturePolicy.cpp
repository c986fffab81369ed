/*
 * Judges whether a verified signer of a message is acceptable and whether an identity holds a
 * role. A signer goes through an intent test, a chain built against the policy's own store, a
 * check of that chain against the shared revocation store and the subclass's verdict; a refusal at
 * a step is an exception. The role functions take their policy as an interface, try the identity
 * itself first, then the supporting certificates one by one, and count a candidate that fails as
 * not granting the role. Trusted certificates and store settings must be in place before signers
 * are authorised.
 */
#include "Crypto/Signatures/PKCS7SignaturePolicy.h"

#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "Crypto/Keys/Keys.h"
#include "Crypto/Revocation/X509RevocationStore.h"
#include "Crypto/X509/X509Certificates.h"
#include "Crypto/X509/X509RevocationLists.h"
#include "Crypto/X509/X509Stores.h"

PKCS7SignaturePolicy::PKCS7SignaturePolicy() : m_store(NewX509_STORE()) {}

PKCS7SignaturePolicy::PKCS7SignaturePolicy(PKCS7SignaturePolicy const& other)
    : SignatureAcceptancePolicy(other), m_store(DuplicateX509_STORE(other.m_store.Get())) {}

PKCS7SignaturePolicy& PKCS7SignaturePolicy::operator=(PKCS7SignaturePolicy const& other) {
  if (this != &other) m_store = DuplicateX509_STORE(other.m_store.Get());
  return *this;
}

PKCS7SignaturePolicy::~PKCS7SignaturePolicy() = default;

void PKCS7SignaturePolicy::IgnoreTimeErrors() {
  X509_STORE_set_verify_cb(m_store.Get(), IgnoreTimeErrorsWhenVerifying);
}

void PKCS7SignaturePolicy::AllowPartialChain() {
  X509_STORE_set_flags(m_store.Get(), X509_V_FLAG_PARTIAL_CHAIN);
}

void PKCS7SignaturePolicy::ClearTrustedCertificates() {
  AutoX509_STORE fresh = NewX509_STORE();
  // The callback is read from the old store before the assignment below replaces it. Without this,
  // a policy told to ignore time errors would report them again once its certificates are cleared.
  if (m_store.Get()) X509_STORE_set_verify_cb(fresh.Get(), X509_STORE_get_verify_cb(m_store.Get()));
  m_store = std::move(fresh);
}

void PKCS7SignaturePolicy::AddTrustedCertificate(x509_st* certificate) {
  if (!certificate || X509_STOREContains(m_store.Get(), certificate)) return;
  AddToX509_STORE(m_store.Get(), certificate);
}

AutoX509Stack PKCS7SignaturePolicy::AuthorizeSigner(X509Signer const& signer) const {
  CheckIntent(signer.signerInfo);
  AutoX509Stack chain = BuildCertificateChain(m_store.Get(), signer);
  // OpenSSL's verification does not know the system's revocation store.
  CheckRevocation(chain.Get(), X509RevocationStore::The());
  // The subclass is asked last, so the chain it judges has already been built and has passed the
  // revocation check.
  CheckAuthorization({signer.certificate, signer.supportingCertificates, signer.signerInfo, chain.Get()});
  return chain;
}

bool PKCS7SignaturePolicy::TrustsRevocationSigner(x509_st* signer, stack_st_X509* offered) const {
  try {
    // The signer of a revocation list need not be fit for S/MIME signing, hence any purpose. The
    // chain is dropped, as only success counts.
    BuildVerifiedChain(m_store.Get(), signer, offered, X509_PURPOSE_ANY);
    return true;
  } catch (DebuggableException const&) {
    // Only the DebuggableException family means no; another exception, such as std::bad_alloc,
    // goes on to the caller.
    return false;
  }
}

AutoX509Stack PKCS7SignaturePolicy::BuildCertificateChain(x509_store_st* store,
                                                          X509Signer const& signer) const {
  return BuildVerifiedChain(store, signer.certificate, signer.supportingCertificates,
                            X509_PURPOSE_SMIME_SIGN);
}

// Accepts any signer information. An override refuses by throwing, which ends the authorisation
// before a chain is built.
void PKCS7SignaturePolicy::CheckIntent(pkcs7_signer_info_st*) const {}

namespace {

// Lets the revocation store ask the role policy whether a revocation list's issuer had the right
// to revoke a role certificate. It borrows the policy, the role and the stacks, so it must not
// outlive the call that supplied them.
class RolePolicyForwarder : public IndirectRevocationPolicy {
 public:
  RolePolicyForwarder(RoleAuthorizationPolicy const& policy, ZLNRole const& role,
                      stack_st_X509* identityChain, stack_st_X509* supportingCertificates)
      : m_policy(policy),
        m_role(role),
        m_identityChain(identityChain),
        m_supporting(supportingCertificates) {}

  bool IndirectRevocationIsAuthorized(x509_st* certificate, X509_crl_st* crl) const override {
    AutoX509Stack const crlSupporting = GetSupportingCertificates(crl);
    if (crlSupporting.IsEmpty() || sk_X509_num(crlSupporting.Get()) == 0) return false;
    x509_st* const issuer = FindIssuingCertificate(crl, crlSupporting.Get());
    if (!issuer) return false;
    // The issuer must chain to the policy's trusted certificates. Failure to do so leaves as an
    // exception, not as false.
    AutoX509Stack const issuerChain =
        BuildVerifiedChain(m_policy.TrustedCertificates(), issuer, crlSupporting.Get(), X509_PURPOSE_ANY);
    CheckRevocation(issuerChain.Get(), X509RevocationStore::The());
    if (!m_policy.IdentityHasStanding(issuerChain.Get())) return false;
    return m_policy.RoleRevocationIsAuthorized(
        {m_role, m_identityChain, m_supporting, certificate, crl, issuerChain.Get(), crlSupporting.Get()});
  }

 private:
  RoleAuthorizationPolicy const& m_policy;
  ZLNRole const& m_role;
  stack_st_X509* m_identityChain;
  stack_st_X509* m_supporting;
};

// OpenSSL's flag of a critical extension it does not understand.
constexpr std::uint32_t kUnsupportedCriticalExtension = EXFLAG_CRITICAL;

}  // namespace

bool IsRoleAuthorized(ZLNRole const& role, RoleAuthorizationPolicy const& policy,
                      stack_st_X509* identityChain, stack_st_X509* supportingCertificates) {
  if (!policy.IdentityHasStanding(identityChain)) return false;
  try {
    if (policy.RoleDerivesFromIdentity(role, identityChain)) return true;
  } catch (...) {
    // Counts as not derived: a role certificate may still grant it.
  }
  // A null stack has a count of -1, so the loop does not run and the answer is false.
  for (int i = 0; i < sk_X509_num(supportingCertificates); ++i) {
    try {
      if (IsRoleAuthorizedByCertificate(role, policy, identityChain, supportingCertificates,
                                        sk_X509_value(supportingCertificates, i))) {
        return true;
      }
    } catch (...) {
      // One unusable candidate must not hide a later good one.
    }
  }
  return false;
}

bool IsRoleAuthorizedByCertificate(ZLNRole const& role, RoleAuthorizationPolicy const& policy,
                                   stack_st_X509* identityChain, stack_st_X509* supportingCertificates,
                                   x509_st* roleCertificate) {
  if (sk_X509_num(identityChain) < 1 || !roleCertificate) return false;
  // The role certificate must name the same subject as the identity's leaf at index 0; otherwise a
  // role granted to one party could be claimed by another that merely sends the certificate along.
  if (X509_subject_name_cmp(roleCertificate, sk_X509_value(identityChain, 0)) != 0) return false;
  if (!GrantsRole(roleCertificate, role)) return false;
  CacheExtensions(roleCertificate);
  // X.509 demands that a certificate with a critical extension the reader does not understand be
  // refused, since that extension may limit the grant.
  if (X509_get_extension_flags(roleCertificate) & kUnsupportedCriticalExtension) return false;
  AutoX509Stack const grantorChain =
      BuildAuthorizationGrantorChain(roleCertificate, supportingCertificates, policy.TrustedCertificates());
  if (grantorChain.IsEmpty()) return false;
  // The grantor must pass the same standing test as the identity; a chain to a trusted certificate
  // alone is not enough to hand out roles.
  if (!policy.IdentityHasStanding(grantorChain.Get())) return false;
  if (IsRoleGrantingCertificateIndirectlyRevoked(role, policy, identityChain, roleCertificate,
                                                 supportingCertificates)) {
    return false;
  }
  return policy.RoleGrantIsAuthorized(
      {role, identityChain, roleCertificate, grantorChain.Get(), supportingCertificates});
}

bool IsAuthorizationGrantor(x509_st* roleCertificate, x509_st* candidate) {
  if (!roleCertificate || !candidate) return false;
  int const issued = X509_check_issued(candidate, roleCertificate);
  // A missing certificate signing usage is tolerated, so a grantor need not be a certification
  // authority. Other mismatches, such as a different issuer name, are refused.
  if (issued != X509_V_OK && issued != X509_V_ERR_KEYUSAGE_NO_CERTSIGN) return false;
  // X509_check_issued compares names and identifiers but not the signature, so the key has to
  // prove the issue here.
  AutoEVP_PKEY const key = GetPublicKey(candidate);
  return IsSignedBy(roleCertificate, key.Get());
}

x509_st* FindAuthorizationGrantor(x509_st* roleCertificate, stack_st_X509* supportingCertificates) {
  for (int i = 0; i < sk_X509_num(supportingCertificates); ++i) {
    x509_st* const candidate = sk_X509_value(supportingCertificates, i);
    try {
      // The first match decides. If its chain fails later, the remaining certificates are not
      // tried as grantors for this role certificate.
      if (IsAuthorizationGrantor(roleCertificate, candidate)) return candidate;
    } catch (...) {
      // A candidate that cannot be tested is no grantor.
    }
  }
  return nullptr;
}

AutoX509Stack BuildAuthorizationGrantorChain(x509_st* roleCertificate, stack_st_X509* supportingCertificates,
                                             x509_store_st* store) {
  x509_st* const grantor = FindAuthorizationGrantor(roleCertificate, supportingCertificates);
  if (!grantor || X509RevocationStore::The().IsRevoked(roleCertificate, grantor)) return AutoX509Stack();
  AutoX509Stack chain = BuildVerifiedChain(store, grantor, supportingCertificates, X509_PURPOSE_ANY);
  // The chain starts at the grantor and does not contain the role certificate, which is why that
  // one was tested separately above.
  CheckRevocation(chain.Get(), X509RevocationStore::The());
  return chain;
}

bool IsRoleGrantingCertificateIndirectlyRevoked(ZLNRole const& role, RoleAuthorizationPolicy const& policy,
                                                stack_st_X509* identityChain, x509_st* roleCertificate,
                                                stack_st_X509* supportingCertificates) {
  RolePolicyForwarder const forwarder(policy, role, identityChain, supportingCertificates);
  return X509RevocationStore::The().IsIndirectlyRevoked(roleCertificate, forwarder);
}
