#pragma once
// A site's encryption certificate as its masthead carries it: the masthead is read and its
// signatures verified, the "Encryption-Certificate" part read as one PEM certificate, and the
// certificate refused when an owner of the masthead revoked it indirectly. Also the site
// supporting certificates found by the registrars that issued them.

#include "Core/Exceptions/Exceptions.h"
#include "Core/StringFamily/UString.h"
#include "Crypto/OpenSSL/OpenSSLOwners.h"

class FileLocation;
class SignatureSet;

// The masthead has no "Encryption-Certificate" part, or an empty one.
class NoEncryptionCertificateFound : public DebuggableException {};

// The masthead's verified signatures go into the set. Throws what reading and verifying the
// masthead throws, NoEncryptionCertificateFound, the PEM reading failure of a part that holds
// no certificate, and CertificateIndirectlyRevoked (checked against the process-wide store).
AutoX509 LoadEncryptionCertificateAndSignatures(UStringRef<UTF8> const& masthead, SignatureSet& signatures);
// The file read as text in the local encoding.
AutoX509 LoadEncryptionCertificateAndSignatures(FileLocation const& masthead, SignatureSet& signatures);
// With a signature set of their own; the file read as UTF-8.
AutoX509 LoadEncryptionCertificate(UStringRef<UTF8> const& masthead);
AutoX509 LoadEncryptionCertificate(FileLocation const& masthead);

// For each certificate in order, the built-in action-site registrar (SHA-256, else SHA-384)
// whose subject is its issuer name; certificates without one are skipped.
AutoX509Stack GetSiteSupportingCertificates(stack_st_X509* certificates);
// The first certificate that the registrar of the digest (NID 64, 672 or 673) issued; borrowed,
// or null.
x509_st* FindSiteCertByRegistrarWithDigest(stack_st_X509* certificates, int digestNID);
