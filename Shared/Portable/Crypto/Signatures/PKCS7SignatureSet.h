#pragma once
// The detached PKCS#7 signatures of one signed message: every signer is verified against the
// digests of the signed content, the verified ones are authorised through a policy, and the
// outcome becomes one exception or none. Failures of single signers are collected, never
// thrown, while signers are verified and authorised: a message is accepted when one signer is
// both, and only ThrowAuthorizationError reports, with the most recent failure as its cause.

#include <cstddef>
#include <vector>

#include "Core/AutoPtr.h"
#include "Core/CaughtException.h"
#include "Crypto/OpenSSL/OpenSSLOwners.h"
#include "Crypto/Signatures/PKCS7SignaturePolicy.h"

class HashSet;
class OpenSSLHashReceiver;

class PKCS7SignatureSet {
 public:
  PKCS7SignatureSet();
  // Signatures, certificate lists and authorised chains are duplicated; a verified signer is
  // carried over when its supporting list was one the set merged. The last failure stays.
  PKCS7SignatureSet(PKCS7SignatureSet const& other);
  PKCS7SignatureSet& operator=(PKCS7SignatureSet const& other);
  ~PKCS7SignatureSet();

  // Empties authorised chains, verified signers, merged lists and signatures; the contextual
  // certificates and the last failure stay.
  void Clear();
  // Takes a detached signedData structure; anything else is dropped without a report.
  void Add(AutoPKCS7 signature);
  // Certificates besides those inside the signatures that may help find and chain signers.
  void AddContextualCertificates(stack_st_X509* certificates);
  void ClearContextualCertificates();
  // The certificates that may belong to the signature's signers (see the source).
  stack_st_X509* SupportingCertificates(pkcs7_st* signature);

  void VerifySigners(HashSet const& digests);
  void VerifySignersFromSignature(pkcs7_st* signature, HashSet const& digests);
  void VerifySigner(pkcs7_st* signature, pkcs7_signer_info_st* signerInfo, x509_st* certificate,
                    stack_st_X509* supportingCertificates, HashSet const& digests);
  static OpenSSLHashReceiver const* GetHasher(HashSet const& digests, pkcs7_signer_info_st* signerInfo);

  // First offers the revocation lists the signatures carry to the process-wide revocation store,
  // which keeps those whose signer chains to the policy's trusted certificates, so that a
  // revoked signer whose list travels with the message is refused.
  void AuthorizeSigners(PKCS7SignaturePolicy const& policy);
  // Returns when a signer is verified and a chain authorised. Otherwise throws
  // NoAuthorizedSignature with the last failure (taken out of the set) as its cause, or without
  // one when signers were verified, or NoVerifiedSignature.
  void ThrowAuthorizationError();

  std::size_t SignatureCount() const { return m_signatures.size(); }
  std::vector<X509Signer> const& VerifiedSigners() const { return m_verified; }
  std::size_t AuthorizedSignerCount() const { return m_authorized.size(); }
  // Leaf first, root last; borrowed.
  stack_st_X509* AuthorizedSigner(std::size_t index) const { return m_authorized.at(index).Get(); }
  CaughtException const* LastFailure() const { return m_lastFailure.get(); }

 private:
  void CopyInternals(PKCS7SignatureSet const& other);
  void OfferRevocations(PKCS7SignaturePolicy const& policy);
  void StoreFailure();

  std::vector<AutoPKCS7> m_signatures;
  AutoX509Stack m_contextual;
  std::vector<AutoX509Stack> m_merged;
  std::vector<X509Signer> m_verified;
  std::vector<AutoX509Stack> m_authorized;
  AutoPtr<CaughtException> m_lastFailure;
};
