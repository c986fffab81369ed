#pragma once
// Encryption certificates: the self-signed certificate whose public key the agent encrypts what
// it uploads with, so that only the holder of the site's encryption key reads it. A site's
// owner may withdraw one by an indirect revocation; only the owner's own certificate (issued by
// the registrar under the root) may do so, not any certificate below it.

#include <cstdint>

#include "Crypto/Envelope/EncryptionCredentials.h"
#include "Crypto/OpenSSL/OpenSSLOwners.h"
#include "Crypto/Revocation/IndirectRevocation.h"

class SignatureSet;
class X509RevocationStore;

// How long a new encryption certificate is valid: 3,650 days.
inline constexpr long kEncryptionCertificateValiditySeconds = 315'360'000;

// A version 1 certificate without extensions for the key, named after the model's first
// organization and common name (an entry missing in the model fails the creation with
// AddX509_NAME_Entry_Failed), valid from now, signed with the key under the digest of the
// model's signature. Throws OpenSSLNotInitialized, NoAuthorizedSignature when that digest is
// not an allowed signature algorithm, and the failures of the steps.
AutoX509 CreateEncryptionCertificate(evp_pkey_st* key, x509_st* model, std::uint32_t serial);
// A new RSA key of the size and its certificate as above.
EncryptionCredentials CreateEncryptionCredentials(unsigned bits, x509_st* model, std::uint32_t serial);

// Which indirect revocations of an encryption certificate count: those whose carrying list was
// signed by the owner certificate of one of the masthead's signers, chaining through the
// masthead's registrar to its root, and not itself revoked.
class EncryptionCertificateRevocationPolicy : public IndirectRevocationPolicy {
 public:
  // The signers' chains (leaf first, root last) of the verified masthead; chains too short to
  // hold an owner add nothing. The store checks the revoker's chain for direct revocation.
  EncryptionCertificateRevocationPolicy(SignatureSet const& signatures, X509RevocationStore const& store);
  ~EncryptionCertificateRevocationPolicy() override;

  // Any failure on the way is a refusal.
  bool IndirectRevocationIsAuthorized(x509_st* certificate, X509_crl_st* crl) const override;

  stack_st_X509* Owners() const { return m_owners.Get(); }

 private:
  bool Authorizes(X509_crl_st* crl) const;

  AutoX509_STORE m_trusted;
  AutoX509Stack m_owners;
  X509RevocationStore const& m_store;
};

// Throws CertificateIndirectlyRevoked when an owner of the masthead whose signatures the set
// holds revoked the certificate indirectly. Direct revocation is not looked at.
void VerifyEncryptionCertificate(x509_st* certificate, SignatureSet const& signatures,
                                 X509RevocationStore const& store);
