#include "Crypto/PKCS7/ASN1SetEncoders.h"

#include <openssl/asn1t.h>

#include <cstddef>

#include "Crypto/Base/OpenSSLFailures.h"

namespace {

std::vector<unsigned char> Encode(void const* value, ASN1_ITEM const* item) {
  if (!value) throw ASN1Encode_Failed();
  ASN1_VALUE const* const asn1 = static_cast<ASN1_VALUE const*>(value);
  int const length = ASN1_item_i2d(asn1, nullptr, item);
  if (length <= 0) throw ASN1Encode_Failed();
  std::vector<unsigned char> bytes(static_cast<std::size_t>(length));
  unsigned char* cursor = bytes.data();
  if (ASN1_item_i2d(asn1, &cursor, item) != length) throw ASN1Encode_Failed();
  return bytes;
}

}  // namespace

std::vector<unsigned char> ASN1Encode(ASN1_OBJECT const* object) {
  return Encode(object, ASN1_ITEM_rptr(ASN1_OBJECT));
}

std::vector<unsigned char> ASN1Encode(ASN1_INTEGER const* integer) {
  return Encode(integer, ASN1_ITEM_rptr(ASN1_INTEGER));
}

std::vector<unsigned char> ASN1Encode(X509_ALGOR const* algorithm) {
  return Encode(algorithm, ASN1_ITEM_rptr(X509_ALGOR));
}

std::vector<unsigned char> ASN1EncodeSet(PKCS7_RECIP_INFOStack const* recipients) {
  return Encode(recipients, ASN1_ITEM_rptr(PKCS7_RECIP_INFOStack));
}

// clang-format off
// OpenSSL's item macros end without semicolons, which the formatter cannot follow.
ASN1_ITEM_TEMPLATE(ASN1_OBJECTStack) =
    ASN1_EX_TEMPLATE_TYPE(ASN1_TFLG_SET_OF, 0, objects, ASN1_OBJECT)
ASN1_ITEM_TEMPLATE_END(ASN1_OBJECTStack)

ASN1_ITEM_TEMPLATE(ASN1_INTEGERStack) =
    ASN1_EX_TEMPLATE_TYPE(ASN1_TFLG_SET_OF, 0, integers, ASN1_INTEGER)
ASN1_ITEM_TEMPLATE_END(ASN1_INTEGERStack)

ASN1_ITEM_TEMPLATE(X509_ALGORStack) =
    ASN1_EX_TEMPLATE_TYPE(ASN1_TFLG_SET_OF, 0, algorithms, X509_ALGOR)
ASN1_ITEM_TEMPLATE_END(X509_ALGORStack)

ASN1_ITEM_TEMPLATE(PKCS7_RECIP_INFOStack) =
    ASN1_EX_TEMPLATE_TYPE(ASN1_TFLG_SET_OF, 0, recipientinfo, PKCS7_RECIP_INFO)
ASN1_ITEM_TEMPLATE_END(PKCS7_RECIP_INFOStack)

IMPLEMENT_ASN1_FUNCTIONS(ASN1_OBJECTStack)
IMPLEMENT_ASN1_FUNCTIONS(ASN1_INTEGERStack)
IMPLEMENT_ASN1_FUNCTIONS(X509_ALGORStack)
IMPLEMENT_ASN1_FUNCTIONS(PKCS7_RECIP_INFOStack)
// clang-format on
