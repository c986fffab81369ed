#include "Crypto/EncryptionCertificates/EncryptionCertificates.h"

#include <openssl/asn1.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <string>

#include "Crypto/ASN1/ASN1Values.h"
#include "Crypto/Digests/AllowableHashAlgorithms.h"
#include "Crypto/Digests/OpenSSLHashValue.h"
#include "Crypto/Extensions/ZLNExtensions.h"
#include "Crypto/Keys/Keys.h"
#include "Crypto/OpenSSL/OpenSSLInitialization.h"
#include "Crypto/Revocation/X509RevocationStore.h"
#include "Crypto/Signatures/SignatureExceptions.h"
#include "Crypto/Signatures/SignatureSet.h"
#include "Crypto/X509/X509Certificates.h"
#include "Crypto/X509/X509IssuerChecks.h"
#include "Crypto/X509/X509Names.h"
#include "Crypto/X509/X509RevocationLists.h"
#include "Crypto/X509/X509Stacks.h"
#include "Crypto/X509/X509Stores.h"

namespace {

// OpenSSL's purpose "any": the revoker's certificate is checked for its chain, not its use.
constexpr int kAnyPurpose = 7;

}  // namespace

AutoX509 CreateEncryptionCertificate(evp_pkey_st* key, x509_st* model, std::uint32_t serial) {
  CheckOpenSSLInitialized();
  AutoX509 certificate = CreateX509();
  SetNotBefore(certificate.Get(), NewASN1UTCTime(0).Get());
  SetNotAfter(certificate.Get(), NewASN1UTCTime(kEncryptionCertificateValiditySeconds).Get());
  SetPublicKey(certificate.Get(), key);

  AutoX509_NAME const name = CreateX509_NAME();
  ConstData const organization = FirstOrganization(model);
  ConstData const commonName = FirstCommonName(model);
  AddEntry(name.Get(), NID_organizationName, UStringRef<USAscii>(organization.begin(), organization.end()), 0);
  AddEntry(name.Get(), NID_commonName, UStringRef<USAscii>(commonName.begin(), commonName.end()), 0);
  SetSubjectName(certificate.Get(), name.Get());
  SetIssuerName(certificate.Get(), name.Get());

  if (ASN1_INTEGER_set(X509_get_serialNumber(certificate.Get()), long(serial)) != 1)
    throw SetX509SerialNumber_Failed();

  int const digest = SignatureNID(model);
  if (!IsValidHashAlgorithmNID(digest) ||
      !AllowableHashAlgorithms::The().IsSignatureAlgorithm(LookupHashAlgorithmName(digest)))
    throw NoAuthorizedSignature();
  Sign(certificate.Get(), key, GetEVP_MD(digest));
  return certificate;
}

EncryptionCredentials CreateEncryptionCredentials(unsigned bits, x509_st* model, std::uint32_t serial) {
  AutoEVP_PKEY const key = CreatePrivateKey(bits);
  AutoX509 const certificate = CreateEncryptionCertificate(key.Get(), model, serial);
  return EncryptionCredentials(certificate.Get(), key.Get());
}

EncryptionCertificateRevocationPolicy::EncryptionCertificateRevocationPolicy(SignatureSet const& signatures,
                                                                             X509RevocationStore const& store)
    : m_trusted(NewX509_STORE()), m_owners(CreateX509Stack()), m_store(store) {
  X509_STORE_set_verify_cb(m_trusted.Get(), IgnoreTimeErrorsWhenVerifying);
  for (std::size_t i = 0, count = signatures.AuthorizedSignerCount(); i < count; ++i) {
    stack_st_X509* const chain = signatures.AuthorizedSigner(i);
    int const length = chain ? sk_X509_num(chain) : 0;
    if (length < 3) continue;
    for (int back = 1; back <= 3; ++back) AddToX509_STOREIfNecessary(m_trusted.Get(), sk_X509_value(chain, length - back));
    PushX509(m_owners, sk_X509_value(chain, length - 3));
  }
}

EncryptionCertificateRevocationPolicy::~EncryptionCertificateRevocationPolicy() = default;

bool EncryptionCertificateRevocationPolicy::IndirectRevocationIsAuthorized(x509_st*, X509_crl_st* crl) const {
  try {
    return Authorizes(crl);
  } catch (...) {
    return false;
  }
}

bool EncryptionCertificateRevocationPolicy::Authorizes(X509_crl_st* crl) const {
  AutoX509Stack const supporting = GetSupportingCertificates(crl);
  if (supporting.IsEmpty() || sk_X509_num(supporting.Get()) == 0) return false;
  x509_st* const issuer = FindIssuingCertificate(crl, supporting.Get());
  if (!issuer) return false;
  AutoX509Stack const chain = BuildVerifiedChain(m_trusted.Get(), issuer, supporting.Get(), kAnyPurpose);
  CheckRevocation(chain.Get(), m_store);
  // Only the owner itself: a chain of four would be a certificate the owner issued.
  if (sk_X509_num(chain.Get()) != 3) return false;
  X509_NAME const* const subject = X509_get_subject_name(issuer);
  for (int i = 0, count = sk_X509_num(m_owners.Get()); i < count; ++i) {
    if (ZLN_x509_name_cmp(subject, X509_get_subject_name(sk_X509_value(m_owners.Get(), i))) == 0) return true;
  }
  return false;
}

void VerifyEncryptionCertificate(x509_st* certificate, SignatureSet const& signatures,
                                 X509RevocationStore const& store) {
  EncryptionCertificateRevocationPolicy const policy(signatures, store);
  store.CheckIndirectRevocation(certificate, policy);
}
