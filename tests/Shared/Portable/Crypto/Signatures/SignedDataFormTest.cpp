// The form a signature must have beyond what OpenSSL verifies: each field that verification
// ignores, changed in a signature made here, makes its signer refused; the signature as made
// passes, and a set refuses to verify a signer of a changed structure.

#include <gtest/gtest.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <functional>
#include <ostream>
#include <string>

#include "../X509/TestCertificates.h"
#include "Crypto/Digests/OpenSSLHashReceiver.h"
#include "Crypto/OpenSSL/OpenSSLOwners.h"
#include "Crypto/Signatures/PKCS7SignatureSet.h"
#include "Crypto/Signatures/SignedDataForm.h"
#include "Formats/MIME/Hashes/HashAlgorithmSet.h"

namespace signed_data_form_test {

namespace {

// Issues an RSA signer certificate under an EC root, signs a short text and runs copies of the
// signature, altered one field at a time, through the strict form checks. Each table row pairs an
// edit, made directly in the PKCS7 structure, with the answers expected from IsStrictSignedData
// and IsStrictSignerInfo. The parameterized test makes a new signature for each row, edits it,
// encodes and parses it, then asks both functions. The tests share one set of parties, whose
// members are initialized in declaration order: keys before certificates, and the root before the
// signer it issues.
struct Parties {
  AutoEVP_PKEY rootKey = zln_test::ECKey();
  // EVP_PKEY_Q_keygen is variadic and reads the RSA key size as a size_t, so the cast matters: a
  // plain int could be read with the wrong width.
  AutoEVP_PKEY signerKey = AutoEVP_PKEY(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", std::size_t(2048)));
  AutoX509 root = zln_test::SelfSigned("Root", rootKey.Get(), 1, {{NID_basic_constraints, "critical,CA:TRUE"}});
  AutoX509 signer = [this] {
    AutoX509_NAME const subject = zln_test::Name({{NID_commonName, "Signer"}});
    return zln_test::Certificate(subject.Get(), X509_get_subject_name(root.Get()), signerKey.Get(), rootKey.Get(), 9,
                                 {}, root.Get());
  }();
};

// The local static is built on first use, so RSA key generation is paid for once and the borrowed
// pointers stay valid while the tests run.
Parties const& TheParties() {
  static Parties const parties;
  return parties;
}

std::string const kContent = "signed content";

// PKCS7_DETACHED leaves the content out of the structure, and PKCS7_BINARY signs the bytes without
// converting them to MIME text form. The null certificate list adds nothing beyond the signer's
// own certificate.
AutoPKCS7 Sign(int flags = PKCS7_DETACHED | PKCS7_BINARY | PKCS7_NOSMIMECAP) {
  Parties const& p = TheParties();
  AutoBIO const in = NewBIO(ConstData(std::string_view(kContent)));
  return AutoPKCS7(PKCS7_sign(p.signer.Get(), p.signerKey.Get(), nullptr, in.Get(), flags));
}

// The pointer is borrowed from the signature and must not outlive it. Index 0 is enough because
// Sign adds a single signer.
PKCS7_SIGNER_INFO* SignerInfo(PKCS7* signature) { return sk_PKCS7_SIGNER_INFO_value(PKCS7_get_signer_info(signature), 0); }

// ASN1_TYPE_free accepts null, so an algorithm without a parameter works too. ASN1_TYPE_set takes
// ownership of the value, which is why it is not freed here. A type other than V_ASN1_OCTET_STRING
// gives a NULL parameter.
void SetParameter(X509_ALGOR* algorithm, int type) {
  ASN1_TYPE_free(algorithm->parameter);
  algorithm->parameter = ASN1_TYPE_new();
  if (type == V_ASN1_OCTET_STRING) {
    ASN1_OCTET_STRING* const value = ASN1_OCTET_STRING_new();
    ASN1_TYPE_set(algorithm->parameter, V_ASN1_OCTET_STRING, value);
  } else {
    ASN1_TYPE_set(algorithm->parameter, V_ASN1_NULL, nullptr);
  }
}

struct Case {
  char const* name;
  std::function<void(PKCS7*)> change;
  // The structure as a whole, and its signer, keep the form.
  bool structure;
  bool strict;
};

// GoogleTest finds this overload by the argument's type and prints the row's name on failure
// instead of the raw bytes of the struct.
void PrintTo(Case const& c, std::ostream* out) { *out << c.name; }

Case const kCases[] = {
    {"as made", [](PKCS7*) {}, true, true},
    {"signed data of version 2", [](PKCS7* s) { ASN1_INTEGER_set(s->d.sign->version, 2); }, false, false},
    {"content of another type",
     [](PKCS7* s) { s->d.sign->contents->type = OBJ_nid2obj(NID_pkcs7_enveloped); }, false, false},
    {"the digest list naming another digest",
     [](PKCS7* s) {
       // SHA-1 is still a well-formed list entry, so the structure passes; the signer fails
       // because its own digest is no longer in the list.
       X509_ALGOR_set0(sk_X509_ALGOR_value(s->d.sign->md_algs, 0), OBJ_nid2obj(NID_sha1), V_ASN1_NULL, nullptr);
     },
     true, false},
    {"a digest of the list with a parameter",
     [](PKCS7* s) { SetParameter(sk_X509_ALGOR_value(s->d.sign->md_algs, 0), V_ASN1_OCTET_STRING); }, false, false},
    {"a digest of the list with a NULL parameter",
     [](PKCS7* s) { SetParameter(sk_X509_ALGOR_value(s->d.sign->md_algs, 0), V_ASN1_NULL); }, true, true},
    {"a signer of version 0", [](PKCS7* s) { ASN1_INTEGER_set(SignerInfo(s)->version, 0); }, true, false},
    {"the signer's digest with a parameter",
     [](PKCS7* s) { SetParameter(SignerInfo(s)->digest_alg, V_ASN1_OCTET_STRING); }, true, false},
    {"the signer's signature algorithm with a parameter",
     [](PKCS7* s) { SetParameter(SignerInfo(s)->digest_enc_alg, V_ASN1_OCTET_STRING); }, true, false},
    {"a signature algorithm of another key type",
     [](PKCS7* s) { X509_ALGOR_set0(SignerInfo(s)->digest_enc_alg, OBJ_nid2obj(NID_dsa), V_ASN1_UNDEF, nullptr); },
     true, false},
    {"a signature algorithm of another digest",
     [](PKCS7* s) {
       X509_ALGOR_set0(SignerInfo(s)->digest_enc_alg, OBJ_nid2obj(NID_sha1WithRSAEncryption), V_ASN1_NULL, nullptr);
     },
     true, false},
    {"a signature algorithm of the signer's digest",
     [](PKCS7* s) {
       // This identifier names both RSA and SHA-256, which agree with the signer's key and digest,
       // so it passes where the SHA-1 variant above does not.
       X509_ALGOR_set0(SignerInfo(s)->digest_enc_alg, OBJ_nid2obj(NID_sha256WithRSAEncryption), V_ASN1_NULL, nullptr);
     },
     true, true},
    {"an unknown signature algorithm",
     [](PKCS7* s) {
       // The 1 makes OBJ_txt2obj read the text as a dotted number only. X509_ALGOR_set0 takes over
       // the new object.
       X509_ALGOR_set0(SignerInfo(s)->digest_enc_alg, OBJ_txt2obj("1.2.3.4.5", 1), V_ASN1_UNDEF, nullptr);
     },
     true, false},
    {"the issuer in another string type",
     [](PKCS7* s) {
       // The name still reads "Root", and X509_NAME_cmp, which compares a canonical form, can
       // treat the two encodings as equal. The row therefore demands a stricter comparison of the
       // issuer.
       X509_NAME* const name = X509_NAME_new();
       X509_NAME_add_entry_by_NID(name, NID_commonName, V_ASN1_UTF8STRING,
                                  reinterpret_cast<unsigned char const*>("Root"), 4, -1, 0);
       X509_NAME_free(SignerInfo(s)->issuer_and_serial->issuer);
       SignerInfo(s)->issuer_and_serial->issuer = name;
     },
     true, false},
};

class SignedDataForm : public ::testing::TestWithParam<Case> {};

TEST_P(SignedDataForm, RefusesEveryFieldVerificationIgnores) {
  Case const& c = GetParam();
  AutoPKCS7 const signature = Sign();
  ASSERT_FALSE(signature.IsEmpty());
  c.change(signature.Get());
  // Through an encoding and back, as a received signature arrives.
  unsigned char* der = nullptr;
  // With a null output pointer i2d_PKCS7 allocates the buffer itself, so it has to be released
  // with OPENSSL_free.
  int const length = i2d_PKCS7(signature.Get(), &der);
  ASSERT_GT(length, 0);
  // d2i_PKCS7 advances the pointer it is given; the separate cursor keeps der at the start of the
  // allocation for the free.
  unsigned char const* cursor = der;
  AutoPKCS7 const received(d2i_PKCS7(nullptr, &cursor, length));
  OPENSSL_free(der);
  ASSERT_FALSE(received.IsEmpty());
  EXPECT_EQ(IsStrictSignedData(received.Get()), c.structure);
  EXPECT_EQ(IsStrictSignerInfo(received.Get(), SignerInfo(received.Get()), TheParties().signer.Get()), c.strict);
}

INSTANTIATE_TEST_SUITE_P(Table, SignedDataForm, ::testing::ValuesIn(kCases));

TEST(SignedDataFormOf, AnEmbeddedContentOrAMissingPartIsRefused) {
  AutoPKCS7 const embedded = Sign(PKCS7_BINARY | PKCS7_NOSMIMECAP);
  ASSERT_FALSE(embedded.IsEmpty());
  EXPECT_FALSE(IsStrictSignedData(embedded.Get()));
  AutoPKCS7 const detached = Sign();
  EXPECT_FALSE(IsStrictSignedData(nullptr));
  EXPECT_FALSE(IsStrictSignerInfo(detached.Get(), nullptr, TheParties().signer.Get()));
  EXPECT_FALSE(IsStrictSignerInfo(detached.Get(), SignerInfo(detached.Get()), nullptr));
}

TEST(SignedDataFormOf, ASetVerifiesNoSignerOfAChangedStructure) {
  HashSet hashes;
  // One digest of the content serves both rounds, since both signatures cover the same bytes.
  StartReceiveAndEnd(hashes(HashAlgorithmSet(NID_sha256)), ConstData(std::string_view(kContent)));
  for (bool const changed : {false, true}) {
    AutoPKCS7 signature = Sign();
    // The version is not covered by the signature value, so the cryptography still holds and the
    // form alone decides. The edit has to come before Add, which is given the signature by move.
    if (changed) ASN1_INTEGER_set(signature.Get()->d.sign->version, 3);
    PKCS7SignatureSet set;
    set.Add(std::move(signature));
    set.VerifySigners(hashes);
    EXPECT_EQ(set.VerifiedSigners().size(), changed ? 0u : 1u);
  }
}

}  // namespace

}  // namespace signed_data_form_test
