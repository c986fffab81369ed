#pragma once
// Operations on PKCS#7 structures and their signer informations, the pieces from which signed
// messages and envelopes are made and read. All take raw pointers and return owners; the
// structures handed out are signed data or enveloped data.

#include <cstdint>
#include <string>

#include "Core/Buffers.h"
#include "Crypto/OpenSSL/OpenSSLOwners.h"

struct evp_cipher_st;
struct pkcs7_recip_info_st;
struct pkcs7_signed_st;
struct pkcs7_enveloped_st;

// Throw CreatePKCS7Failed, DuplicatePKCS7Failed, PKCS7SetTypeFailed, PKCS7ContentNewFailed.
AutoPKCS7 CreatePKCS7();
AutoPKCS7 DuplicatePKCS7(pkcs7_st* pkcs7);
void SetType(pkcs7_st* pkcs7, int nid);
void ContentNew(pkcs7_st* pkcs7, int nid);
// OpenSSL's answer, passed back as it is.
long SetDetached(pkcs7_st* pkcs7, bool detached);
// Throws PKCS7SetCipherFailed.
void SetCipher(pkcs7_st* pkcs7, evp_cipher_st const* cipher);
// The recipient information belongs to the structure. Throw PKCS7AddRecipientFailed.
pkcs7_recip_info_st* AddRecipient(pkcs7_st* pkcs7, x509_st* certificate);
void AddRecipients(pkcs7_st* pkcs7, stack_st_X509* certificates);
// The structure takes references of its own. Throw PKCS7AddCertificateFailed,
// PKCS7AddRevocationListFailed.
void AddCertificate(pkcs7_st* pkcs7, x509_st* certificate);
void AddCertificates(pkcs7_st* pkcs7, stack_st_X509* certificates);
void AddRevocationList(pkcs7_st* pkcs7, X509_crl_st* crl);
void AddRevocationLists(pkcs7_st* pkcs7, stack_st_X509_CRL* crls);
// On success the structure owns the signer and the parameter is emptied; on failure it stays
// full. Throws PKCS7AddSignerFailed.
void AddSigner(pkcs7_st* pkcs7, AutoPKCS7SignerInfo& signer);
// The content, borrowed. Throw WrongPKCS7Type when the type differs or the content is missing.
pkcs7_signed_st* GetSigned(pkcs7_st* pkcs7);
pkcs7_enveloped_st* GetEnveloped(pkcs7_st* pkcs7);
// The signers' certificates, found in the structure or among the others; borrowed. Empty when
// none is found.
AutoX509ReferenceStack GetSigners(pkcs7_st* pkcs7, stack_st_X509* others);
// Whether the signer information names the certificate by issuer and serial number.
bool Matches(pkcs7_signer_info_st* signer, x509_st* certificate);
// DER. Throw ReadPKCS7Failed, WritePKCS7Failed (and NewWritingBIOFailed).
AutoPKCS7 ReadPKCS7(bio_st* bio);
void WritePKCS7(bio_st* bio, pkcs7_st* pkcs7);
std::string WritePKCS7(pkcs7_st* pkcs7);
// The chain into which content to sign or encrypt is written, ending in the writer, which must
// outlive it. Throws PKCS7DataInitFailed.
AutoBIODeque PKCS7DataInit(pkcs7_st* pkcs7, DataWriter& writer);
// The chain from which decrypted content is read, starting from the reader, which must outlive
// it. Throws PKCS7DataDecodeFailed.
AutoBIODeque PKCS7DataDecode(pkcs7_st* pkcs7, evp_pkey_st* key, DataReader& reader, x509_st* certificate);
// Verifies one signer over the content digested in the chain. Throws PKCS7SignatureVerifyFailed.
void SignatureVerify(bio_st* chain, pkcs7_st* pkcs7, pkcs7_signer_info_st* signer, x509_st* certificate);

// Throws CreatePKCS7_SIGNER_INFOFailed.
AutoPKCS7SignerInfo CreatePKCS7_SIGNER_INFO();
// The key must belong to the certificate. Throw CertificateDoesNotMatchPrivateKey,
// SetSignerInfoFailed.
void SetSignerInfo(pkcs7_signer_info_st* signer, x509_st* certificate, evp_pkey_st* key,
                   evp_md_st const* digest);
AutoPKCS7SignerInfo CreateSignerInfo(x509_st* certificate, evp_pkey_st* key, evp_md_st const* digest);
// A signer information whose authenticated attributes are the stack (emptied once it is taken)
// and whose encrypted digest is the signature over their DER SET OF form.
AutoPKCS7SignerInfo SignAttributeStack(AutoX509AttributeStack attributes, x509_st* certificate,
                                       evp_pkey_st* key, evp_md_st const* digest);
// Throws PKCS7SignerInfoWrittenSizeBoundFailed.
std::uint64_t PKCS7SignerInfoWrittenSizeBound(pkcs7_signer_info_st* signer);
// At the cursor, which advances; the caller gives enough room. Throws WritePKCS7SignerInfoFailed.
void WritePKCS7SignerInfo(Buffer& buffer, pkcs7_signer_info_st* signer);
// From the front of the buffer, which advances past what was read. Throws
// ReadPKCS7SignerInfoFailed.
AutoPKCS7SignerInfo ReadPKCS7SignerInfo(ConstBuffer& buffer);
