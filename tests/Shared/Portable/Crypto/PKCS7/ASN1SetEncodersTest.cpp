/*
 * Compares DER encodings byte by byte, first of single ASN.1 values and then of SETs made from
 * OpenSSL stacks. The SET tests push members in the wrong order, encode them, and decode the
 * result to see DER's sorted order. Failed encodings throw, while a failed decoding returns null
 * as OpenSSL's d2i functions do.
 */
#include <gtest/gtest.h>
#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509.h>

#include <vector>

#include "Crypto/Base/OpenSSLFailures.h"
#include "Crypto/PKCS7/ASN1SetEncoders.h"

namespace asn1_set_encoders_test {

namespace {

using Bytes = std::vector<unsigned char>;

// The caller owns the result and either frees it or pushes it onto a stack.
ASN1_INTEGER* Integer(long value) {
  ASN1_INTEGER* const integer = ASN1_INTEGER_new();
  ASN1_INTEGER_set(integer, value);
  return integer;
}

X509_ALGOR* Algorithm(int nid) {
  X509_ALGOR* const algorithm = X509_ALGOR_new();
  // V_ASN1_NULL makes the parameters an explicit NULL, the bytes 05 00 at the end of the encoding.
  X509_ALGOR_set0(algorithm, OBJ_nid2obj(nid), V_ASN1_NULL, nullptr);
  return algorithm;
}

Bytes const kSha256Object = {0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01};

TEST(ASN1Encode, GivesTheDERBytesOfOneValue) {
  ASN1_INTEGER* const integer = Integer(300);
  // 300 is 0x012C and needs two content bytes.
  EXPECT_EQ(ASN1Encode(integer), (Bytes{0x02, 0x02, 0x01, 0x2C}));
  ASN1_INTEGER_free(integer);
  EXPECT_EQ(ASN1Encode(OBJ_nid2obj(NID_sha256)), kSha256Object);
  X509_ALGOR* const algorithm = Algorithm(NID_sha256);
  // The sequence holds 13 bytes, 0x0D: 11 for the object identifier and 2 for the NULL.
  Bytes expected = {0x30, 0x0D};
  expected.insert(expected.end(), kSha256Object.begin(), kSha256Object.end());
  expected.insert(expected.end(), {0x05, 0x00});
  EXPECT_EQ(ASN1Encode(algorithm), expected);
  X509_ALGOR_free(algorithm);

  // The casts choose the overload, which a bare nullptr could not do.
  EXPECT_THROW(ASN1Encode(static_cast<ASN1_INTEGER const*>(nullptr)), ASN1Encode_Failed);
  EXPECT_THROW(ASN1Encode(static_cast<ASN1_OBJECT const*>(nullptr)), ASN1Encode_Failed);
  EXPECT_THROW(ASN1Encode(static_cast<X509_ALGOR const*>(nullptr)), ASN1Encode_Failed);
  EXPECT_THROW(ASN1EncodeSet(nullptr), ASN1Encode_Failed);
  // A recipient information without its required fields has no encoding.
  PKCS7_RECIP_INFOStack* const recipients = PKCS7_RECIP_INFOStack_new();
  PKCS7_RECIP_INFO* const empty = PKCS7_RECIP_INFO_new();
  ASN1_OBJECT_free(empty->key_enc_algor->algorithm);
  // The pointer is cleared after the free, so that freeing the stack later does not release the
  // object a second time.
  empty->key_enc_algor->algorithm = nullptr;
  sk_PKCS7_RECIP_INFO_push(recipients, empty);
  EXPECT_THROW(ASN1EncodeSet(recipients), ASN1Encode_Failed);
  PKCS7_RECIP_INFOStack_free(recipients);
  // OpenSSL leaves its errors in a queue belonging to the thread; clearing it keeps them from
  // turning up in a later test.
  ERR_clear_error();
}

TEST(ASN1SetItems, WriteTheirMembersInDEROrderAndReadThemBack) {
  ASN1_INTEGERStack* const integers = ASN1_INTEGERStack_new();
  for (long const value : {5L, 300L, 3L}) sk_ASN1_INTEGER_push(integers, Integer(value));
  // A null pointer makes the i2d function allocate the buffer, which OPENSSL_free releases below.
  // The pointer has to be null again before each further call, or the function would write into
  // the freed buffer.
  unsigned char* der = nullptr;
  int const length = i2d_ASN1_INTEGERStack(integers, &der);
  ASSERT_GT(length, 0);
  // DER sorts a SET by its members' encoded bytes, so 02 01 03 and 02 01 05 precede 02 02 01 2C.
  // Together they are 3 + 3 + 4 = 10 bytes, the 0x0A in the head.
  EXPECT_EQ(Bytes(der, der + length),
            (Bytes{0x31, 0x0A, 0x02, 0x01, 0x03, 0x02, 0x01, 0x05, 0x02, 0x02, 0x01, 0x2C}));
  // Decoding moves the cursor behind the bytes it read, so der itself stays untouched for the
  // comparison and the free.
  unsigned char const* cursor = der;
  ASN1_INTEGERStack* const decoded = d2i_ASN1_INTEGERStack(nullptr, &cursor, length);
  ASSERT_NE(decoded, nullptr);
  EXPECT_EQ(cursor, der + length);
  ASSERT_EQ(sk_ASN1_INTEGER_num(decoded), 3);
  EXPECT_EQ(ASN1_INTEGER_get(sk_ASN1_INTEGER_value(decoded, 2)), 300);
  ASN1_INTEGERStack_free(decoded);
  ASN1_INTEGERStack_free(integers);
  OPENSSL_free(der);

  ASN1_OBJECTStack* const objects = ASN1_OBJECTStack_new();
  // Both identifiers have nine content bytes, so the first of these decides the order, and the one
  // pushed last comes out first.
  sk_ASN1_OBJECT_push(objects, OBJ_nid2obj(NID_sha256));
  sk_ASN1_OBJECT_push(objects, OBJ_nid2obj(NID_pkcs7_data));
  der = nullptr;
  int const objectsLength = i2d_ASN1_OBJECTStack(objects, &der);
  ASSERT_GT(objectsLength, 0);
  EXPECT_EQ(der[0], 0x31);
  cursor = der;
  ASN1_OBJECTStack* const decodedObjects = d2i_ASN1_OBJECTStack(nullptr, &cursor, objectsLength);
  ASSERT_NE(decodedObjects, nullptr);
  ASSERT_EQ(sk_ASN1_OBJECT_num(decodedObjects), 2);
  EXPECT_EQ(OBJ_obj2nid(sk_ASN1_OBJECT_value(decodedObjects, 1)), NID_sha256);  // 2A... before 60...
  ASN1_OBJECTStack_free(decodedObjects);
  ASN1_OBJECTStack_free(objects);
  OPENSSL_free(der);

  X509_ALGORStack* const algorithms = X509_ALGORStack_new();
  // The two identifiers differ only in their last byte, 02 for SHA-384 and 01 for SHA-256, so
  // SHA-256 moves to the front.
  sk_X509_ALGOR_push(algorithms, Algorithm(NID_sha384));
  sk_X509_ALGOR_push(algorithms, Algorithm(NID_sha256));
  der = nullptr;
  int const algorithmsLength = i2d_X509_ALGORStack(algorithms, &der);
  ASSERT_GT(algorithmsLength, 0);
  cursor = der;
  X509_ALGORStack* const decodedAlgorithms = d2i_X509_ALGORStack(nullptr, &cursor, algorithmsLength);
  ASSERT_NE(decodedAlgorithms, nullptr);
  ASSERT_EQ(sk_X509_ALGOR_num(decodedAlgorithms), 2);
  EXPECT_EQ(OBJ_obj2nid(sk_X509_ALGOR_value(decodedAlgorithms, 0)->algorithm), NID_sha256);
  X509_ALGORStack_free(decodedAlgorithms);
  X509_ALGORStack_free(algorithms);
  OPENSSL_free(der);

  // A SEQUENCE is no SET.
  Bytes const sequence = {0x30, 0x03, 0x02, 0x01, 0x05};
  cursor = sequence.data();
  // The tag is 0x30 where a SET has 0x31.
  EXPECT_EQ(d2i_ASN1_INTEGERStack(nullptr, &cursor, long(sequence.size())), nullptr);
  ERR_clear_error();

  PKCS7_RECIP_INFOStack* const none = PKCS7_RECIP_INFOStack_new();
  // An empty stack is a valid SET of length zero; only a null stack is refused above.
  EXPECT_EQ(ASN1EncodeSet(none), (Bytes{0x31, 0x00}));
  PKCS7_RECIP_INFOStack_free(none);
}

}  // namespace

}  // namespace asn1_set_encoders_test
