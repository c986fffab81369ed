#pragma once
// Writing indirect revocations: the revoker's latest list (or a new one) gains one embedded list
// per certificate, is signed again and offered to the revocation store. For the tools that issue
// such lists.

#include "Core/ExceptionPL.h"
#include "Crypto/OpenSSL/OpenSSLOwners.h"

class X509RevocationStore;

// The revocation could not be written or was not admitted; nothing was added to the store.
class IndirectCertificateRevocationFailed : public ExceptionPL {
 public:
  using ExceptionPL::ExceptionPL;
};

// The supporting certificates may be null. Throws IndirectCertificateRevocationFailed and the
// failures of making, signing and extending the lists.
void IndirectlyRevokeCertificates(stack_st_X509* certificates, x509_st* revoker, evp_pkey_st* key,
                                  stack_st_X509* supporting, X509RevocationStore& store);
void IndirectlyRevokeCertificate(x509_st* certificate, x509_st* revoker, evp_pkey_st* key,
                                 stack_st_X509* supporting, X509RevocationStore& store);
// A certificate known by issuer name and serial number only.
void IndirectlyRevokeCertificate(asn1_string_st* serial, X509_name_st* issuer, x509_st* revoker,
                                 evp_pkey_st* key, stack_st_X509* supporting, X509RevocationStore& store);
