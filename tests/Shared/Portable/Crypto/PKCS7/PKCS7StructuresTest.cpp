/*
 * Checks the wrappers around OpenSSL's PKCS7, attribute and extension types for three things: who
 * owns an object after a call, which exception a wrong type or bad input raises, and what the
 * encoded bytes look like. The tests build structures with the wrappers, most of them from a fresh
 * elliptic-curve key and a self-signed certificate. They then inspect the result with OpenSSL's
 * own accessors, or write it out and read it back. No test depends on another, since each builds
 * its own objects.
 */
#include <gtest/gtest.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <string>
#include <vector>

#include "../X509/TestCertificates.h"
#include "Crypto/Keys/Keys.h"
#include "Crypto/PKCS7/PKCS7Attributes.h"
#include "Crypto/PKCS7/PKCS7Extensions.h"
#include "Crypto/PKCS7/PKCS7Structures.h"

namespace {

// The key has to be declared before the certificate: members are initialised in declaration order,
// and the certificate is made from the key. The matching test relies on the name "Signer" and the
// serial number 42.
struct Signer {
  AutoEVP_PKEY key = zln_test::ECKey();
  AutoX509 certificate = zln_test::SelfSigned("Signer", key.Get(), 42);
};

AutoPKCS7 OfType(int nid) {
  AutoPKCS7 pkcs7 = CreatePKCS7();
  SetType(pkcs7.Get(), nid);
  return pkcs7;
}

TEST(PKCS7Content, IsHandedOutOnlyForItsType) {
  AutoPKCS7 const signedData = OfType(NID_pkcs7_signed);
  AutoPKCS7 const envelope = OfType(NID_pkcs7_enveloped);
  EXPECT_NE(GetSigned(signedData.Get()), nullptr);
  EXPECT_NE(GetEnveloped(envelope.Get()), nullptr);
  EXPECT_THROW(GetSigned(envelope.Get()), WrongPKCS7Type);
  EXPECT_THROW(GetEnveloped(signedData.Get()), WrongPKCS7Type);
  // A null structure is reported with the same exception as a wrong type, so callers have one case
  // to handle.
  EXPECT_THROW(GetSigned(nullptr), WrongPKCS7Type);
}

TEST(PKCS7Signers, AreOwnedByTheStructureOnlyOnSuccess) {
  Signer const signer;
  AutoPKCS7 const signedData = OfType(NID_pkcs7_signed);
  AutoPKCS7SignerInfo info = CreateSignerInfo(signer.certificate.Get(), signer.key.Get(), EVP_sha256());
  AddSigner(signedData.Get(), info);
  // The structure has taken the signer information over, and the emptied wrapper can no longer
  // free it a second time.
  EXPECT_TRUE(info.IsEmpty());

  AutoPKCS7 const envelope = OfType(NID_pkcs7_enveloped);
  AutoPKCS7SignerInfo refused = CreateSignerInfo(signer.certificate.Get(), signer.key.Get(), EVP_sha256());
  // An enveloped structure has no place for signers. The refusal leaves the wrapper full, so the
  // caller still owns the object and it is freed with the wrapper.
  EXPECT_THROW(AddSigner(envelope.Get(), refused), PKCS7AddSignerFailed);
  EXPECT_FALSE(refused.IsEmpty());

  // A signer information names its certificate only by issuer and serial number, so the
  // certificate itself must be in the structure before GetSigners can return it. The null argument
  // offers no further certificates to search.
  AddCertificate(signedData.Get(), signer.certificate.Get());
  AutoX509ReferenceStack const signers = GetSigners(signedData.Get(), nullptr);
  ASSERT_EQ(sk_X509_num(signers.Get()), 1);
  EXPECT_EQ(X509_cmp(sk_X509_value(signers.Get(), 0), signer.certificate.Get()), 0);
}

TEST(PKCS7Signers, MatchByIssuerAndSerialNumber) {
  Signer const signer;
  AutoPKCS7SignerInfo const info = CreateSignerInfo(signer.certificate.Get(), signer.key.Get(), EVP_sha256());
  EXPECT_TRUE(Matches(info.Get(), signer.certificate.Get()));
  // Same key and same serial number 42, but a self-signed certificate's issuer is its own name, so
  // only the issuer differs here. The next case keeps the name and changes the serial number to
  // 43.
  AutoX509 const sameSerial = zln_test::SelfSigned("Another", signer.key.Get(), 42);
  EXPECT_FALSE(Matches(info.Get(), sameSerial.Get()));
  AutoX509 const otherSerial = zln_test::SelfSigned("Signer", signer.key.Get(), 43);
  EXPECT_FALSE(Matches(info.Get(), otherSerial.Get()));
  // A missing signer information is answered with false, not with an exception.
  EXPECT_FALSE(Matches(nullptr, signer.certificate.Get()));

  // The pairing of key and certificate is checked when the signer information is created, before
  // anything is signed.
  AutoEVP_PKEY const otherKey = zln_test::ECKey();
  EXPECT_THROW(CreateSignerInfo(signer.certificate.Get(), otherKey.Get(), EVP_sha256()),
               CertificateDoesNotMatchPrivateKey);
}

TEST(PKCS7Encoding, ReadsBackWhatItWrites) {
  Signer const signer;
  AutoPKCS7 const signedData = OfType(NID_pkcs7_signed);
  ContentNew(signedData.Get(), NID_pkcs7_data);
  AddCertificate(signedData.Get(), signer.certificate.Get());
  std::string const der = WritePKCS7(signedData.Get());
  auto const* const bytes = reinterpret_cast<unsigned char const*>(der.data());
  AutoBIO const in = NewBIO(ConstData(bytes, bytes + der.size()));
  AutoPKCS7 const read = ReadPKCS7(in.Get());
  // Going through GetSigned also proves that the type survived the round trip, since it throws for
  // another one.
  EXPECT_EQ(sk_X509_num(GetSigned(read.Get())->cert), 1);

  // The outer DER length still announces the full size, so half the bytes must give an exception
  // and not a partly filled structure.
  AutoBIO const truncated = NewBIO(ConstData(bytes, bytes + der.size() / 2));
  EXPECT_THROW(ReadPKCS7(truncated.Get()), ReadPKCS7Failed);
}

TEST(PKCS7SignerInfoEncoding, LeavesTheCursorOnWhatFollows) {
  Signer const signer;
  AutoPKCS7SignerInfo const info = CreateSignerInfo(signer.certificate.Get(), signer.key.Get(), EVP_sha256());
  // Three spare bytes follow the space for the encoding, so that the test can see where writing
  // and reading stop.
  std::vector<unsigned char> storage(PKCS7SignerInfoWrittenSizeBound(info.Get()) + 3);
  Buffer out(Data(storage.data(), storage.data() + storage.size()));
  WritePKCS7SignerInfo(out, info.Get());
  // Writing moved the cursor to the first unused byte, which gets a marker.
  out.Cursor()[0] = 0xAA;
  ConstBuffer in(ConstData(storage.data(), storage.data() + storage.size()));
  AutoPKCS7SignerInfo const read = ReadPKCS7SignerInfo(in);
  EXPECT_EQ(*in.Cursor(), 0xAA);
  // The storage is the bound plus 3 bytes long, so 3 bytes left means the encoding took exactly as
  // many bytes as the bound promised.
  EXPECT_EQ(in.RemainingLength(), 3U);
  EXPECT_TRUE(Matches(read.Get(), signer.certificate.Get()));

  Buffer tooSmall(Data(storage.data(), storage.data() + 4));
  EXPECT_THROW(WritePKCS7SignerInfo(tooSmall, info.Get()), WritePKCS7SignerInfoFailed);
  // Starting one byte late puts a length octet where the outer tag belongs, so parsing fails at
  // once.
  ConstBuffer garbage(ConstData(storage.data() + 1, storage.data() + storage.size()));
  EXPECT_THROW(ReadPKCS7SignerInfo(garbage), ReadPKCS7SignerInfoFailed);
}

TEST(SignatureAttributes, ComeInTheirOrder) {
  // The bytes not listed are zero. The array has 32 because that is the length of a SHA-256
  // digest.
  unsigned char const digestBytes[32] = {1, 2, 3};
  OpenSSLHashValue const digest(ConstData(digestBytes, digestBytes + 32), NID_sha256);
  AutoX509AttributeStack const signature =
      MakeSignatureAttributeStack(digest, NID_pkcs7_data, NewASN1UTCTimeNow());
  ASSERT_EQ(sk_X509_ATTRIBUTE_num(signature.Get()), 3);
  std::vector<int> nids;
  for (int i = 0; i < 3; ++i)
    nids.push_back(OBJ_obj2nid(X509_ATTRIBUTE_get0_object(sk_X509_ATTRIBUTE_value(signature.Get(), i))));
  // This is also the order DER demands of a SET OF, which sorts by encoded bytes. After the common
  // tag the length octets decide: the content type attribute holds 24 bytes, the signing time 28
  // and the message digest 47.
  EXPECT_EQ(nids, (std::vector<int>{NID_pkcs9_contentType, NID_pkcs9_signingTime, NID_pkcs9_messageDigest}));
  AutoX509AttributeStack const counter = MakeCountersignatureAttributeStack(digest, NewASN1UTCTimeNow());
  // A countersignature is given no content type, which leaves the signing time and the digest.
  EXPECT_EQ(sk_X509_ATTRIBUTE_num(counter.Get()), 2);
  EXPECT_EQ(sk_X509_ATTRIBUTE_num(DuplicateX509AttributeStack(signature.Get()).Get()), 3);
}

TEST(SignatureAttributes, AreSignedInTheirSetForm) {
  Signer const signer;
  unsigned char const digestBytes[32] = {9};
  OpenSSLHashValue const digest(ConstData(digestBytes, digestBytes + 32), NID_sha256);
  AutoX509AttributeStack attributes =
      MakeSignatureAttributeStack(digest, NID_pkcs7_data, NewASN1UTCTimeNow());
  // The attributes are encoded before signing because SignAttributeStack takes the stack away. The
  // whole vector is verified below, so a bound larger than the real encoding would add stray bytes
  // and make the verification fail.
  std::vector<unsigned char> encoding(X509AttributeStackWrittenSizeBound(attributes.Get()));
  Buffer out(Data(encoding.data(), encoding.data() + encoding.size()));
  WriteX509AttributeStack(out, attributes.Get());
  EXPECT_EQ(encoding.front(), 0x31);  // a universal SET

  AutoPKCS7SignerInfo const info =
      SignAttributeStack(std::move(attributes), signer.certificate.Get(), signer.key.Get(), EVP_sha256());
  EXPECT_TRUE(attributes.IsEmpty());
  ASN1_OCTET_STRING const* const signature = info.Get()->enc_digest;
  // This points into the signature that info owns, so info must outlive its use.
  unsigned char const* const bytes = ASN1_STRING_get0_data(signature);
  // A verifier hashes with the digest that the signer information names, for EC keys too.
  ASSERT_EQ(OBJ_obj2nid(info.Get()->digest_alg->algorithm), NID_sha256);
  EXPECT_NO_THROW(VerifySignedHash(ConstData(encoding.data(), encoding.data() + encoding.size()),
                                   ConstData(bytes, bytes + ASN1_STRING_length(signature)), EVP_sha256(),
                                   signer.key.Get()));
}

TEST(BooleanAttributes, EncodeTrueAs255) {
  for (bool const value : {true, false}) {
    AutoX509Attribute const attribute = NewBooleanX509Attribute(NID_pkcs9_challengePassword, value);
    // Given a null pointer, i2d_X509_ATTRIBUTE allocates the buffer itself, and the caller has to
    // release it with OPENSSL_free.
    unsigned char* der = nullptr;
    int const length = i2d_X509_ATTRIBUTE(attribute.Get(), &der);
    ASSERT_GT(length, 3);
    // The boolean is the last thing in the encoding and takes three bytes: tag 01, length 01 and
    // the value. The tag is therefore at length - 3 and the value at length - 1.
    EXPECT_EQ(der[length - 3], 0x01);
    EXPECT_EQ(der[length - 1], value ? 0xFF : 0x00);
    OPENSSL_free(der);
  }
}

TEST(KeyUsageExtension, SetsTheNamedBitsAndIsCritical) {
  // 0x5 is binary 101, which asks for the named bits 0 and 2 and leaves 1 and 3 clear.
  AutoX509Extension const extension = MakeKeyUsageExtension(0x5);
  EXPECT_EQ(X509_EXTENSION_get_critical(extension.Get()), 1);
  EXPECT_EQ(OBJ_obj2nid(X509_EXTENSION_get_object(extension.Get())), NID_key_usage);
  // X509V3_EXT_d2i returns a newly decoded object, which the wrapper has to own and free.
  AutoASN1BitString const bits(static_cast<ASN1_BIT_STRING*>(X509V3_EXT_d2i(extension.Get())));
  EXPECT_TRUE(GetBit(bits.Get(), 0));  // digitalSignature
  EXPECT_FALSE(GetBit(bits.Get(), 1));
  EXPECT_TRUE(GetBit(bits.Get(), 2));  // keyEncipherment
  EXPECT_FALSE(GetBit(bits.Get(), 3));
}

TEST(AltNameExtension, HoldsOneDNSNamePerText) {
  // Makes an owning UTF-8 string from a literal, without its terminating zero.
  auto text = [](char const* t) {
    auto const* b = reinterpret_cast<unsigned char const*>(t);
    return CopiedUString<UTF8>(UStringRef<UTF8>(b, b + std::char_traits<char>::length(t)));
  };
  AutoX509 const certificate = CreateX509();
  AddExtension(certificate.Get(),
               MakeDNSAltSubjectNameExtension({text("a.example"), text("b.example")}).Get());
  EXPECT_EQ(SubjectAltName(certificate.Get()), "DNS:a.example,DNS:b.example");
  // An empty list of names still gives an extension, not an empty wrapper.
  AutoX509Extension const empty = MakeDNSAltSubjectNameExtension(std::vector<CopiedUString<UTF8>>{});
  EXPECT_FALSE(empty.IsEmpty());
  EXPECT_EQ(X509_EXTENSION_get_critical(empty.Get()), 0);
}

TEST(ExtensionStacks, HoldCopiesOfWhatWasPushed) {
  AutoX509Extension const usage = MakeKeyUsageExtension(0x1);
  AutoX509ExtensionStack copies = CreateX509ExtensionStack();
  {
    AutoX509ExtensionStack source = CreateX509ExtensionStack();
    PushX509Extension(source, usage.Get());
    PushX509Extension(source, usage.Get());
    // Pushing a stack appends its elements one by one, and a null stack adds none: 2 + 0 = 2. The
    // source is destroyed at the end of this block, so the later checks would read freed memory if
    // the elements were shared without ownership.
    PushX509Extension(copies, source.Get());
    PushX509Extension(copies, static_cast<STACK_OF(X509_EXTENSION)*>(nullptr));
  }
  ASSERT_EQ(sk_X509_EXTENSION_num(copies.Get()), 2);
  AutoX509Extension const last = PopX509Extension(copies);
  EXPECT_EQ(OBJ_obj2nid(X509_EXTENSION_get_object(last.Get())), NID_key_usage);
  PopX509Extension(copies);
  // Both elements are gone by now, and popping from an empty stack throws instead of returning an
  // empty wrapper.
  EXPECT_THROW(PopX509Extension(copies), PopX509ExtensionFailed);
}

}  // namespace
