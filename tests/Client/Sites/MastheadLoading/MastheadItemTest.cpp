// The lighter masthead of operator, custom and other sites: verified against the kinds the
// caller accepts, with its operator list, description, icon and unique site id.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Client/Sites/MastheadLoading/MastheadItem.h"
#include "Client/Sites/MastheadLoading/MastheadLoadErrors.h"
#include "Crypto/Digests/AllowableHashAlgorithms.h"
#include "Crypto/Signatures/SignatureExceptions.h"
#include "tests/Client/Sites/MastheadLoading/MastheadFiles.h"
#include "tests/TestRoot.h"

namespace masthead_item_test {

using masthead_files::Headers;
using masthead_files::SignedMasthead;

constexpr char kGather[] = "http://relay.example:52311/cgi-bin/zngather/actionsite";

masthead_test::Signer const& Action() {
  static masthead_test::Signer const signer = masthead_files::ActionSigner();
  return signer;
}

// The cause the signature set recorded for its refusal, rethrown by type.
bool RefusedAsUnacceptable(NoAuthorizedSignature const& e) {
  if (!e.Cause()) return false;
  try {
    e.Cause()->ThrowACopy();
  } catch (UnacceptableMastheadType const&) {
    return true;
  } catch (...) {
  }
  return false;
}

class MastheadItemLoad : public ::testing::Test {
 protected:
  masthead_files::InstalledServices m_services;
};

TEST_F(MastheadItemLoad, RepositoryKindsAloneRefuseAnActionSigner) {
  std::string const text = SignedMasthead(Headers(kGather), Action());
  MastheadItem item;
  try {
    item.Load(UTF8Ref(text), 16);
    ADD_FAILURE() << "loaded";
  } catch (NoAuthorizedSignature const& e) {
    EXPECT_TRUE(RefusedAsUnacceptable(e)) << e.what();
  }
  // No registered certificate was there to ask.
  EXPECT_EQ(m_services.services.repositoryQuestions, 0);

  // The deployment registered the signer's registrar: the repository rule now authorises it.
  m_services.services.registered = {Action().registrar.Get()};
  MastheadItem repository;
  EXPECT_NO_THROW(repository.Load(UTF8Ref(text), 16));
  EXPECT_EQ(m_services.services.repositoryQuestions, 1);
  EXPECT_EQ(m_services.services.actionQuestions, 0);
}

TEST_F(MastheadItemLoad, ARegisteredCertificateIsTrustedAsTheEndOfAPartialChain) {
  site_pki::Party const foreignRoot = site_pki::Issue({"Foreign Root", {}, ""}, nullptr, 1, true);
  masthead_test::Signer const foreign = masthead_files::MakeSigner(
      "Deployment Repository Site Registrar: Lab", {"Repository Owner", {}, "Acme"}, 31, false, &foreignRoot);
  std::string const text = SignedMasthead(Headers(kGather), foreign);
  MastheadItem refused;
  EXPECT_THROW(refused.Load(UTF8Ref(text), 16), NoAuthorizedSignature);
  EXPECT_EQ(m_services.services.repositoryQuestions, 0);

  m_services.services.registered = {nullptr, foreign.registrar.Get()};
  MastheadItem item;
  ASSERT_NO_THROW(item.Load(UTF8Ref(text), 16));
  // The chain ends at the registered registrar, so it names no registrar of a known kind.
  EXPECT_EQ(GetMastheadType(item.Signatures()), unknownMasthead);
  EXPECT_EQ(item.GetUniqueSiteID(), 31u);
}

TEST_F(MastheadItemLoad, TheSha256RootIsTrustedOnlyWhileSha256SignaturesAreAllowed) {
  std::string const text = SignedMasthead(Headers(kGather), Action());
  AllowableHashAlgorithms::The().SetAlgorithms({"sha256"}, {"sha384"}, false);
  MastheadItem refused;
  EXPECT_THROW(refused.Load(UTF8Ref(text), 2), NoAuthorizedSignature);
  AllowableHashAlgorithms::The().ResetAllowableHashAlgorithms();
  MastheadItem item;
  EXPECT_NO_THROW(item.Load(UTF8Ref(text), 2));
}

TEST_F(MastheadItemLoad, EachKindAsksOnlyItsOwnRule) {
  std::string const text = SignedMasthead(Headers(kGather), Action());
  for (MastheadTypeSet const kinds : {MastheadTypeSet(2), MastheadTypeSet(4), MastheadTypeSet(6)}) {
    MastheadItem item;
    EXPECT_NO_THROW(item.Load(UTF8Ref(text), kinds)) << kinds;
  }
  for (MastheadTypeSet const kinds : {MastheadTypeSet(1), MastheadTypeSet(8), MastheadTypeSet(0)}) {
    MastheadItem item;
    EXPECT_THROW(item.Load(UTF8Ref(text), kinds), NoAuthorizedSignature) << kinds;
  }
}

TEST_F(MastheadItemLoad, TheUniqueSiteIdComesFromTheHeadersOrTheSigner) {
  masthead_test::Signer const enterprise = masthead_files::MakeSigner(
      "EnterpriseSite Registrar: Test", {"Owner", {"Sitename:Action Site", std::string("GatherURL:") + kGather}, "Acme, Inc"},
      21);
  struct Case {
    std::vector<std::string> headers;
    masthead_test::Signer const* signer;
    MastheadTypeSet kinds;
    std::uint32_t id;
  };
  Case const cases[] = {
      {{"x-corvane-site-unique-site-id: 5", "x-corvane-site-serial-number: 9"}, &Action(), 2, 2'147'483'653u},
      {{"x-corvane-site-serial-number: 9"}, &Action(), 2, 0x8000'0009u},
      {{}, &Action(), 2, 0x8000'0007u},
      {{"x-corvane-site-unique-site-id: 5", "x-corvane-site-serial-number: 9"}, &enterprise, 1, 5},
      {{"x-corvane-site-serial-number: 9"}, &enterprise, 1, 9},
      {{}, &enterprise, 1, 21},
  };
  for (Case const& c : cases) {
    MastheadItem item;
    item.Load(UTF8Ref(SignedMasthead(Headers(kGather, c.headers), *c.signer)), c.kinds);
    EXPECT_EQ(item.GetUniqueSiteID(), c.id) << c.kinds << " " << c.headers.size();
  }
}

TEST_F(MastheadItemLoad, PartsReadFromTextAndFileAlike) {
  std::string const operators = "version=2\r\n:seq=4:cn=Al:type=Operator:dbname=al:actions=Enable:dbis=false:\r\n";
  std::string const text =
      SignedMasthead(Headers(kGather), Action(),
                     {{{"Content-Type: text/plain"}, "About the site.\r\n\r\n"},
                      {{"Content-Type: text/plain", "Content-ID: Operator-List"}, operators},
                      {{"Content-Type: image/x-bmp", "Content-Transfer-Encoding: base64"}, "aWNvbiBieXRlcw=="}});
  MastheadItem fromText;
  fromText.Load(UTF8Ref(text), 2);
  EXPECT_TRUE(fromText.HasOperatorSet());
  EXPECT_TRUE(fromText.HasIcon());
  ASSERT_EQ(fromText.Operators().Count(), 1u);
  EXPECT_EQ(fromText.Operators().Operator(0).sequenceNumber, 4u);
  EXPECT_EQ(fromText.CleanDescription(), "About the site.");

  zln_test::TestRoot const root("MastheadItemTest");
  ASSERT_FALSE(root.Path().empty());
  std::string const& pattern = root.Path();
  std::string const path = pattern + "/operator.avkm";
  masthead_files::WriteFile(path, text);
  MastheadItem fromFile;
  fromFile.Load(FileLocation(UTF8Ref(path)), 2);
  EXPECT_EQ(fromFile.Description(), fromText.Description());
  EXPECT_TRUE(fromFile.Operators() == fromText.Operators());
  fromFile.ReadIcon(FileLocation(UTF8Ref(path)), FileLocation(UTF8Ref(pattern + "/icon.bmp")));
  std::ifstream icon(pattern + "/icon.bmp", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(icon), {}), "icon bytes");
  // An icon that cannot be written is a failure of the caller's, not an empty file.
  EXPECT_ANY_THROW(fromFile.ReadIcon(FileLocation(UTF8Ref(path)), FileLocation(UTF8Ref(pattern + "/none/icon.bmp"))));

  EXPECT_GT(fromFile.Signatures().AuthorizedSignerCount(), 0u);
  fromFile.ClearSignatures();
  EXPECT_EQ(fromFile.Signatures().AuthorizedSignerCount(), 0u);
  std::filesystem::remove_all(pattern);

  MastheadItem plain;
  plain.Load(UTF8Ref(SignedMasthead(Headers(kGather), Action())), 2);
  EXPECT_FALSE(plain.HasOperatorSet());
  EXPECT_FALSE(plain.HasIcon());
  EXPECT_EQ(plain.Operators().Count(), 0u);
  EXPECT_EQ(plain.Description(), "");
}

}  // namespace masthead_item_test
