#pragma once
// The DER encoders of an envelope's head: SET OF items for object identifiers, INTEGERs,
// algorithm identifiers and recipient informations, each with its d2i_, i2d_, _new and _free
// functions over OpenSSL's item functions, and the single-element encoders that hand back the DER
// bytes. Only the recipient set is written; the other sets serve readers of such heads.

#include <openssl/asn1.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <vector>

using ASN1_OBJECTStack = STACK_OF(ASN1_OBJECT);
using ASN1_INTEGERStack = STACK_OF(ASN1_INTEGER);
using X509_ALGORStack = STACK_OF(X509_ALGOR);
using PKCS7_RECIP_INFOStack = STACK_OF(PKCS7_RECIP_INFO);

DECLARE_ASN1_FUNCTIONS(ASN1_OBJECTStack)
DECLARE_ASN1_FUNCTIONS(ASN1_INTEGERStack)
DECLARE_ASN1_FUNCTIONS(X509_ALGORStack)
DECLARE_ASN1_FUNCTIONS(PKCS7_RECIP_INFOStack)

// The DER bytes of one value. Throw ASN1Encode_Failed when OpenSSL's length query or encoding
// gives 0 or less (a null value, a value missing a required field).
std::vector<unsigned char> ASN1Encode(ASN1_OBJECT const* object);
std::vector<unsigned char> ASN1Encode(ASN1_INTEGER const* integer);
std::vector<unsigned char> ASN1Encode(X509_ALGOR const* algorithm);
// The recipients as a DER SET OF RecipientInfo, in DER order.
std::vector<unsigned char> ASN1EncodeSet(PKCS7_RECIP_INFOStack const* recipients);
