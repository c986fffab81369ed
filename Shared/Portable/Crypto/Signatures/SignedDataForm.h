#pragma once
// The form a signature of the system's signed messages must have beyond what verification
// itself looks at: OpenSSL verifies the signer's signed attributes and ignores the rest of the
// structure, so a changed version, digest list, content type, algorithm parameter or issuer
// encoding would still verify. The signature set refuses every signer of a structure that is not
// in this form:
//   - signedData version 1, detached content of type data, every digest algorithm without
//     parameters or with NULL ones;
//   - each signer information of version 1, its digest algorithm among the structure's, its
//     issuer encoded byte for byte as the certificate's issuer, and its signature algorithm one
//     of the certificate's key type (for a digest-specific one, of the signer's digest), without
//     parameters or with NULL ones.

struct pkcs7_st;
struct pkcs7_signer_info_st;
struct x509_st;

bool IsStrictSignedData(pkcs7_st* signature);
bool IsStrictSignerInfo(pkcs7_st* signature, pkcs7_signer_info_st* signerInfo, x509_st* certificate);
