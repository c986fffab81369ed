#include <gtest/gtest.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "Crypto/X509/X509RevocationLists.h"
#include "Crypto/X509/X509Stacks.h"
#include "TestCertificates.h"

namespace {

AutoX509_CRL List(char const* lastUpdate) {
  AutoX509_CRL crl = CreateX509_CRL();
  if (lastUpdate) {
    AutoASN1UTCTime const time(ASN1_STRING_type_new(V_ASN1_UTCTIME));
    ASN1_STRING_set(time.Get(), lastUpdate, -1);
    X509_CRL_set1_lastUpdate(crl.Get(), time.Get());
  }
  return crl;
}

TEST(RevocationListReplacement, NewerReplacesEqualDoesNot) {
  AutoX509_CRL const older = List("200101000000Z");
  AutoX509_CRL const newer = List("210101000000Z");
  AutoX509_CRL const same = List("210101000000Z");
  AutoX509_CRL const unreadable = List("2101010000Z");
  EXPECT_TRUE(ShouldReplace(newer.Get(), older.Get()));
  EXPECT_FALSE(ShouldReplace(older.Get(), newer.Get()));
  EXPECT_FALSE(ShouldReplace(same.Get(), newer.Get()));
  EXPECT_FALSE(ShouldReplace(unreadable.Get(), newer.Get()));
  EXPECT_TRUE(ShouldReplace(newer.Get(), unreadable.Get()));
}

AutoX509_REVOKED Entry(long serial, bool critical) {
  AutoX509_REVOKED entry = CreateX509_REVOKED();
  SetSerialNumber(entry.Get(), NewASN1Integer(serial).Get());
  SetRevocationDate(entry.Get(), NewASN1UTCTimeNow().Get());
  if (critical) {
    AutoASN1Integer const number = NewASN1Integer(1);
    X509_REVOKED_add1_ext_i2d(entry.Get(), NID_crl_number, number.Get(), 1, X509V3_ADD_DEFAULT);
  }
  return entry;
}

TEST(RevocationTest, FirstEntryOfTheSerialDecides) {
  AutoX509_CRL const crl = CreateX509_CRL();
  AddX509_REVOKED(crl.Get(), Entry(5, true));
  AddX509_REVOKED(crl.Get(), Entry(5, false));
  AddX509_REVOKED(crl.Get(), Entry(6, false));
  STACK_OF(X509_REVOKED)* const entries = X509_CRL_get_REVOKED(crl.Get());
  EXPECT_FALSE(RevokesSerialNumber(entries, nullptr, NewASN1Integer(5).Get()));
  EXPECT_TRUE(RevokesSerialNumber(entries, nullptr, NewASN1Integer(6).Get()));
  EXPECT_FALSE(RevokesSerialNumber(entries, nullptr, NewASN1Integer(7).Get()));
}

TEST(RevocationLists, ExtensionsIssuerAndStacks) {
  AutoEVP_PKEY const key = zln_test::ECKey();
  AutoEVP_PKEY const otherKey = zln_test::ECKey();
  AutoX509_NAME const name = zln_test::Name({{NID_commonName, "CA"}});
  std::vector<std::pair<int, std::string>> const ca = {{NID_subject_key_identifier, "hash"},
                                                       {NID_basic_constraints, "CA:TRUE"}};
  // The same key, so only the key identifier tells it apart.
  AutoX509 const wrongKeyID = zln_test::Certificate(
      name.Get(), name.Get(), key.Get(), key.Get(), 1,
      {{NID_subject_key_identifier, "01:02:03:04"}, {NID_basic_constraints, "CA:TRUE"}});
  AutoX509 const issuer = zln_test::Certificate(name.Get(), name.Get(), key.Get(), key.Get(), 2, ca);

  AutoX509_CRL const crl = CreateX509_CRL();
  SetIssuerName(crl.Get(), name.Get());
  SetLastUpdate(crl.Get(), NewASN1UTCTimeNow().Get());
  SetNextUpdate(crl.Get(), NewASN1UTCTime(3600).Get());
  for (long number : {1L, 2L}) {
    AutoASN1Integer const value = NewASN1Integer(number);
    AutoX509Extension const extension(X509V3_EXT_i2d(NID_crl_number, 0, value.Get()));
    AddExtension(crl.Get(), extension.Get());
  }
  AutoAuthorityKeyID const keyID = MakeAuthorityKeyID(issuer.Get());
  X509_CRL_add1_ext_i2d(crl.Get(), NID_authority_key_identifier, keyID.Get(), 0, X509V3_ADD_DEFAULT);
  DeleteExtensionsByNID(crl.Get(), NID_crl_number);
  ASSERT_EQ(X509_CRL_get_ext_count(crl.Get()), 1);
  EXPECT_FALSE(KeyIDExtension(crl.Get()).IsEmpty());
  AddX509_REVOKED(crl.Get(), Entry(3, false));
  Sort(crl.Get());
  Sign(crl.Get(), key.Get(), EVP_sha256());
  EXPECT_TRUE(IsSignedBy(crl.Get(), key.Get()));
  EXPECT_FALSE(IsSignedBy(crl.Get(), otherKey.Get()));

  AutoX509Stack candidates = zln_test::StackOf({wrongKeyID.Get(), issuer.Get()});
  EXPECT_EQ(FindIssuingCertificate(crl.Get(), candidates.Get()), issuer.Get());

  AutoX509_CRLStack stack = CreateX509_CRLStack();
  AddX509_CRL(stack, DuplicateX509_CRL(crl.Get()));
  std::string const der = WriteX509_CRLStackString(stack.Get());
  EXPECT_EQ(X509_CRLStackWrittenSizeBound(stack.Get()), der.size());
  AutoX509_CRLStack const read = CreateX509_CRLStack();
  ConstBuffer input{ConstData(std::string_view(der))};
  ReadX509_CRLStack(input, read.Get());
  ASSERT_EQ(sk_X509_CRL_num(read.Get()), 1);
  EXPECT_EQ(X509_CRL_cmp(sk_X509_CRL_value(read.Get(), 0), crl.Get()), 0);
  EXPECT_THROW(RemoveX509_CRL(stack, crl.Get()), RemoveX509_CRLFailed);
  X509_CRL* const member = sk_X509_CRL_value(stack.Get(), 0);
  EXPECT_EQ(RemoveX509_CRL(stack, member).Get(), member);
  EXPECT_EQ(WriteX509_CRLStackString(stack.Get()), std::string("\xA1\x00", 2));

  std::vector<unsigned char> bytes(X509_CRLWrittenSizeBound(crl.Get()));
  Buffer out{Data(bytes.data(), bytes.size())};
  WriteX509_CRL(out, crl.Get());
  AutoX509_CRL back;
  ConstBuffer in{out.Filled()};
  ReadX509_CRL(in, back);
  EXPECT_EQ(X509_CRL_cmp(back.Get(), crl.Get()), 0);
  ConstBuffer broken{ConstData(bytes.data(), bytes.size() / 2)};
  EXPECT_THROW(ReadX509_CRL(broken, back), ReadX509_CRLFailed);
  EXPECT_FALSE(back.IsEmpty());
}

TEST(RevocationListBody, KeepsItsEncodingAndAnswersRevocation) {
  AutoEVP_PKEY const key = zln_test::ECKey();
  AutoX509_NAME const name = zln_test::Name({{NID_commonName, "CA"}});
  AutoX509_CRL const crl = CreateX509_CRL();
  SetIssuerName(crl.Get(), name.Get());
  SetLastUpdate(crl.Get(), NewASN1UTCTimeNow().Get());
  AddX509_REVOKED(crl.Get(), Entry(12, false));
  Sign(crl.Get(), key.Get(), EVP_sha256());
  unsigned char* tbs = nullptr;
  int const length = i2d_re_X509_CRL_tbs(crl.Get(), &tbs);
  ASSERT_GT(length, 0);
  std::string const der(reinterpret_cast<char const*>(tbs), std::size_t(length));
  OPENSSL_free(tbs);
  AutoX509_CRL_INFO const body = ReadX509_CRL_INFO(ConstData(std::string_view(der)));
  EXPECT_EQ(WriteX509_CRL_INFO(body.Get()), der);
  EXPECT_TRUE(RevokesSerialNumber(body.Get(), NewASN1Integer(12).Get()));
  EXPECT_FALSE(RevokesSerialNumber(body.Get(), NewASN1Integer(13).Get()));
  EXPECT_THROW(ReadX509_CRL_INFO(ConstData(std::string_view(der).substr(1))), ReadX509_CRLFailed);
}

}  // namespace
