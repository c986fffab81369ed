// The kind of a masthead, which the registrar of its first recognisable authorised signer gives.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Sites/Masthead/MastheadType.h"
#include "Client/Sites/Certificates/SiteCertificates.h"
#include "Crypto/Signatures/SignatureExceptions.h"
#include "tests/Client/Sites/Masthead/MastheadTestSupport.h"

namespace masthead_type_test {

class MastheadKind : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { s_hierarchy = new masthead_test::Hierarchy; }
  static void TearDownTestSuite() { delete s_hierarchy; }

  // The kind of a masthead signed by signers with these registrar names, in this order; the
  // signatures are verified and authorised first, as the loader does.
  static MastheadType KindOf(std::vector<std::string> const& registrars,
                             masthead_test::Hierarchy const* untrustedFirst = nullptr) {
    std::string const entity = masthead_test::RelatedEntity({"x-corvane-site-name: Kind"}, {});
    PKCS7Signer writer;
    std::string message;
    long serial = 100;
    auto const add = [&](masthead_test::Signer const& signer) {
      std::string const signedOnce = masthead_test::Sign(entity, signer, writer);
      message = message.empty() ? signedOnce
                                : masthead_test::WithSignatureOf(message, signedOnce,
                                                                 std::string(writer.Boundary().AsStringView()));
    };
    if (untrustedFirst) add(untrustedFirst->MakeSigner("EnterpriseSite Registrar: Elsewhere", serial++));
    for (std::string const& name : registrars) add(s_hierarchy->MakeSigner(name, serial++));
    masthead_test::TrustingPolicy policy;
    policy.AddTrustedCertificate(s_hierarchy->Root());
    SignatureSet set;
    try {
      VerifySignature(ConstData(std::string_view(message)), LineReceiver::Ignore(), set, policy);
    } catch (NoAuthorizedSignature const&) {
    }
    EXPECT_EQ(set.SignatureCount(), registrars.size() + (untrustedFirst ? 1 : 0));
    return GetMastheadType(set);
  }

  static inline masthead_test::Hierarchy* s_hierarchy = nullptr;
};

TEST_F(MastheadKind, TheRegistrarsNamePrefixGivesTheKind) {
  struct Case {
    char const* registrar;
    MastheadType type;
  };
  Case const cases[] = {
      {"EnterpriseSite Registrar: Example", enterpriseSiteMasthead},
      {"ActionSite Registrar: Example", actionSiteMasthead},
      {"ActionSite Registrar:", actionSiteMasthead},
      {"Deployment Repository Site Registrar: Example", deploymentRepositorySiteMasthead},
      {"ActionSite Registrar Example", unknownMasthead},
      {"actionsite registrar: Example", unknownMasthead},
      {" ActionSite Registrar: Example", unknownMasthead},
      {"Site Registration", unknownMasthead},
  };
  for (Case const& c : cases) EXPECT_EQ(KindOf({c.registrar}), c.type) << c.registrar;
}

TEST_F(MastheadKind, TheFirstSignerWithAKnownRegistrarDecides) {
  EXPECT_EQ(KindOf({"Unknown Registrar", "ActionSite Registrar: B"}), actionSiteMasthead);
  EXPECT_EQ(KindOf({"EnterpriseSite Registrar: A", "ActionSite Registrar: B"}), enterpriseSiteMasthead);
  EXPECT_EQ(KindOf({"ActionSite Registrar: A", "EnterpriseSite Registrar: B"}), actionSiteMasthead);
  EXPECT_EQ(KindOf({"Unknown", "Unknown Too"}), unknownMasthead);
}

TEST_F(MastheadKind, OnlyAuthorisedSignersCount) {
  masthead_test::Hierarchy const elsewhere;
  EXPECT_EQ(KindOf({"ActionSite Registrar: Trusted"}, &elsewhere), actionSiteMasthead);
  EXPECT_EQ(KindOf({}, &elsewhere), unknownMasthead);
  EXPECT_EQ(GetMastheadType(SignatureSet()), unknownMasthead);
}

TEST(MastheadKindNames, PrefixesAndActionKinds) {
  EXPECT_STREQ(EnterpriseSiteRegistrarName(), "EnterpriseSite Registrar:");
  EXPECT_STREQ(ActionSiteRegistrarName(), "ActionSite Registrar:");
  EXPECT_STREQ(DeploymentRepositorySiteRegistrarName(), "Deployment Repository Site Registrar:");
  std::vector<bool> action;
  for (std::uint32_t type : {0u, 1u, 2u, 4u, 8u, 16u}) action.push_back(IsActionSiteType(type));
  EXPECT_EQ(action, (std::vector<bool>{false, false, true, true, false, false}));
}

TEST(SignerChainTest, PlacesCountFromTheRoot) {
  AutoEVP_PKEY const key = zln_test::ECKey();
  AutoX509 const a = zln_test::SelfSigned("a", key.Get());
  AutoX509 const b = zln_test::SelfSigned("b", key.Get());
  AutoX509 const c = zln_test::SelfSigned("c", key.Get());
  AutoX509 const d = zln_test::SelfSigned("d", key.Get());
  AutoX509Stack const four = zln_test::StackOf({a.Get(), b.Get(), c.Get(), d.Get()});
  EXPECT_EQ(RootCertificate(four.Get()), d.Get());
  EXPECT_EQ(RegistrarCertificate(four.Get()), c.Get());
  EXPECT_EQ(OwnerCertificate(four.Get()), b.Get());
  AutoX509Stack const two = zln_test::StackOf({a.Get(), b.Get()});
  EXPECT_EQ(RegistrarCertificate(two.Get()), a.Get());
  EXPECT_EQ(OwnerCertificate(two.Get()), nullptr);
  AutoX509Stack const one = zln_test::StackOf({a.Get()});
  EXPECT_EQ(RegistrarCertificate(one.Get()), nullptr);
  EXPECT_EQ(RootCertificate(nullptr), nullptr);
}

}  // namespace masthead_type_test
