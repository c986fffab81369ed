/*
 * Checks an index that finds, for a certificate, the carrying lists that revoke it indirectly, and
 * lets a policy decide which of them count. Carrier builds such lists, the index takes in their
 * entries, and OneList records the lists it is asked about. The index and the policy work with
 * pointers to the lists, so the lists must outlive both.
 */
#include <gtest/gtest.h>
#include <openssl/x509.h>

#include "../X509/TestCertificates.h"
#include "Crypto/ASN1/ASN1Values.h"
#include "Crypto/Extensions/ZLNExtensions.h"
#include "Crypto/Revocation/IndirectRevocation.h"
#include "Crypto/X509/X509RevocationLists.h"

namespace {

// A carrying list with one indirect revocation per (issuer name, serial number).
AutoX509_CRL Carrier(EVP_PKEY* key, std::vector<std::pair<char const*, long>> const& revoked) {
  // The carrying list itself gets neither an issuer nor a signature; only the inner lists are
  // signed.
  AutoX509_CRL crl = CreateX509_CRL();
  SetLastUpdate(crl.Get(), NewASN1UTCTimeNow().Get());
  for (auto const& [issuer, serial] : revoked) {
    AutoX509_CRL const inner = CreateX509_CRL();
    SetIssuerName(inner.Get(), zln_test::Name({{NID_commonName, issuer}}).Get());
    SetLastUpdate(inner.Get(), NewASN1UTCTimeNow().Get());
    AutoX509_REVOKED entry = CreateX509_REVOKED();
    SetSerialNumber(entry.Get(), NewASN1Integer(serial).Get());
    SetRevocationDate(entry.Get(), NewASN1UTCTimeNow().Get());
    AddX509_REVOKED(inner.Get(), std::move(entry));
    Sign(inner.Get(), key, EVP_sha256());
    AddZLNIndirectRevocationExtension(crl.Get(), MakeEmbeddedBody(inner.Get()).Get());
  }
  return crl;
}

// Authorises the one carrying list it names and records what it was asked.
class OneList : public IndirectRevocationPolicy {
 public:
  explicit OneList(X509_CRL* accepted) : m_accepted(accepted) {}
  bool IndirectRevocationIsAuthorized(X509*, X509_CRL* crl) const override {
    asked.push_back(crl);
    return crl == m_accepted;
  }
  // Mutable because the policy's question is a const method.
  mutable std::vector<X509_CRL*> asked;

 private:
  X509_CRL* m_accepted;
};

TEST(IndirectRevocationIndex, AsksThePolicyOfEachCarrierInOrder) {
  AutoEVP_PKEY const key = zln_test::ECKey();
  AutoX509_NAME const issuer = zln_test::Name({{NID_commonName, "Issuer"}});
  AutoX509 const certificate = zln_test::Certificate(issuer.Get(), issuer.Get(), key.Get(), key.Get(), 7);
  AutoX509_CRL const rejected = Carrier(key.Get(), {{"Other", 7}, {"Issuer", 7}});
  AutoX509_CRL const accepted = Carrier(key.Get(), {{"Issuer", 8}, {"Issuer", 7}, {"Aaa", 1}});
  IndirectRevocationIndex index;
  index.AddIndirectRevocations(rejected.Get());
  index.AddIndirectRevocations(accepted.Get());
  // Two entries from the first carrier and three from the second.
  EXPECT_EQ(index.Size(), 5U);

  OneList const policy(accepted.Get());
  EXPECT_TRUE(index.IsIndirectlyRevoked(certificate.Get(), policy));
  // Both carriers name ("Issuer", 7), so both are asked about, in the order they were added. A
  // refusal moves on to the next carrier. The entries ("Other", 7) and ("Issuer", 8) match only in
  // part and raise no question.
  EXPECT_EQ(policy.asked, (std::vector<X509_CRL*>{rejected.Get(), accepted.Get()}));

  index.RemoveIndirectRevocations(accepted.Get());
  // Removal takes out the three entries of that carrier, 5 - 3 = 2, and leaves the refused one,
  // which still does not revoke.
  EXPECT_EQ(index.Size(), 2U);
  EXPECT_FALSE(index.IsIndirectlyRevoked(certificate.Get(), policy));
  index.Clear();
  EXPECT_EQ(index.Size(), 0U);
}

}  // namespace
