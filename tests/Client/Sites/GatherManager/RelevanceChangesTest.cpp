// Sites whose site-level relevance changed are marked for gathering.

#include <gtest/gtest.h>

#include "tests/Client/Sites/GatherManager/GatherManagerDoubles.h"

namespace relevance_changes_test {

using namespace gather_manager_doubles;

class RelevanceChanges : public GatherManagerFixture {};

TEST_F(RelevanceChanges, ASiteWhoseRelevanceCannotBeCheckedIsMarked) {
  // No masthead to check the relevance under: the check answers "changed" so the site is gathered.
  Site* const content = Scheduled("content", kTen);
  Site* const op = Scheduled("operator", kTen, 3600, OperatorType("op"));
  m_clock.now = At(kTen, 600);
  EXPECT_TRUE(GatherManager::The().CheckSiteRelevanceChanges(m_auth));
  EXPECT_EQ(content->Statistics().lastScheduled, Instant());
  EXPECT_EQ(content->NextRetryTime(), At(kTen, 600));
  EXPECT_EQ(op->Statistics().lastScheduled, kTen) << "no action site to read the masthead of";
  EXPECT_TRUE(m_sync.calls.empty()) << "nothing is gathered";
}

TEST_F(RelevanceChanges, WithoutSitesNothingIsMarked) {
  EXPECT_FALSE(GatherManager::The().CheckSiteRelevanceChanges(m_auth));
}

}  // namespace relevance_changes_test
