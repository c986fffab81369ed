/*
 * Gets the encryption certificate out of a masthead and matches certificates with the installed
 * action-site registrars. The loading overloads all end in the one that takes text and a signature
 * set: a single read fills the headers, part positions and signatures, then the certificate is cut
 * out of the same text and checked against those signatures. The registrar functions are separate
 * from loading and treat an uninstalled registrar as no match.
 */
#include "Client/Sites/EncryptionCertificate/SiteEncryptionCertificate.h"

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <string>

#include "Client/Evaluation/GuardReceivers/GuardReceiver.h"
#include "Client/Sites/Certificates/ActionSiteRegistrars.h"
#include "Client/Sites/Masthead/MastheadHeaderSet.h"
#include "Client/Sites/Masthead/MastheadHeaderSetMaker.h"
#include "Client/Sites/Masthead/MastheadPartLocator.h"
#include "Client/Sites/Masthead/MastheadPartSet.h"
#include "Client/Sites/Masthead/ReadMasthead.h"
#include "Client/Sites/MastheadLoading/MastheadSignaturePolicy.h"
#include "Crypto/EncryptionCertificates/EncryptionCertificates.h"
#include "Crypto/Revocation/X509RevocationStore.h"
#include "Crypto/Signatures/SignatureSet.h"
#include "Crypto/X509/X509Certificates.h"
#include "Crypto/X509/X509Stacks.h"
#include "Files/FileStrings.h"
#include "Strings/LocalEncoding.h"

namespace {

// Enterprise and action-site mastheads.
constexpr MastheadTypeSet kEncryptingKinds = 7;

x509_st* Registrar(int digestNID) {
  ActionSiteRegistrars const* const registrars = InstalledActionSiteRegistrars();
  return registrars ? registrars->ActionSiteRegistrarCertificate(digestNID) : nullptr;
}

bool IsCertIssuedByActionSiteRegistrar(x509_st* certificate, int digestNID) {
  // Any other digest is answered with false before a registrar is looked up.
  if (digestNID != NID_sha1 && digestNID != NID_sha256 && digestNID != NID_sha384) return false;
  x509_st* const registrar = Registrar(digestNID);
  return registrar && certificate && X509_check_issued(registrar, certificate) == X509_V_OK;
}

// The SHA-256 registrar, else the SHA-384 one, whose subject is the certificate's issuer; null
// when neither is.
x509_st* ActionSiteRegistrar(x509_st* certificate) {
  if (!certificate) return nullptr;
  // SHA-256 comes first, so it wins if both registrars have the issuer's name. SHA-1 is not tried
  // here, although FindSiteCertByRegistrarWithDigest accepts it.
  for (int const digest : {NID_sha256, NID_sha384}) {
    x509_st* const registrar = Registrar(digest);
    if (registrar && X509_NAME_cmp(X509_get_subject_name(registrar), X509_get_issuer_name(certificate)) == 0)
      return registrar;
  }
  return nullptr;
}

AutoX509 ReadCertificatePart(UStringRef<UTF8> const& masthead, std::uint64_t part) {
  Range<unsigned long long> const bytes = MastheadPartSet::Bytes(part);
  ConstData const text(masthead);
  // An empty range, such as 100 to 100, means there is no certificate part. Together the two tests
  // give start < end <= size, which the iterator arithmetic below relies on.
  if (bytes.End() <= bytes.Start() || bytes.End() > text.size()) throw NoEncryptionCertificateFound();
  std::string const pem(text.begin() + bytes.Start(), text.begin() + bytes.End());
  // The string is declared before the BIO and so outlives it.
  AutoBIO const bio = NewBIO(ConstData(std::string_view(pem)));
  return PEMReadX509(bio.Get());
}

}  // namespace

AutoX509 LoadEncryptionCertificateAndSignatures(UStringRef<UTF8> const& masthead, SignatureSet& signatures) {
  MastheadHeaderSet headers;
  MastheadPartSet parts;
  GuardReceiverBase guard;
  MastheadHeaderSetMaker headerMaker(guard);
  MastheadPartLocator locator;
  MastheadSignaturePolicy policy;
  // The part positions found here are offsets into this very text, so ReadCertificatePart must be
  // given the same masthead and not a re-encoded copy.
  ReadMasthead(masthead, headerMaker(headers, MastheadHeaderSet::kSupportedVersion), locator(parts), signatures,
               policy(headers, kEncryptingKinds));
  AutoX509 certificate = ReadCertificatePart(masthead, parts.encryptionCertificate);
  // Needs the signatures the read has collected, so it must come after ReadMasthead; if it throws,
  // the caller gets no certificate.
  VerifyEncryptionCertificate(certificate.Get(), signatures, X509RevocationStore::The());
  return certificate;
}

AutoX509 LoadEncryptionCertificateAndSignatures(FileLocation const& masthead, SignatureSet& signatures) {
  AutoUString<UTF8> const text = ReadFileIntoUString(masthead, GetLocalEncoding());
  return LoadEncryptionCertificateAndSignatures(text.Ref(), signatures);
}

AutoX509 LoadEncryptionCertificate(UStringRef<UTF8> const& masthead) {
  SignatureSet signatures;
  return LoadEncryptionCertificateAndSignatures(masthead, signatures);
}

AutoX509 LoadEncryptionCertificate(FileLocation const& masthead) {
  // Does not forward to the file overload above, because that one decodes with the local encoding.
  AutoUString<UTF8> const text = ReadFileIntoUString(masthead, GetUTF8Encoding());
  return LoadEncryptionCertificate(text.Ref());
}

AutoX509Stack GetSiteSupportingCertificates(stack_st_X509* certificates) {
  AutoX509Stack registrars = CreateX509Stack();
  // A null stack counts as empty. Registrars are not deduplicated: two certificates with the same
  // issuer push the same registrar twice.
  for (int i = 0, count = certificates ? sk_X509_num(certificates) : 0; i < count; ++i) {
    if (x509_st* const registrar = ActionSiteRegistrar(sk_X509_value(certificates, i))) PushX509(registrars, registrar);
  }
  return registrars;
}

x509_st* FindSiteCertByRegistrarWithDigest(stack_st_X509* certificates, int digestNID) {
  for (int i = 0, count = certificates ? sk_X509_num(certificates) : 0; i < count; ++i) {
    x509_st* const certificate = sk_X509_value(certificates, i);
    // An unsupported digest or an uninstalled registrar matches nothing, so the search then ends
    // in null.
    if (IsCertIssuedByActionSiteRegistrar(certificate, digestNID)) return certificate;
  }
  return nullptr;
}
