/*
 * Checks the extensions and signed attributes that carry product-specific rights and data in
 * certificates, revocation lists and PKCS #7 signer infos. Most certificate and list tests build
 * an object, add extensions, write it to DER and read it back before asking the readers, so that
 * encoding and decoding are both exercised. The attribute tests question a signer info directly in
 * memory. Throughout, the tests separate three outcomes: a value that is present, one that is
 * absent or unreadable, and a null object, which some readers answer and others reject with an
 * exception.
 */
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdint>
#include <ostream>
#include <string>

#include "../X509/TestCertificates.h"
#include "Crypto/ASN1/ASN1Values.h"
#include "Crypto/Extensions/ZLNExtensions.h"
#include "Crypto/Extensions/ZLNObjectIdentifiers.h"
#include "Crypto/PKCS7/PKCS7Extensions.h"
#include "Crypto/X509/X509Stores.h"

namespace {

// The view leaves out the terminating zero and points into the given text, which must outlive it;
// the callers here pass literals.
UStringRef<UTF8> Text(char const* text) {
  auto const* const bytes = reinterpret_cast<unsigned char const*>(text);
  return UStringRef<UTF8>(bytes, bytes + std::char_traits<char>::length(text));
}

// The extension count of 3 and the index 0 used below rely on this certificate starting without
// extensions.
AutoX509 Leaf() {
  AutoEVP_PKEY const key = zln_test::ECKey();
  return zln_test::SelfSigned("Leaf", key.Get());
}

// A certificate as another party would send it: written and read back, so every value goes
// through the extension types' decoders.
AutoX509 Reread(X509* certificate) {
  std::vector<unsigned char> const der = WriteX509(certificate);
  return CreateX509(ConstData(der.data(), der.data() + der.size()));
}

AutoASN1BitString Bits(std::initializer_list<unsigned> set) {
  AutoASN1BitString bits = NewASN1BitString();
  for (unsigned const bit : set) SetBit(bits.Get(), bit, true);
  return bits;
}

TEST(OperatorCapability, IsWrittenOnThreeArcsAndReadFromTheFirstPresent) {
  AutoX509 const all = Leaf();
  AddZLNOperatorCapabilityExtension(all.Get(), Bits({1, 4}).Get());
  // One call writes the same bits three times, once for each arc.
  EXPECT_EQ(X509_get_ext_count(all.Get()), 3);
  AutoASN1BitString const read = GetZLNOperatorCapability(Reread(all.Get()).Get());
  EXPECT_TRUE(GetBit(read.Get(), 1) && GetBit(read.Get(), 4) && !GetBit(read.Get(), 0));

  // Different bits per arc: the system's arc wins, then the wrong arc.
  AutoX509 const mixed = Leaf();
  // The experimental arc goes in first and still loses to the wrong arc added after it, so the
  // rank of the arc decides and not the position in the certificate.
  AddExtension(mixed.Get(),
               MakeX509Extension(ExperimentalZLNOperatorCapabilityExtension(), false, Bits({3}).Get()).Get());
  AddExtension(mixed.Get(),
               MakeX509Extension(ZLNOperatorCapabilityExtensionOnWrongArc(), false, Bits({2}).Get()).Get());
  EXPECT_TRUE(GetBit(GetZLNOperatorCapability(Reread(mixed.Get()).Get()).Get(), 2));
  AddExtension(mixed.Get(), MakeZLNOperatorCapabilityExtensionOnRightArc(Bits({0}).Get()).Get());
  AutoASN1BitString const right = GetZLNOperatorCapability(Reread(mixed.Get()).Get());
  EXPECT_TRUE(GetBit(right.Get(), 0));
  // Bit 2 is still in the certificate under the wrong arc. Its absence here shows that one arc is
  // chosen and the bits of several are not merged.
  EXPECT_FALSE(GetBit(right.Get(), 2));

  EXPECT_THROW(GetZLNOperatorCapability(Leaf().Get()), NoZLNOperatorCapabilityExtension);
  EXPECT_THROW(GetZLNOperatorCapability(nullptr), NoZLNOperatorCapabilityExtension);
}

// Pairs the integer written into the extension with what the readers return. A read of 0 stands
// for a stored zero and also for a value that does not fit.
struct VersionCase {
  char const* name;
  long long value;
  std::uint32_t read;
};

void PrintTo(VersionCase const& c, std::ostream* out) { *out << c.name; }

class ClientCertificateVersion : public ::testing::TestWithParam<VersionCase> {};

TEST_P(ClientCertificateVersion, ReadsOnlyValuesOf32Bits) {
  AutoX509 const certificate = Leaf();
  AutoASN1Integer const value(ASN1_INTEGER_new());
  ASN1_INTEGER_set_int64(value.Get(), GetParam().value);
  AddExtension(certificate.Get(),
               MakeX509Extension(ZLNClientCertificateVersionExtension(), false, value.Get()).Get());
  AddExtension(certificate.Get(),
               MakeX509Extension(ZLNCustomCertificateAuthorityExtension(), false, value.Get()).Get());
  AutoX509 const read = Reread(certificate.Get());
  EXPECT_EQ(GetZLNClientCertificateVersion(read.Get()), GetParam().read);
  EXPECT_EQ(GetZLNCustomCertificateAuthority(read.Get()), GetParam().read);
  // Presence is judged by the value, not by the extension itself: a certificate that carries a 0,
  // or a number out of range, counts as having none.
  EXPECT_EQ(HasZLNCustomCertificateAuthorityExtension(read.Get()), GetParam().read != 0);
}

// The limits lie at 4294967295, the largest value 32 bits hold, and at the next number, which
// reads as 0. Minus one must give 0 too; a plain cast would have turned it into 4294967295.
INSTANTIATE_TEST_SUITE_P(Values, ClientCertificateVersion,
                         ::testing::Values(VersionCase{"One", 1, 1}, VersionCase{"Zero", 0, 0},
                                           VersionCase{"MinusOne", -1, 0},
                                           VersionCase{"Largest", 4294967295LL, 4294967295U},
                                           VersionCase{"TooLarge", 4294967296LL, 0}),
                         [](auto const& info) { return std::string(info.param.name); });

TEST(IntegerExtensions, AreWrittenAsOneAndMissingReadsZero) {
  AutoX509 const certificate = Leaf();
  EXPECT_EQ(GetZLNClientCertificateVersion(certificate.Get()), 0U);
  EXPECT_FALSE(HasZLNCustomCertificateAuthorityExtension(certificate.Get()));
  EXPECT_EQ(GetZLNClientCertificateVersion(nullptr), 0U);
  AddZLNClientCertificateVersionExtension(certificate.Get());
  AddZLNCustomCertificateAuthorityExtension(certificate.Get());
  AutoX509 const read = Reread(certificate.Get());
  EXPECT_EQ(GetZLNClientCertificateVersion(read.Get()), 1U);
  EXPECT_TRUE(HasZLNCustomCertificateAuthorityExtension(read.Get()));
  // Index 0 is the client certificate version, which was added first. It must not be critical,
  // because a verifier that does not know a critical extension has to reject the certificate.
  X509_EXTENSION* const written = X509_get_ext(read.Get(), 0);
  EXPECT_EQ(X509_EXTENSION_get_critical(written), 0);
}

TEST(Roles, AreGrantedByExactBytes) {
  AutoX509 const certificate = Leaf();
  // A user role named Other sits beside the owner roles, so that asking for an owner named Other
  // fails on the kind of role although the name is there.
  AddRoleExtension(certificate.Get(), CustomSiteUserRole(Text("Other")));
  AddRoleExtension(certificate.Get(), CustomSiteOwnerRole(Text("Finance")));
  // A second extension of the same kind: both names must be found, so the search may not end at
  // the first one that differs.
  AddRoleExtension(certificate.Get(), CustomSiteOwnerRole(Text("Payroll")));
  AutoX509 const read = Reread(certificate.Get());
  EXPECT_TRUE(GrantsRole(read.Get(), CustomSiteOwnerRole(Text("Finance"))));
  EXPECT_TRUE(GrantsRole(read.Get(), CustomSiteOwnerRole(Text("Payroll"))));
  EXPECT_FALSE(GrantsRole(read.Get(), CustomSiteOwnerRole(Text("finance"))));
  EXPECT_FALSE(GrantsRole(read.Get(), CustomSiteOwnerRole(Text("Other"))));
  EXPECT_FALSE(GrantsRole(read.Get(), CustomSiteOwnerRole(Text(""))));
  EXPECT_TRUE(GrantsRole(read.Get(), CustomSiteUserRole(Text("Other"))));
  EXPECT_FALSE(GrantsRole(nullptr, CustomSiteUserRole(Text("Other"))));
  EXPECT_EQ(CustomSiteUserRole(Text("x")).NID(), ZLNRoleCustomSiteUserNID());
}

TEST(Roles, StopAtAValueThatDoesNotDecode) {
  AutoX509 const certificate = Leaf();
  // A BOOLEAN where an OCTET STRING belongs, then the role itself.
  unsigned char boolean[] = {0x01, 0x01, 0xFF};
  AutoASN1OctetString const bad = NewASN1OctetString(ConstData(boolean, boolean + sizeof boolean));
  X509_EXTENSION* const raw =
      X509_EXTENSION_create_by_NID(nullptr, CustomSiteOwnerRole(Text("")).NID(), 0, bad.Get());
  AutoX509Extension const owned(raw);
  // The order is the point of this test. The undecodable value comes before the valid role, and
  // the refusal below shows that the search ends there and does not move on to Finance.
  AddExtension(certificate.Get(), raw);
  AddRoleExtension(certificate.Get(), CustomSiteOwnerRole(Text("Finance")));
  EXPECT_FALSE(GrantsRole(Reread(certificate.Get()).Get(), CustomSiteOwnerRole(Text("Finance"))));
}

// The list comes back unsigned, with just an issuer and an update time, so that callers can add
// extensions before they sign.
AutoX509_CRL List(char const* issuer) {
  AutoX509_CRL crl = CreateX509_CRL();
  SetIssuerName(crl.Get(), zln_test::Name({{NID_commonName, issuer}}).Get());
  SetLastUpdate(crl.Get(), NewASN1UTCTimeNow().Get());
  return crl;
}

// Signed, written and read back.
AutoX509_CRL RereadList(X509_CRL* crl, EVP_PKEY* key) {
  // Signing comes after the extensions because the signature covers them. A test that adds another
  // one to the same list has to pass through here again.
  Sign(crl, key, EVP_sha256());
  unsigned char* der = nullptr;
  int const length = i2d_X509_CRL(crl, &der);
  // d2i_X509_CRL advances the pointer it is given. A copy moves, so der keeps the start of the
  // buffer that OPENSSL_free needs.
  unsigned char const* cursor = der;
  AutoX509_CRL read(d2i_X509_CRL(nullptr, &cursor, length));
  OPENSSL_free(der);
  return read;
}

TEST(IndirectRevocations, AreWalkedInOrderAndDeleted) {
  AutoEVP_PKEY const key = zln_test::ECKey();
  AutoX509_CRL const crl = List("Revoker");
  for (char const* issuer : {"First", "Second"}) {
    AutoX509_CRL const inner = List(issuer);
    Sign(inner.Get(), key.Get(), EVP_sha256());
    AddZLNIndirectRevocationExtension(crl.Get(), MakeEmbeddedBody(inner.Get()).Get());
  }
  AutoX509_CRL const read = RereadList(crl.Get(), key.Get());
  int position = 0;
  std::vector<std::string> issuers;
  // position carries the walk from one call to the next, so the same variable goes to both
  // functions. An empty body ends the loop, and position is then -1.
  for (AutoX509_CRL_INFO body = GetFirstZLNIndirectRevocation(read.Get(), position); !body.IsEmpty();
       body = GetNextZLNIndirectRevocation(read.Get(), position)) {
    std::string const der = WriteX509_CRL_INFO(body.Get());
    // The issuer's name stands in the DER as plain characters, so a search for it is enough to
    // tell the two bodies apart.
    issuers.push_back(der.find("First") != std::string::npos ? "First" : "Second");
  }
  EXPECT_EQ(issuers, (std::vector<std::string>{"First", "Second"}));
  EXPECT_EQ(position, -1);
  DeleteZLNIndirectRevocationExtensions(crl.Get());
  EXPECT_TRUE(GetFirstZLNIndirectRevocation(crl.Get(), position).IsEmpty());
  // A list without the extension gives an empty body, but a null list is an error.
  EXPECT_THROW(GetFirstZLNIndirectRevocation(nullptr, position), GetZLNIndirectRevocationFailed);
}

TEST(SupportingCertificates, AreReadOnlyFromASingleExtension) {
  AutoEVP_PKEY const key = zln_test::ECKey();
  AutoX509 const a = zln_test::SelfSigned("A", key.Get());
  AutoX509 const b = zln_test::SelfSigned("B", key.Get());
  AutoX509Stack const both = zln_test::StackOf({a.Get(), b.Get()});
  AutoX509_CRL const crl = List("Revoker");
  // No extension gives an empty stack, the same answer as for the doubled extension further down.
  EXPECT_TRUE(GetSupportingCertificates(crl.Get()).IsEmpty());
  AddSupportingCertificatesExtension(crl.Get(), both.Get());
  AutoX509Stack const read = GetSupportingCertificates(RereadList(crl.Get(), key.Get()).Get());
  ASSERT_EQ(sk_X509_num(read.Get()), 2);
  // The second extension repeats the first and both are readable, yet the reader returns nothing:
  // it does not pick one or join them.
  AddSupportingCertificatesExtension(crl.Get(), both.Get());
  EXPECT_TRUE(GetSupportingCertificates(RereadList(crl.Get(), key.Get()).Get()).IsEmpty());
  DeleteSupportingCertificates(crl.Get());
  // Both copies have to go in a single call.
  EXPECT_EQ(X509_CRL_get_ext_count(crl.Get()), 0);
  EXPECT_THROW(GetSupportingCertificates(nullptr), GetCRLSupportingCertificatesFailed);
}

// A reader given an extension whose value does not decode (a BOOLEAN where its type belongs), on
// a certificate or on a list: it answers as if the extension were absent, and leaves no reasons
// queued that the next, unrelated OpenSSL failure would report as its own.
struct UndecodableCase {
  char const* name;
  // Kept as a function and called in the test body, after the global setup has initialised
  // OpenSSL; the table itself is built earlier than that.
  int (*extension)();
  bool onList;
  // Receives both objects, uses the one onList selects, and holds the expectation for its own way
  // of reporting absence.
  void (*read)(X509* certificate, X509_CRL* crl);
};

void PrintTo(UndecodableCase const& c, std::ostream* out) { *out << c.name; }

class UndecodableExtension : public ::testing::TestWithParam<UndecodableCase> {};

TEST_P(UndecodableExtension, ReadsAsAbsentAndLeavesNoErrorQueued) {
  AutoX509 const certificate = Leaf();
  AutoX509_CRL const crl = List("Revoker");
  // This is well-formed DER, so the readers fail on the type of the value and not on a damaged
  // length.
  unsigned char boolean[] = {0x01, 0x01, 0xFF};
  AutoASN1OctetString const bad = NewASN1OctetString(ConstData(boolean, boolean + sizeof boolean));
  AutoX509Extension const extension(
      X509_EXTENSION_create_by_NID(nullptr, GetParam().extension(), 0, bad.Get()));
  ASSERT_FALSE(extension.IsEmpty());
  if (GetParam().onList) {
    AddExtension(crl.Get(), extension.Get());
  } else {
    AddExtension(certificate.Get(), extension.Get());
  }
  // Building the objects may have queued errors of its own. Clearing them here makes the final
  // check speak for the reader alone.
  ERR_clear_error();
  GetParam().read(certificate.Get(), crl.Get());
  EXPECT_EQ(ERR_peek_error(), 0UL);
}

INSTANTIATE_TEST_SUITE_P(
    Readers, UndecodableExtension,
    ::testing::Values(
        UndecodableCase{
            "Role", [] { return CustomSiteOwnerRole(Text("")).NID(); }, false,
            [](X509* c, X509_CRL*) { EXPECT_FALSE(GrantsRole(c, CustomSiteOwnerRole(Text("")))); }},
        UndecodableCase{"ClientCertificateVersion", ZLNClientCertificateVersionExtension, false,
                        [](X509* c, X509_CRL*) { EXPECT_EQ(GetZLNClientCertificateVersion(c), 0U); }},
        UndecodableCase{
            "CustomCertificateAuthority", ZLNCustomCertificateAuthorityExtension, false,
            [](X509* c, X509_CRL*) { EXPECT_FALSE(HasZLNCustomCertificateAuthorityExtension(c)); }},
        UndecodableCase{"OperatorCapability", ZLNOperatorCapabilityExtensionOnRightArc, false,
                        [](X509* c, X509_CRL*) {
                          // This reader reports absence by throwing, so the exception is the
                          // expected answer, and the error queue must be empty after it as well.
                          EXPECT_THROW(GetZLNOperatorCapability(c), NoZLNOperatorCapabilityExtension);
                        }},
        UndecodableCase{"SupportingCertificates", SupportingCertificatesExtension, true,
                        [](X509*, X509_CRL* l) { EXPECT_TRUE(GetSupportingCertificates(l).IsEmpty()); }},
        UndecodableCase{"IndirectRevocation", ZLNIndirectRevocationExtension, true, [](X509*, X509_CRL* l) {
                          int position = 0;
                          EXPECT_TRUE(GetFirstZLNIndirectRevocation(l, position).IsEmpty());
                        }}));

TEST(TimeErrorsWhenVerifying, AreOverlookedUnlessAClientCertificateVersionIsPresent) {
  AutoEVP_PKEY const rootKey = zln_test::ECKey();
  AutoEVP_PKEY const leafKey = zln_test::ECKey();
  AutoX509 const root =
      zln_test::SelfSigned("Root", rootKey.Get(), 1, {{NID_basic_constraints, "critical,CA:TRUE"}});
  // Makes a leaf that was valid from two hours ago until one hour ago. The version extension has
  // to go in before Sign, since the signature covers it.
  auto expiredLeaf = [&](bool withVersion) {
    AutoX509_NAME const subject = zln_test::Name({{NID_commonName, "Leaf"}});
    AutoX509 leaf = zln_test::Certificate(subject.Get(), X509_get_subject_name(root.Get()), leafKey.Get(),
                                          rootKey.Get(), 7);
    SetNotBefore(leaf.Get(), NewASN1UTCTime(-7200).Get());
    SetNotAfter(leaf.Get(), NewASN1UTCTime(-3600).Get());
    if (withVersion) AddZLNClientCertificateVersionExtension(leaf.Get());
    Sign(leaf.Get(), rootKey.Get(), EVP_sha256());
    return leaf;
  };
  AutoX509_STORE const store = NewX509_STORE();
  AddToX509_STORE(store.Get(), root.Get());
  // The callback has the last word on each verification error, and this is what lets the expired
  // leaf through.
  X509_STORE_set_verify_cb(store.Get(), IgnoreTimeErrorsWhenVerifying);
  // Two certificates, the leaf and its root: the chain is built although the leaf has expired.
  EXPECT_EQ(sk_X509_num(BuildVerifiedChain(store.Get(), expiredLeaf(false).Get(), nullptr, 0).Get()), 2);
  EXPECT_THROW(BuildVerifiedChain(store.Get(), expiredLeaf(true).Get(), nullptr, 0), X509VerifyError<10>);

  AutoX509_NAME const subject = zln_test::Name({{NID_commonName, "Future"}});
  AutoX509 future = zln_test::Certificate(subject.Get(), X509_get_subject_name(root.Get()), leafKey.Get(),
                                          rootKey.Get(), 8);
  // Validity begins an hour from now. The version extension is present, yet the chain is accepted,
  // so the extension makes expiry count but not a start that still lies ahead.
  SetNotBefore(future.Get(), NewASN1UTCTime(3600).Get());
  AddZLNClientCertificateVersionExtension(future.Get());
  Sign(future.Get(), rootKey.Get(), EVP_sha256());
  EXPECT_EQ(sk_X509_num(BuildVerifiedChain(store.Get(), future.Get(), nullptr, 0).Get()), 2);
}

// A signer info carrying one signed attribute of the given type and value.
AutoPKCS7SignerInfo SignerWith(int nid, int type, void* value) {
  AutoPKCS7SignerInfo signer(PKCS7_SIGNER_INFO_new());
  // The signer info takes over value itself, not a copy, so the caller must not free it
  // afterwards. NID_undef leaves the signer without attributes.
  if (nid != NID_undef) PKCS7_add_signed_attribute(signer.Get(), nid, type, value);
  return signer;
}

AutoPKCS7SignerInfo SignerWithAttribute(AutoX509Attribute attribute) {
  AutoPKCS7SignerInfo signer(PKCS7_SIGNER_INFO_new());
  AutoX509AttributeStack stack(sk_X509_ATTRIBUTE_new_null());
  // Release hands the attribute to the stack; without it, two owners would free the same
  // attribute.
  sk_X509_ATTRIBUTE_push(stack.Get(), attribute.Release());
  // PKCS7_set_signed_attributes stores duplicates, so the signer does not depend on the local
  // stack, which is gone after the return.
  PKCS7_set_signed_attributes(signer.Get(), stack.Get());
  return signer;
}

struct AuthorizationCase {
  char const* name;
  int present;  // -1 absent, 0 FALSE, 1 TRUE
  // Matters only when the attribute is absent. An explicit FALSE is denied whether or not it is
  // required.
  bool required;
  bool passes;
};

void PrintTo(AuthorizationCase const& c, std::ostream* out) { *out << c.name; }

class ActionAuthorization : public ::testing::TestWithParam<AuthorizationCase> {};

TEST_P(ActionAuthorization, PassesOnTrueOrOnAbsenceWhenNotRequired) {
  AutoPKCS7SignerInfo const signer =
      GetParam().present < 0 ? AutoPKCS7SignerInfo(PKCS7_SIGNER_INFO_new())
                             : SignerWithAttribute(MakeZLNActionAuthorizationAttribute(GetParam().present));
  if (GetParam().passes) {
    EXPECT_NO_THROW(CheckZLNActionAuthorization(signer.Get(), GetParam().required));
  } else {
    EXPECT_THROW(CheckZLNActionAuthorization(signer.Get(), GetParam().required), ActionAuthorizationDenied);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ActionAuthorization,
                         ::testing::Values(AuthorizationCase{"TrueRequired", 1, true, true},
                                           AuthorizationCase{"TrueOptional", 1, false, true},
                                           AuthorizationCase{"FalseRequired", 0, true, false},
                                           AuthorizationCase{"FalseOptional", 0, false, false},
                                           AuthorizationCase{"AbsentRequired", -1, true, false},
                                           AuthorizationCase{"AbsentOptional", -1, false, true}),
                         [](auto const& info) { return std::string(info.param.name); });

TEST(ActionAuthorizationValue, OfAnotherTypeGivesTheDefault) {
  AutoASN1OctetString const octets = NewASN1OctetString();
  AutoPKCS7SignerInfo const signer =
      SignerWith(ZLNActionAuthorizationNID(), V_ASN1_OCTET_STRING, octets.Get());
  // The signer info now owns the octets.
  const_cast<AutoASN1OctetString&>(octets).Release();
  // An OCTET STRING is not the expected type, so the caller's default comes back, once as true and
  // once as false. A null signer info throws and gets no default.
  EXPECT_TRUE(GetZLNActionAuthorization(signer.Get(), true));
  EXPECT_FALSE(GetZLNActionAuthorization(signer.Get(), false));
  EXPECT_THROW(GetZLNActionAuthorization(nullptr, true), GetZLNActionAuthorizationFailed);
}

TEST(IntendedSite, MustMatchWhenPresent) {
  AutoPKCS7SignerInfo const signer = SignerWithAttribute(MakeIntendedSiteAttribute(Text("Finance")));
  EXPECT_NO_THROW(CheckZLNIntendedSite(signer.Get(), Text("Finance"), true));
  // The comparison is exact: neither another letter case nor a name that merely starts with
  // Finance will do. A wrong site is refused even when the attribute is optional.
  EXPECT_THROW(CheckZLNIntendedSite(signer.Get(), Text("finance"), false), IntendedSiteDoesNotMatch);
  EXPECT_THROW(CheckZLNIntendedSite(signer.Get(), Text("Finance2"), false), IntendedSiteDoesNotMatch);

  AutoPKCS7SignerInfo const none(PKCS7_SIGNER_INFO_new());
  // Without the attribute only the last argument decides, and the failure has its own exception,
  // distinct from a mismatch.
  EXPECT_NO_THROW(CheckZLNIntendedSite(none.Get(), Text("Finance"), false));
  EXPECT_THROW(CheckZLNIntendedSite(none.Get(), Text("Finance"), true), IntendedSiteNotPresent);
  EXPECT_THROW(CheckZLNIntendedSite(nullptr, Text("Finance"), false), GetZLNIntendedSiteFailed);
}

TEST(IntendedSite, OfAnotherStringTypeCountsAsAbsent) {
  ASN1_UTF8STRING* const text = ASN1_UTF8STRING_new();
  // A length of -1 makes OpenSSL measure the text up to its terminating zero.
  ASN1_STRING_set(text, "Finance", -1);
  AutoPKCS7SignerInfo const signer = SignerWith(ZLNIntendedSiteNID(), V_ASN1_UTF8STRING, text);
  // The UTF8String is never compared: a different site passes while the attribute is optional, and
  // the very same name fails once it is required.
  EXPECT_NO_THROW(CheckZLNIntendedSite(signer.Get(), Text("Other"), false));
  EXPECT_THROW(CheckZLNIntendedSite(signer.Get(), Text("Finance"), true), IntendedSiteNotPresent);
}

}  // namespace
