#include <gtest/gtest.h>
#include <openssl/obj_mac.h>
#include <openssl/x509.h>

#include <string>
#include <vector>

#include "Client/Actions/Scripts/GroupHeaders/ActionMastheadSignaturePolicy.h"
#include "Client/Sites/Masthead/MastheadHeaderSet.h"
#include "tests/support/Relay/RelayPKI.h"

namespace {

test_relay::RelayPKI const& PKI() {
  static test_relay::RelayPKI const pki;
  return pki;
}

class Chain {
 public:
  explicit Chain(std::vector<x509_st*> const& certificates) : m_stack(sk_X509_new_null()) {
    for (x509_st* certificate : certificates) sk_X509_push(m_stack, certificate);
  }
  ~Chain() { sk_X509_free(m_stack); }
  stack_st_X509* Get() const { return m_stack; }

 private:
  stack_st_X509* m_stack;
};

test_relay::OwnerNames Names(std::string server) {
  return {"actionsite", "http://relay.example.com:52311/cgi-bin/actionsite", "Relay Test Org", std::move(server)};
}

// A copy of the certificate whose subject lacks the entries of that kind beginning with the prefix.
AutoX509 Without(x509_st* certificate, int nid, std::string const& prefix) {
  AutoX509 copy(X509_dup(certificate));
  X509_NAME* const subject = X509_get_subject_name(copy.Get());
  int last = -1;
  for (int at = X509_NAME_get_index_by_NID(subject, nid, last); at >= 0;
       at = X509_NAME_get_index_by_NID(subject, nid, last)) {
    ASN1_STRING const* const value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, at));
    std::string const text(reinterpret_cast<char const*>(ASN1_STRING_get0_data(value)), ASN1_STRING_length(value));
    if (text.rfind(prefix, 0) == 0) {
      X509_NAME_ENTRY_free(X509_NAME_delete_entry(subject, at));
      last = at - 1;
    } else {
      last = at;
    }
  }
  return copy;
}

TEST(ActionMastheadSignaturePolicyTest, TheOwnerOfAnActionSiteForTheMastheadsHost) {
  using test_relay::SiteKind;
  MastheadHeaderSet headers;
  headers.from = "http://Relay.Example.com:52311/cgi-bin/zngather/actionsite";
  ActionMastheadSignaturePolicy policy;
  policy(headers);

  test_relay::Identity const owner = PKI().MakeOwner(SiteKind::Action, Names("relay.example.COM"), 17);
  x509_st* const registrar = PKI().Registrar(SiteKind::Action).certificate.Get();
  x509_st* const root = PKI().Root().certificate.Get();
  EXPECT_TRUE(policy.IsCertificateChainAuthorized(Chain({owner.certificate.Get(), registrar, root}).Get()));

  // Two or four certificates.
  EXPECT_FALSE(policy.IsCertificateChainAuthorized(Chain({owner.certificate.Get(), registrar}).Get()));
  test_relay::Identity const op = test_relay::RelayPKI::MakeOperator(owner, "actionsite", 3);
  EXPECT_FALSE(
      policy.IsCertificateChainAuthorized(Chain({op.certificate.Get(), owner.certificate.Get(), registrar, root}).Get()));
  // An enterprise registrar, another host, no organisation, serial 0, no server at all.
  test_relay::Identity const enterprise = PKI().MakeOwner(SiteKind::Enterprise, Names("relay.example.com"), 18);
  EXPECT_FALSE(policy.IsCertificateChainAuthorized(
      Chain({enterprise.certificate.Get(), PKI().Registrar(SiteKind::Enterprise).certificate.Get(), root}).Get()));
  for (test_relay::Identity const& variant :
       {PKI().MakeOwner(SiteKind::Action, Names("other.example.com"), 19),
        PKI().MakeOwner(SiteKind::Action, Names("relay.example.com.evil"), 20),
        PKI().MakeOwner(SiteKind::Action, Names("relay.example.com"), 0)}) {
    EXPECT_FALSE(policy.IsCertificateChainAuthorized(Chain({variant.certificate.Get(), registrar, root}).Get()));
  }
  AutoX509 const noOrganisation = Without(owner.certificate.Get(), NID_organizationName, "");
  EXPECT_FALSE(policy.IsCertificateChainAuthorized(Chain({noOrganisation.Get(), registrar, root}).Get()));
  AutoX509 const noServer = Without(owner.certificate.Get(), NID_name, "Server:");
  EXPECT_FALSE(policy.IsCertificateChainAuthorized(Chain({noServer.Get(), registrar, root}).Get()));
  // The copies differ from the owner only in what was taken out.
  AutoX509 const unchanged = Without(owner.certificate.Get(), NID_name, "NoSuchTag:");
  EXPECT_TRUE(policy.IsCertificateChainAuthorized(Chain({unchanged.Get(), registrar, root}).Get()));
  // A masthead without a host in its "from" authorises nobody; an unbound policy neither.
  MastheadHeaderSet hostless;
  hostless.from = "not a url";
  ActionMastheadSignaturePolicy other;
  EXPECT_FALSE(other.IsCertificateChainAuthorized(Chain({owner.certificate.Get(), registrar, root}).Get()));
  other(hostless);
  EXPECT_FALSE(other.IsCertificateChainAuthorized(Chain({owner.certificate.Get(), registrar, root}).Get()));
}

}  // namespace
