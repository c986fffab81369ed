/*
 * Checks which certificate chains the consumer and the enterprise masthead policy accept for a
 * given set of masthead headers. Chains are laid out owner, registrar, root, with further
 * certificates in front of the owner. A test first passes the headers to a policy through its call
 * operator, which the policy remembers, and then asks about a whole chain or about the owner or
 * registrar alone. The parameterised test varies names and serial in chains of three, while the
 * plain tests vary the chain length and leave values out. Issued parties must outlive the chains
 * and calls that use them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Sites/Masthead/MastheadHeaderSet.h"
#include "Client/Sites/Policies/ConsumerMastheadSignaturePolicy.h"
#include "Client/Sites/Policies/EnterpriseMastheadSignaturePolicy.h"
#include "tests/Client/Sites/Certificates/SitePKI.h"

namespace masthead_chain_policies_test {

using site_pki::Chain;
using site_pki::Issue;
using site_pki::Party;

constexpr char kURL[] = "http://relay.example:52311/cgi-bin/zngather/actionsite";

// The defaults agree with a certificate naming kGather, "Sitename:Main" and "Org", so a test
// changes just the value it is about.
MastheadHeaderSet Headers(std::string url = kURL, std::string name = "Main", std::string organization = "Org") {
  MastheadHeaderSet headers;
  headers.gatherURL = std::move(url);
  headers.siteName = std::move(name);
  headers.organization = std::move(organization);
  return headers;
}

// An owner certificate naming a site, under a registrar of the given common name.
struct OwnerCase {
  char const* what;
  std::string registrar;
  std::vector<std::string> names;
  std::string organization;
  // Serial of the owner, not of the registrar. Zero is refused by the enterprise policy and
  // accepted by the consumer one.
  long serial;
  bool consumer;    // accepted by the consumer policy in a chain of 3
  bool enterprise;  // accepted by the enterprise policy in a chain of 3
};

// GoogleTest finds this through the namespace of OwnerCase, so it has to stay in that namespace.
// Without it a failing case would be printed as raw bytes.
void PrintTo(OwnerCase const& c, std::ostream* out) { *out << c.what; }

// Instantiated under the prefix "Cases/", which keeps its suite name apart from the plain tests
// below that use the same name.
class MastheadChainPolicies : public ::testing::TestWithParam<OwnerCase> {};

// The certificate's form of the masthead URL: a tag, then the very text the headers hold.
std::string const kGather = std::string("GatherURL:") + kURL;

TEST_P(MastheadChainPolicies, JudgeTheRegistrarAndTheOwner) {
  OwnerCase const& c = GetParam();
  Party const root = Issue({"Root", {}, ""}, nullptr, 1, true);
  Party const registrar = Issue({c.registrar, {}, ""}, &root, 2, true);
  Party const owner = Issue({"Owner", c.names, c.organization}, &registrar, c.serial, true);
  AutoX509Stack const chain = Chain({owner.Get(), registrar.Get(), root.Get()});
  MastheadHeaderSet const headers = Headers();
  ConsumerMastheadSignaturePolicy consumer;
  EnterpriseMastheadSignaturePolicy enterprise;
  // Both policies judge the same chain and headers, so a case where they differ shows a difference
  // in their rules.
  EXPECT_EQ(consumer(headers).IsCertificateChainAuthorized(chain.Get()), c.consumer);
  EXPECT_EQ(enterprise(headers).IsCertificateChainAuthorized(chain.Get()), c.enterprise);
}

// The consumer registrar must match to the letter: a trailing blank or lower case is refused. The
// enterprise registrar is matched by a prefix that includes the colon, so "EnterpriseSite
// Registrar:" passes by itself and the same text without the colon fails. Owner values are
// compared with case, as "Sitename:main" against "Main" and "org" against "Org" show. No row is
// accepted by both policies, since the registrar's name already separates them.
INSTANTIATE_TEST_SUITE_P(
    Cases, MastheadChainPolicies,
    ::testing::Values(
        OwnerCase{"consumer owner", "Site Registration", {kGather, "Sitename:Main"}, "Org", 5, true, false},
        OwnerCase{"consumer registrar and a blank", "Site Registration ", {kGather, "Sitename:Main"}, "Org", 5, false,
                  false},
        OwnerCase{"consumer registrar in lower case", "site registration", {kGather, "Sitename:Main"}, "Org", 5,
                  false, false},
        OwnerCase{"enterprise owner", "EnterpriseSite Registrar: Acme", {kGather, "Sitename:Main"}, "Org", 5, false,
                  true},
        OwnerCase{"enterprise prefix alone", "EnterpriseSite Registrar:", {kGather, "Sitename:Main"}, "Org", 5, false,
                  true},
        OwnerCase{"enterprise without colon", "EnterpriseSite Registrar", {kGather, "Sitename:Main"}, "Org", 5, false,
                  false},
        OwnerCase{"enterprise serial 0", "EnterpriseSite Registrar: Acme", {kGather, "Sitename:Main"}, "Org", 0,
                  false, false},
        OwnerCase{"consumer serial 0", "Site Registration", {kGather, "Sitename:Main"}, "Org", 0, true, false},
        OwnerCase{"other gather url", "Site Registration", {"GatherURL:http://relay.example/x", "Sitename:Main"},
                  "Org", 5, false, false},
        OwnerCase{"enterprise other gather url", "EnterpriseSite Registrar: Acme",
                  {"GatherURL:http://relay.example/x", "Sitename:Main"}, "Org", 5, false, false},
        OwnerCase{"other site name", "Site Registration", {kGather, "Sitename:main"}, "Org", 5, false, false},
        OwnerCase{"enterprise other site name", "EnterpriseSite Registrar: Acme", {kGather, "Sitename:Other"}, "Org",
                  5, false, false},
        OwnerCase{"other organization", "Site Registration", {kGather, "Sitename:Main"}, "Org2", 5, false, false},
        OwnerCase{"enterprise other organization", "EnterpriseSite Registrar: Acme", {kGather, "Sitename:Main"},
                  "org", 5, false, false},
        OwnerCase{"no names", "Site Registration", {}, "Org", 5, false, false}));

TEST(MastheadChainPolicies, CountCertificatesBeforeAnyName) {
  Party const root = Issue({"Root", {}, ""}, nullptr, 1, true);
  Party const consumerRegistrar = Issue({"Site Registration", {}, ""}, &root, 2, true);
  Party const enterpriseRegistrar = Issue({"EnterpriseSite Registrar: Acme", {}, ""}, &root, 3, true);
  Party const consumerOwner = Issue({"Owner", {kGather, "Sitename:Main"}, "Org"}, &consumerRegistrar, 4, true);
  Party const enterpriseOwner = Issue({"Owner", {kGather, "Sitename:Main"}, "Org"}, &enterpriseRegistrar, 5, true);
  // Serves as padding in front of the owner, to lengthen a chain without touching its last three
  // certificates.
  Party const leaf = Issue({"Operator", {"Type:Operator"}, ""}, &consumerOwner, 6, false);
  MastheadHeaderSet const headers = Headers();
  ConsumerMastheadSignaturePolicy consumer;
  // The result is dropped on purpose: the policy keeps the headers for the calls further down.
  consumer(headers);
  EnterpriseMastheadSignaturePolicy enterprise;
  enterprise(headers);

  // The owner stays third from the end, its names matching; only the count differs.
  auto consumerChain = [&](int extra) {
    AutoX509Stack chain = Chain({});
    // With extra 0, 1 and 2 the chain has 3, 4 and 5 certificates.
    for (int i = 0; i < extra; ++i) PushX509(chain, leaf.Get());
    PushX509(chain, consumerOwner.Get());
    PushX509(chain, consumerRegistrar.Get());
    PushX509(chain, root.Get());
    return chain;
  };
  auto enterpriseChain = [&](int extra) {
    AutoX509Stack chain = Chain({});
    for (int i = 0; i < extra; ++i) PushX509(chain, leaf.Get());
    PushX509(chain, enterpriseOwner.Get());
    PushX509(chain, enterpriseRegistrar.Get());
    PushX509(chain, root.Get());
    return chain;
  };
  // The temporary stack lives until the end of the full expression, so the pointer from Get stays
  // valid during the call.
  EXPECT_TRUE(consumer.IsCertificateChainAuthorized(consumerChain(0).Get()));
  EXPECT_TRUE(consumer.IsCertificateChainAuthorized(consumerChain(1).Get()));
  // Five certificates are one too many for the consumer policy, which takes three or four.
  EXPECT_FALSE(consumer.IsCertificateChainAuthorized(consumerChain(2).Get()));
  EXPECT_TRUE(enterprise.IsCertificateChainAuthorized(enterpriseChain(0).Get()));
  // Four are already too many here: the enterprise policy leaves no room for a certificate below
  // the owner.
  EXPECT_FALSE(enterprise.IsCertificateChainAuthorized(enterpriseChain(1).Get()));

  // A registrar and a root without an owner; too short for either policy.
  AutoX509Stack const two = Chain({consumerRegistrar.Get(), root.Get()});
  EXPECT_FALSE(consumer.IsCertificateChainAuthorized(two.Get()));
  EXPECT_FALSE(enterprise.IsCertificateChainAuthorized(two.Get()));
  EXPECT_FALSE(consumer.IsCertificateChainAuthorized(nullptr));
  EXPECT_FALSE(enterprise.IsCertificateChainAuthorized(nullptr));

  // Without a masthead nothing is accepted.
  AutoX509Stack const good = consumerChain(0);
  // A fresh policy that was never given headers refuses the very kind of chain accepted above.
  EXPECT_FALSE(ConsumerMastheadSignaturePolicy().IsCertificateChainAuthorized(good.Get()));
  AutoX509Stack const goodEnterprise = enterpriseChain(0);
  EXPECT_FALSE(EnterpriseMastheadSignaturePolicy().IsCertificateChainAuthorized(goodEnterprise.Get()));
  EXPECT_STREQ(ConsumerMastheadSignaturePolicy::ConsumerSiteRegistrarName(), "Site Registration");
}

TEST(MastheadChainPolicies, EnterpriseMastheadsNameEverything) {
  // A masthead and an owner that agree by leaving a value out.
  Party const root = Issue({"Root", {}, ""}, nullptr, 1, true);
  Party const registrar = Issue({"EnterpriseSite Registrar: Acme", {}, ""}, &root, 2, true);
  struct Case {
    MastheadHeaderSet headers;
    std::vector<std::string> names;
    std::string organization;
  };
  // Each row drops one value from headers and certificate alike: organization, then URL, then site
  // name. A bare comparison would find them equal, so the enterprise refusal shows that it also
  // demands a value.
  std::vector<Case> const cases = {
      {Headers(kURL, "Main", ""), {kGather, "Sitename:Main"}, ""},
      {Headers("", "Main", "Org"), {"Sitename:Main"}, "Org"},
      {Headers(kURL, "", "Org"), {kGather}, "Org"},
  };
  // Starts above zero so that the enterprise rule against serial 0 cannot be what refuses these
  // owners, and counts up so that no two share a serial.
  long serial = 10;
  for (Case const& c : cases) {
    Party const owner = Issue({"Owner", c.names, c.organization}, &registrar, serial++, true);
    AutoX509Stack const chain = Chain({owner.Get(), registrar.Get(), root.Get()});
    EnterpriseMastheadSignaturePolicy enterprise;
    EXPECT_FALSE(enterprise(c.headers).IsCertificateChainAuthorized(chain.Get())) << serial;
    EXPECT_FALSE(enterprise.SiteOwnerIsAuthorized(owner.Get()));
    // The registrar passes by itself, which pins the refusal of the chain on the owner.
    EXPECT_TRUE(enterprise.SiteRegistrarIsAuthorized(registrar.Get()));
    ConsumerMastheadSignaturePolicy consumer;
    // Asks about the owner alone, because the consumer policy would refuse a chain with this
    // enterprise registrar whatever the owner says.
    EXPECT_TRUE(consumer(c.headers).SiteOwnerIsAuthorized(owner.Get())) << serial;
  }
  EnterpriseMastheadSignaturePolicy enterprise;
  ConsumerMastheadSignaturePolicy consumer;
  MastheadHeaderSet const headers = Headers();
  // Headers are given first, so that the null certificate and not a missing masthead is what gets
  // refused.
  EXPECT_FALSE(enterprise(headers).SiteRegistrarIsAuthorized(nullptr));
  EXPECT_FALSE(enterprise.SiteOwnerIsAuthorized(nullptr));
  EXPECT_FALSE(consumer(headers).SiteRegistrarIsAuthorized(nullptr));
  EXPECT_FALSE(consumer.SiteOwnerIsAuthorized(nullptr));
}

}  // namespace masthead_chain_policies_test
