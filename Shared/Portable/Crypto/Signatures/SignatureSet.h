#pragma once
// The signatures of one signed message as its readers hold them: the PKCS#7 signature set
// inside, to which verification, authorisation and the verdict are passed on.

#include <cstddef>

#include "Crypto/Signatures/PKCS7SignatureSet.h"

class HashSet;
class SignatureAcceptancePolicy;

class SignatureSet {
 public:
  SignatureSet() = default;

  void VerifySigners(HashSet const& digests) { m_set.VerifySigners(digests); }
  // Only a PKCS#7 signature policy can authorise these signers; with any other, none is.
  void AuthorizeSigners(SignatureAcceptancePolicy const& policy);
  void ThrowAuthorizationError() { m_set.ThrowAuthorizationError(); }

  std::size_t SignatureCount() const { return m_set.SignatureCount(); }
  std::size_t AuthorizedSignerCount() const { return m_set.AuthorizedSignerCount(); }
  // The authorised chain, leaf first, root last; borrowed.
  stack_st_X509* AuthorizedSigner(std::size_t index) const { return m_set.AuthorizedSigner(index); }

  PKCS7SignatureSet& PKCS7() { return m_set; }
  PKCS7SignatureSet const& PKCS7() const { return m_set; }

 private:
  PKCS7SignatureSet m_set;
};
