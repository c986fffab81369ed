// What a site's load learns from its masthead file: relevance, gather URL and kind, or the
// loader's refusal.

#include <gtest/gtest.h>

#include "Client/Sites/MastheadLoading/MastheadLoadErrors.h"
#include "Client/Sites/Subscription/SiteMastheadFileLoader.h"
#include "Crypto/Signatures/SignatureExceptions.h"
#include "tests/Client/Sites/Subscription/SubscriptionFixture.h"

namespace site_masthead_file_loader_test {

using masthead_files::Headers;
using subscription_test::kGather;

class SiteMastheadFileLoaderTest : public subscription_test::Subscription {};

TEST_F(SiteMastheadFileLoaderTest, GivesTheRelevanceGatherURLAndKindOfTheLoadedMasthead) {
  SiteMastheadFileLoader loader(nullptr);
  FileLocation const relevant = WriteMasthead(Headers(kGather, {"x-relevant-when: 1 = 1"}), {}, "a.avkm");
  SiteMastheadFacts facts = loader.Load(relevant, relevant);
  EXPECT_TRUE(facts.relevant);
  EXPECT_EQ(facts.url.Bytes().AsStringView(), kGather);
  EXPECT_EQ(facts.mastheadType, 2u);

  FileLocation const withdrawn = WriteMasthead(Headers(kGather, {"x-relevant-when: 1 = 2"}), {}, "b.avkm");
  facts = loader.Load(withdrawn, withdrawn);
  EXPECT_FALSE(facts.relevant);
  EXPECT_EQ(facts.url.Bytes().AsStringView(), kGather);
}

TEST_F(SiteMastheadFileLoaderTest, AMastheadThatDoesNotLoadThrows) {
  SiteMastheadFileLoader loader(nullptr);
  std::string const path = m_root + "/unsigned.avkm";
  masthead_files::WriteFile(path, masthead_test::RelatedEntity(Headers(kGather), {}));
  FileLocation const unsigned_(UTF8Ref(path));
  EXPECT_THROW(loader.Load(unsigned_, unsigned_), NoAuthorizedSignature);
  FileLocation const local = WriteMasthead(Headers("actionsite"), {}, "local.avkm");
  EXPECT_THROW(loader.Load(local, local), InvalidMastheadError);
}

}  // namespace site_masthead_file_loader_test
