#include <gtest/gtest.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include "Crypto/X509/X509IssuerChecks.h"
#include "Crypto/X509/X509Stacks.h"
#include "Crypto/X509/X509Stores.h"
#include "Formats/MIME/TransferEncodings.h"
#include "TestCertificates.h"

namespace {

using zln_test::Name;

struct NameCase {
  char const* label;
  std::vector<std::pair<int, std::string>> a;
  std::vector<std::pair<int, std::string>> b;
  int type;  // the string type both names are made with
  bool equal;
};
void PrintTo(NameCase const& c, std::ostream* os) { *os << c.label; }

class NameComparison : public ::testing::TestWithParam<NameCase> {};

TEST_P(NameComparison, FollowsTheSystemsRules) {
  NameCase const& c = GetParam();
  AutoX509_NAME const a = Name(c.a, c.type);
  AutoX509_NAME const b = Name(c.b, c.type);
  EXPECT_EQ(ZLN_x509_name_cmp(a.Get(), b.Get()) == 0, c.equal);
  EXPECT_EQ(ZLN_x509_name_cmp(b.Get(), a.Get()) == 0, c.equal);
}

int const CN = NID_commonName;
int const O = NID_organizationName;
int const OU = NID_organizationalUnitName;
int const Mail = NID_pkcs9_emailAddress;
int const UTF8String = V_ASN1_UTF8STRING;  // stored as it is, whatever the string mask

INSTANTIATE_TEST_SUITE_P(
    Cases, NameComparison,
    ::testing::Values(
        NameCase{"CustomActionsEntryIsPassedOver",
                 {{O, "Site"}, {CN, "A"}, {OU, "CustomActions: x"}},
                 {{O, "Site"}, {CN, "A"}, {OU, "CustomActions: yy"}},
                 MBSTRING_ASC,
                 true},
        NameCase{"RetrievedPropertiesEntryIsPassedOver",
                 {{O, "Site"}, {CN, "A"}, {OU, "CustomRetrievedProperties:1"}},
                 {{O, "Site"}, {CN, "A"}},
                 MBSTRING_ASC,
                 true},
        NameCase{"CaseAndWhiteSpaceOfPrintable",
                 {{O, "Big  Site "}, {CN, "Alpha"}},
                 {{O, " big site"}, {CN, "ALPHA"}},
                 MBSTRING_ASC,
                 true},
        NameCase{"UTF8StringsAreExact", {{O, "Big Site"}}, {{O, "big site"}}, UTF8String, false},
        NameCase{"OtherText", {{O, "Site"}, {CN, "A"}}, {{O, "Site"}, {CN, "B"}}, MBSTRING_ASC, false},
        NameCase{"DifferentLengths", {{O, "Site"}, {CN, "A"}}, {{CN, "A"}}, MBSTRING_ASC, false},
        NameCase{
            "MailAddressCase", {{Mail, "Who@Example.org"}}, {{Mail, "who@example.org"}}, MBSTRING_ASC, true},
        NameCase{"CaseCountsUnderOtherAttributeIA5",
                 {{NID_domainComponent, "Org"}},
                 {{NID_domainComponent, "org"}},
                 MBSTRING_ASC,
                 false}));

TEST(NameComparison, PrintableAndUTF8OfTheSameTextDiffer) {
  AutoX509_NAME const printable = Name({{CN, "Same"}}, MBSTRING_ASC);
  AutoX509_NAME const utf8 = Name({{CN, "Same"}}, UTF8String);
  EXPECT_NE(ZLN_x509_name_cmp(printable.Get(), utf8.Get()), 0);
}

std::string Base64Of(X509* certificate) {
  auto const der = WriteX509(certificate);
  return Base64Encode(ConstData(der.data(), der.size()));
}

TEST(EquivalentSubjects, CandidateWithTheOtherSubjectOfAPairIssues) {
  AutoEVP_PKEY const caKey = zln_test::ECKey();
  AutoX509_NAME const oldName = Name({{O, "Site"}, {CN, "Old issue"}});
  AutoX509_NAME const newName = Name({{O, "Site"}, {CN, "New issue"}});
  AutoX509 const oldIssue = zln_test::Certificate(oldName.Get(), oldName.Get(), caKey.Get(), caKey.Get(), 7,
                                                  {{NID_basic_constraints, "critical,CA:TRUE"}});
  AutoX509 const newIssue = zln_test::Certificate(newName.Get(), newName.Get(), caKey.Get(), caKey.Get(), 7,
                                                  {{NID_basic_constraints, "critical,CA:TRUE"}});
  AutoEVP_PKEY const leafKey = zln_test::ECKey();
  AutoX509_NAME const leafName = Name({{CN, "leaf"}});
  AutoX509 const leaf = zln_test::Certificate(leafName.Get(), oldName.Get(), leafKey.Get(), caKey.Get(), 9);

  std::string const first = Base64Of(oldIssue.Get());
  std::string const second = Base64Of(newIssue.Get());
  EquivalentSubjectHolder const table(std::vector<EquivalentSubjectText>{{first.c_str(), second.c_str()}});
  EXPECT_NE(X509_NAME_cmp(oldName.Get(), newName.Get()), 0);
  EXPECT_EQ(table.CompareNames(oldName.Get(), newName.Get()), 0);
  EXPECT_EQ(table.CheckIssued(nullptr, leaf.Get(), newIssue.Get()), 1);
  // Without the table the names differ and the candidate did not issue it.
  EXPECT_EQ(ZLN_check_issued(nullptr, leaf.Get(), newIssue.Get()), 0);
  EXPECT_EQ(ZLN_check_issued(nullptr, leaf.Get(), oldIssue.Get()), 1);
}

TEST(VerifiedChain, BuildsToTheTrustAnchorOrThrowsTheResult) {
  AutoEVP_PKEY const caKey = zln_test::ECKey();
  AutoX509_NAME const caName = Name({{CN, "Root"}});
  AutoX509 const root = zln_test::Certificate(caName.Get(), caName.Get(), caKey.Get(), caKey.Get(), 1,
                                              {{NID_basic_constraints, "critical,CA:TRUE"}});
  AutoEVP_PKEY const leafKey = zln_test::ECKey();
  AutoX509_NAME const leafName = Name({{CN, "Leaf"}});
  AutoX509 const leaf = zln_test::Certificate(leafName.Get(), caName.Get(), leafKey.Get(), caKey.Get(), 2);

  AutoX509_STORE const store = NewX509_STORE();
  EXPECT_FALSE(X509_STOREContains(store.Get(), root.Get()));
  AddToX509_STOREIfNecessary(store.Get(), root.Get());
  AddToX509_STOREIfNecessary(store.Get(), root.Get());
  EXPECT_TRUE(X509_STOREContains(store.Get(), root.Get()));
  AutoX509Stack const chain = BuildVerifiedChain(store.Get(), leaf.Get(), nullptr, 0);
  ASSERT_EQ(sk_X509_num(chain.Get()), 2);
  EXPECT_EQ(sk_X509_value(chain.Get(), 1), root.Get());

  AutoX509_STORE const empty = NewX509_STORE();
  EXPECT_THROW(BuildVerifiedChain(empty.Get(), leaf.Get(), nullptr, 0), X509VerifyError<20>);
  EXPECT_THROW(BuildVerifiedChain(nullptr, leaf.Get(), nullptr, 0), NoTrustedCertificates);
}

TEST(StoreDuplicate, KeepsObjectsAndTheUsersSlot) {
  AutoEVP_PKEY const key = zln_test::ECKey();
  AutoX509 const root = zln_test::SelfSigned("Root", key.Get());
  AutoX509_STORE const store = NewX509_STORE();
  AddToX509_STORE(store.Get(), root.Get());
  int marker = 0;
  ASSERT_GE(X509StoreUserDataIndex(), 0);
  X509_STORE_set_ex_data(store.Get(), X509StoreUserDataIndex(), &marker);
  AutoX509_STORE const copy = DuplicateX509_STORE(store.Get());
  EXPECT_TRUE(X509_STOREContains(copy.Get(), root.Get()));
  EXPECT_EQ(X509_STORE_get_ex_data(copy.Get(), X509StoreUserDataIndex()), &marker);
}

TEST(IssuerCheck, RecordsEveryFailureButTheNameMismatch) {
  AutoEVP_PKEY const caKey = zln_test::ECKey();
  AutoX509_NAME const caName = Name({{CN, "Signing only"}});
  AutoX509 const noCertSign = zln_test::Certificate(caName.Get(), caName.Get(), caKey.Get(), caKey.Get(), 1,
                                                    {{NID_key_usage, "digitalSignature"}});
  AutoEVP_PKEY const leafKey = zln_test::ECKey();
  AutoX509_NAME const leafName = Name({{CN, "Leaf"}});
  AutoX509 const leaf = zln_test::Certificate(leafName.Get(), caName.Get(), leafKey.Get(), caKey.Get(), 2);
  AutoX509 const stranger = zln_test::SelfSigned("Stranger", caKey.Get());

  AutoX509_STORE const store = NewX509_STORE();
  AutoX509_STORE_CTX const context(store.Get(), leaf.Get(), nullptr);
  EXPECT_EQ(ZLN_check_issued(context.Get(), leaf.Get(), stranger.Get()), 0);
  EXPECT_EQ(context.Error(), X509_V_OK);
  EXPECT_EQ(ZLN_check_issued(context.Get(), leaf.Get(), noCertSign.Get()), 0);
  EXPECT_EQ(context.Error(), X509_V_ERR_KEYUSAGE_NO_CERTSIGN);
  EXPECT_EQ(context.getCTX(), store.Get());
}

TEST(SubjectNames, ASCIIOnlyNamesFollowTheStringMask) {
  EXPECT_TRUE(CanCreateASCIIOnlySubjectNames());
  ASSERT_EQ(ASN1_STRING_set_default_mask_asc("utf8only"), 1);
  EXPECT_FALSE(CanCreateASCIIOnlySubjectNames());
  ASSERT_EQ(ASN1_STRING_set_default_mask_asc("default"), 1);
  EXPECT_TRUE(CanCreateASCIIOnlySubjectNames());
}

}  // namespace
