/*
 * Signer informations are built in memory with throwaway keys and self-signed certificates, and
 * then checked for whether the companion named in a multiple-signature attribute is present and
 * unchanged. Helpers make the signed attributes, add a record of the companion's attribute digest
 * and algorithms, and sign the result. The verification tests then pass stacks with the companion
 * present, absent, altered or signed by someone else. The remaining tests pin the DER form of the
 * attribute byte by byte and feed broken encodings to its reader.
 */
#include <gtest/gtest.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../X509/TestCertificates.h"
#include "Crypto/ASN1/ASN1Values.h"
#include "Crypto/Digests/OpenSSLHashReceiver.h"
#include "Crypto/MultipleSignatures/MultipleSignatures.h"
#include "Crypto/PKCS7/PKCS7Attributes.h"
#include "Crypto/PKCS7/PKCS7Structures.h"
#include "Formats/MIME/Hashes/HashAlgorithmSet.h"

namespace multiple_signatures_test {

namespace {

constexpr std::string_view kContent = "content signed twice";

// The key must stay declared before the certificate: members are initialised in declaration order,
// and the certificate is signed with the key. A test with two signers gives the second another
// name and serial number, so that the certificates can be told apart.
struct Signer {
  explicit Signer(std::string const& name, long serial = 7)
      : key(zln_test::ECKey()), certificate(zln_test::SelfSigned(name, key.Get(), serial)) {}
  AutoEVP_PKEY key;
  AutoX509 certificate;
};

// The content and the time are fixed, so two calls with the same digest algorithm give equal
// attributes. The test with a foreign signer depends on this: there only the signer differs.
AutoX509AttributeStack Attributes(int nid) {
  return MakeSignatureAttributeStack(HashData(ConstData(kContent), nid), NID_pkcs7_data, NewASN1UTCTime(0));
}

// A signer information with the digest algorithm, naming the companion in a multiple-signature
// attribute.
AutoPKCS7SignerInfo SignNaming(Signer const& signer, int nid, PKCS7_SIGNER_INFO* companion) {
  // Two digest algorithms are at work here. The nid argument is the one this signer signs with,
  // while the companion's attributes are hashed with SHA-256 whatever either signer uses. The
  // record carries that hash together with the companion's own digest and signature algorithms,
  // read from its finished signer information.
  AutoX509AttributeStack attributes = Attributes(nid);
  int const companionDigest = OBJ_obj2nid(companion->digest_alg->algorithm);
  HashSet hashes;
  HashAttributesForMultiSignature(companion->auth_attr, hashes, HashAlgorithmSet(NID_sha256));
  AutoPKCS7MultipleSignaturesAttribute const record = NewPKCS7MultipleSignaturesAttribute(
      hashes.Get(NID_sha256)->Value(), companionDigest, OBJ_obj2nid(companion->digest_enc_alg->algorithm));
  // The attribute is added before signing, so the signature covers the reference to the companion.
  AddAttribute(attributes, MakeX509Attribute(record.Get()));
  return SignAttributeStack(std::move(attributes), signer.certificate.Get(), signer.key.Get(),
                            GetEVP_MD(nid));
}

// Signs the standard attributes without naming any companion.
AutoPKCS7SignerInfo Sign(Signer const& signer, int nid) {
  return SignAttributeStack(Attributes(nid), signer.certificate.Get(), signer.key.Get(), GetEVP_MD(nid));
}

// As the signing code makes them: each names the other, with both digests taken before either
// attribute was added, so a reader must leave those attributes out again.
std::pair<AutoPKCS7SignerInfo, AutoPKCS7SignerInfo> SignedNamingEachOther(Signer const& signer, int first,
                                                                          int second) {
  AutoX509AttributeStack firstAttributes = Attributes(first);
  AutoX509AttributeStack secondAttributes = Attributes(second);
  // Makes the attribute that describes one set of attributes, for the other signer to carry. No
  // signer information exists yet from which to read the signature algorithm, so it is worked out
  // from the digest and the key type: SHA-256 with an elliptic curve key gives ecdsa-with-SHA256.
  auto record = [&](stack_st_X509_ATTRIBUTE* attributes, int nid) {
    HashSet hashes;
    HashAttributesForMultiSignature(attributes, hashes, HashAlgorithmSet(NID_sha256));
    int signature = NID_undef;
    OBJ_find_sigid_by_algs(&signature, nid, EVP_PKEY_get_base_id(signer.key.Get()));
    return MakeX509Attribute(
        NewPKCS7MultipleSignaturesAttribute(hashes.Get(NID_sha256)->Value(), nid, signature).Get());
  };
  // Both records must exist before the first AddAttribute. If the second were made after it, its
  // hash would cover the first one's new attribute, and the two could never name each other
  // consistently.
  AutoX509Attribute namingSecond = record(secondAttributes.Get(), second);
  AutoX509Attribute namingFirst = record(firstAttributes.Get(), first);
  AddAttribute(firstAttributes, std::move(namingSecond));
  AddAttribute(secondAttributes, std::move(namingFirst));
  return {SignAttributeStack(std::move(firstAttributes), signer.certificate.Get(), signer.key.Get(),
                             GetEVP_MD(first)),
          SignAttributeStack(std::move(secondAttributes), signer.certificate.Get(), signer.key.Get(),
                             GetEVP_MD(second))};
}

struct SignerInfoStack {
  // The stack is created by its default member initialiser, which runs before this body, so
  // pushing is possible here. Its deleter frees the stack but not the members, so the signer
  // informations must outlive it. A temporary of this type inside a call lasts until the end of
  // that full expression.
  explicit SignerInfoStack(std::initializer_list<PKCS7_SIGNER_INFO*> members) {
    for (PKCS7_SIGNER_INFO* member : members) sk_PKCS7_SIGNER_INFO_push(stack.get(), member);
  }
  // The members belong to their owners.
  std::unique_ptr<STACK_OF(PKCS7_SIGNER_INFO), void (*)(STACK_OF(PKCS7_SIGNER_INFO)*)> stack{
      sk_PKCS7_SIGNER_INFO_new_null(), [](STACK_OF(PKCS7_SIGNER_INFO) * s) { sk_PKCS7_SIGNER_INFO_free(s); }};
};

// SHA-1 is left out on purpose of these tests: a named companion with SHA-256 has to be present,
// while one with SHA-1 may be missing.
HashAlgorithmSet const kDemanded(NID_sha256, NID_sha384);

// Each check varies which signers are in the stack and which one is being verified, while the
// certificates and the demanded algorithms stay the same.
TEST(MultipleSignatures, DemandTheStrongerCompanionOnly) {
  Signer const signer("Signer");
  AutoPKCS7SignerInfo const strong = Sign(signer, NID_sha256);
  AutoPKCS7SignerInfo const weak = SignNaming(signer, NID_sha1, strong.Get());
  AutoX509Stack const certificates = zln_test::StackOf({signer.certificate.Get()});

  // Without any attribute.
  EXPECT_TRUE(VerifyMultiSignatures(SignerInfoStack({strong.Get()}).stack.get(), strong.Get(), kDemanded,
                                    certificates.Get()));
  // The weak signer names the strong companion, which must be there.
  EXPECT_TRUE(VerifyMultiSignatures(SignerInfoStack({weak.Get(), strong.Get()}).stack.get(), weak.Get(),
                                    kDemanded, certificates.Get()));
  // The attribute is inside the signed part of the weak signer information, so removing the strong
  // companion from the stack leaves the reference behind, and the check fails on it.
  EXPECT_THROW(VerifyMultiSignatures(SignerInfoStack({weak.Get()}).stack.get(), weak.Get(), kDemanded,
                                     certificates.Get()),
               VerifyMultiSignaturesFailed);
  // Nothing demands the weaker one.
  AutoPKCS7SignerInfo const strongNamingWeak = SignNaming(signer, NID_sha256, weak.Get());
  // The weak companion is named but absent from this stack, and the check still passes because
  // SHA-1 is not among the demanded algorithms.
  EXPECT_TRUE(VerifyMultiSignatures(SignerInfoStack({strongNamingWeak.Get()}).stack.get(),
                                    strongNamingWeak.Get(), kDemanded, certificates.Get()));

  // With mutual naming, each side's attributes now hold one more attribute than when they were
  // hashed. Both directions pass only if the multiple-signature attribute is skipped when the hash
  // is taken again.
  auto const [sha1, sha256] = SignedNamingEachOther(signer, NID_sha1, NID_sha256);
  SignerInfoStack const pair({sha1.Get(), sha256.Get()});
  EXPECT_TRUE(VerifyMultiSignatures(pair.stack.get(), sha1.Get(), kDemanded, certificates.Get()));
  EXPECT_TRUE(VerifyMultiSignatures(pair.stack.get(), sha256.Get(), kDemanded, certificates.Get()));
  EXPECT_THROW(VerifyMultiSignatures(SignerInfoStack({sha1.Get()}).stack.get(), sha1.Get(), kDemanded,
                                     certificates.Get()),
               VerifyMultiSignaturesFailed);
}

// Both cases keep a SHA-256 signer in the stack, so it is not enough for the check to find some
// signer with the right algorithm.
TEST(MultipleSignatures, FailWhenTheCompanionChangedOrIsAnotherSubjects) {
  Signer const signer("Signer");
  Signer const stranger("Stranger", 8);
  AutoPKCS7SignerInfo const strong = Sign(signer, NID_sha256);
  AutoPKCS7SignerInfo const weak = SignNaming(signer, NID_sha1, strong.Get());
  AutoX509Stack const certificates =
      zln_test::StackOf({signer.certificate.Get(), stranger.certificate.Get()});
  SignerInfoStack const both({weak.Get(), strong.Get()});

  // The same attributes signed by a certificate of another subject are no companion.
  AutoPKCS7SignerInfo const foreign = Sign(stranger, NID_sha256);
  // The foreign signer has the same attributes and algorithms as the named companion, so the
  // recorded hash fits. What rules it out is the subject of its certificate, which is in the
  // certificate stack and can therefore be found.
  EXPECT_THROW(VerifyMultiSignatures(SignerInfoStack({weak.Get(), foreign.Get()}).stack.get(), weak.Get(),
                                     kDemanded, certificates.Get()),
               VerifyMultiSignaturesFailed);

  // One byte of the companion's signing time.
  ASN1_TYPE* const signingTime = PKCS7_get_signed_attribute(strong.Get(), NID_pkcs9_signingTime);
  ASSERT_NE(signingTime, nullptr);
  // The pointer leads into the companion's own attribute, so the write changes the strong signer
  // in place, and the stack built earlier sees it.
  auto* const bytes = const_cast<unsigned char*>(ASN1_STRING_get0_data(signingTime->value.utctime));
  // A UTCTime reads YYMMDDHHMMSSZ, so index 11 is the last digit of the seconds. Swapping it
  // between 0 and 1 keeps the time well formed, and the failure comes from the changed hash rather
  // than from a time that cannot be read.
  bytes[11] = bytes[11] == '0' ? '1' : '0';
  EXPECT_THROW(VerifyMultiSignatures(both.stack.get(), weak.Get(), kDemanded, certificates.Get()),
               VerifyMultiSignaturesFailed);
}

// The record is made by hand here and checked directly, without being carried in a signer's
// attribute, so that one field at a time can be made wrong.
TEST(MultipleSignatures, MatchOnlyTheHexTextOfTheDigest) {
  Signer const signer("Signer");
  AutoPKCS7SignerInfo const strong = Sign(signer, NID_sha256);
  AutoX509Stack const certificates = zln_test::StackOf({signer.certificate.Get()});
  SignerInfoStack const stack({strong.Get()});
  HashSet hashes;
  HashAttributesForMultiSignature(strong.Get()->auth_attr, hashes, HashAlgorithmSet(NID_sha256));
  OpenSSLHashValue const digest = hashes.Get(NID_sha256)->Value();
  int const signature = OBJ_obj2nid(strong.Get()->digest_enc_alg->algorithm);

  AutoPKCS7MultipleSignaturesAttribute const record =
      NewPKCS7MultipleSignaturesAttribute(digest, NID_sha256, signature);
  EXPECT_TRUE(VerifyMultiSignature(stack.stack.get(), strong.Get(), record.Get(), certificates.Get()));
  // With no certificates to look in, the signer's certificate cannot be found, and even a record
  // that fits does not match.
  EXPECT_FALSE(MultiSignatureMatches(strong.Get(), record.Get(), strong.Get(), zln_test::StackOf({}).Get()));
  // The hash is the right one, but the record names SHA-384 while the signer used SHA-256, so the
  // algorithms have to agree too.
  AutoPKCS7MultipleSignaturesAttribute const otherAlgorithm =
      NewPKCS7MultipleSignaturesAttribute(digest, NID_sha384, signature);
  EXPECT_FALSE(
      VerifyMultiSignature(stack.stack.get(), strong.Get(), otherAlgorithm.Get(), certificates.Get()));

  // The 64 hexadecimal characters are replaced by the 32 raw bytes of the same digest. That is the
  // same value in another form, and it must not match.
  ASSERT_TRUE(ASN1_OCTET_STRING_set(record.Get()->signedAttrsHash->digest, digest.Bytes().begin(),
                                    int(digest.Length())));
  EXPECT_FALSE(VerifyMultiSignature(stack.stack.get(), strong.Get(), record.Get(), certificates.Get()));
}

// The length is passed explicitly because DER contains zero bytes, at which a plain C string would
// end.
std::string Text(ASN1_STRING const* string) {
  return std::string(reinterpret_cast<char const*>(ASN1_STRING_get0_data(string)),
                     std::size_t(ASN1_STRING_length(string)));
}

TEST(MultipleSignaturesAttribute, IsWrittenInTheAgreedFormAndReadBack) {
  OpenSSLHashValue const digest = HashData(ConstData(kContent), NID_sha256);
  AutoPKCS7MultipleSignaturesAttribute const record =
      NewPKCS7MultipleSignaturesAttribute(digest, NID_sha256, NID_rsaEncryption);
  AutoASN1OctetString const encoded = SerializePKCS7MultipleSignaturesAttribute(record.Get());
  std::string const der = Text(encoded.Get());
  // SEQUENCE { sha256 NULL, rsaEncryption NULL, OCTET STRING { SEQUENCE { sha256 NULL, hex } } }
  using namespace std::string_literals;
  // The s suffix keeps the closing zero byte of the NULL parameter; without it the string would
  // stop there and be one byte short.
  std::string const sha256 = "\x30\x0d\x06\x09\x60\x86\x48\x01\x65\x03\x04\x02\x01\x05\x00"s;
  std::string const rsa = "\x30\x0d\x06\x09\x2a\x86\x48\x86\xf7\x0d\x01\x01\x01\x05\x00"s;
  // Each algorithm takes 15 bytes. The inner sequence holds 15 + 2 + 64 = 81 bytes, 0x51, and is
  // 83 bytes, 0x53, with its header. The outer one holds 15 + 15 + 2 + 83 = 115 bytes, 0x73. All
  // lengths are below 128 and fit in one byte.
  std::string const inner = "\x30\x51" + sha256 + "\x04\x40" + digest.AsHexString();
  EXPECT_EQ(der, "\x30\x73" + sha256 + rsa + "\x04\x53" + inner);

  AutoPKCS7MultipleSignaturesAttribute const read =
      DeserializePKCS7MultipleSignaturesAttribute(encoded.Get());
  EXPECT_EQ(Text(read.Get()->signedAttrsHash->digest), digest.AsHexString());
  EXPECT_EQ(OBJ_obj2nid(read.Get()->signatureAlgorithm->algorithm), NID_rsaEncryption);
  AutoPKCS7MultipleSignaturesAttribute const copy = DuplicateX509Attribute(record.Get());
  EXPECT_EQ(Text(SerializePKCS7MultipleSignaturesAttribute(copy.Get()).Get()), der);

  // The attribute type as OpenSSL reads it from DER.
  AutoX509Attribute const attribute = MakeX509Attribute(record.Get());
  // With a null output pointer, i2d allocates the buffer, which has to be released with
  // OPENSSL_free. d2i moves the pointer it is given, so it gets a separate one and the start of
  // the buffer is kept for freeing.
  unsigned char* out = nullptr;
  int const length = i2d_X509_ATTRIBUTE(attribute.Get(), &out);
  unsigned char const* in = out;
  X509_ATTRIBUTE* const parsed = d2i_X509_ATTRIBUTE(nullptr, &in, length);
  OPENSSL_free(out);
  ASSERT_NE(parsed, nullptr);
  EXPECT_EQ(OBJ_obj2nid(X509_ATTRIBUTE_get0_object(parsed)), MultipleSignaturesNID());
  X509_ATTRIBUTE_free(parsed);

  // The outer sequence may be of indefinite length, closed by end-of-contents.
  std::string const indefinite = "\x30\x80" + der.substr(2) + std::string("\0\0", 2);
  // Cutting two bytes from the front removes the whole outer header, since its length takes one
  // byte. The inner sequences keep their definite lengths.
  AutoASN1OctetString const open = NewASN1OctetString(ConstData(std::string_view(indefinite)));
  EXPECT_EQ(Text(DeserializePKCS7MultipleSignaturesAttribute(open.Get()).Get()->signedAttrsHash->digest),
            digest.AsHexString());
}

// Most entries damage the outer frame of one valid record, and the last is a small sequence whose
// inner element has a tag but no length.
TEST(MultipleSignaturesAttribute, RefusesMalformedEncodings) {
  AutoPKCS7MultipleSignaturesAttribute const record = NewPKCS7MultipleSignaturesAttribute(
      HashData(ConstData(kContent), NID_sha1), NID_sha1, NID_rsaEncryption);
  // A SHA-256 record holds 115 bytes after its header, and this one, with a 40-digit digest, holds
  // fewer. A claimed length of 0x7f, 127, therefore runs past the end.
  std::string const der = Text(SerializePKCS7MultipleSignaturesAttribute(record.Get()).Get());
  std::vector<std::string> const malformed = {
      "",
      der.substr(0, der.size() - 1),
      "\x31" + der.substr(1),                                 // a SET
      "\x30\x80" + der.substr(2),                             // no end-of-contents
      "\x30\x80" + der.substr(2) + std::string("\0\x01", 2),  // a bad one
      "\x30\x7f" + der.substr(2),                             // longer than the data
      std::string("\x30\x03\x30\x01\x05", 5),
  };
  for (std::string const& bytes : malformed) {
    AutoASN1OctetString const octets = NewASN1OctetString(ConstData(std::string_view(bytes)));
    EXPECT_THROW(DeserializePKCS7MultipleSignaturesAttribute(octets.Get()),
                 DeserializePKCS7MultipleSignaturesAttributeFailed)
        << bytes.size();
  }
}

}  // namespace

}  // namespace multiple_signatures_test
