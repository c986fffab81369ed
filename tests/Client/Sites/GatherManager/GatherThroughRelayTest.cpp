// Passes of the gather manager that synchronise for real, against the stand-in relay.

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/Client/Sites/Gather/QuietGatherServices.h"
#include "tests/Client/Sites/GatherManager/GatherManagerDoubles.h"

namespace gather_through_relay_test {

using namespace gather_manager_doubles;
using gather_test::Relay;
using Code = TransportStatus::TransportStatusCode;

using gather_test::QuietContent;

// Runs passes in which the synchronisation really talks to the test relay, with the clock still
// set by hand. The fixture replaces the scripted synchroniser with a RelayGatherSynchroniser and
// hands the gather code its own control, which ignores stop requests, and its own content service.
// A test first publishes a site on the relay and then subscribes to it, because the subscription
// needs the published URL and masthead. After a pass it checks the site's files, version and
// schedule.
class NoStop : public GatherControl {
 public:
  void SetStopRequest(std::uint32_t) override {}
};

class GatherThroughRelay : public GatherManagerFixture {
 protected:
  // The base fixture goes first, since InstallServices then replaces the synchroniser it has set
  // up.
  void SetUp() override {
    GatherManagerFixture::SetUp();
    m_relaySync = std::make_unique<RelayGatherSynchroniser>();
    InstallServices(m_relaySync.get());
    Gather::SetServices({nullptr, nullptr, &m_gatherControl, nullptr, nullptr, &m_content});
    // The relay is shared between tests, so a fault left by one would fail the next. Faults are
    // cleared here and again in TearDown.
    Relay().ClearFaults();
  }
  void TearDown() override {
    Relay().ClearFaults();
    GatherManagerFixture::TearDown();
  }
  static test_relay::PublishedSite const& Publish(std::string const& name) {
    test_relay::SiteSpec spec;
    spec.name = name;
    // Version 2 changes a.txt and adds b.txt, so finding b.txt after a gather proves that the
    // newer version arrived.
    spec.versions = {{1, {{"a.txt", "alpha\r\n"}}}, {2, {{"a.txt", "alpha, again\r\n"}, {"b.txt", "beta"}}}};
    return Relay().AddSite(spec);
  }
  // A subscribed site of the relay, with its masthead where a subscription puts it.
  Site* Subscribe(test_relay::PublishedSite const& published) {
    Site* const site = MakeSite(published.name, published.gatherURL);
    gather_test::WriteAll(gather_test::PathOf(StoragePath::SiteMastheadLocation(site->DataFolder())),
                          published.masthead);
    // The tests count on this hour: half of it must not be enough to make the site due again.
    site->SetPublisherRepeat(3600);
    return site;
  }

  QuietContent m_content;
  NoStop m_gatherControl;
  // Owned by the fixture because the manager's services are given a bare pointer to it.
  std::unique_ptr<RelayGatherSynchroniser> m_relaySync;
};

TEST_F(GatherThroughRelay, ADueSiteIsSynchronisedLoggedAndScheduled) {
  test_relay::PublishedSite const& published = Publish("Managed Gather");
  Site* const site = Subscribe(published);
  // The time is read once and then held, so the new schedule base can be compared exactly even
  // though the gather takes real time.
  m_clock.now = Instant::Now();
  EXPECT_FALSE(Pass(false));
  EXPECT_EQ(site->Version(), 2u);
  EXPECT_EQ(gather_test::ReadAll(gather_test::PathOf(site->SiteFolder()) + "/b.txt"), "beta");
  EXPECT_EQ(ClientLogged("Successful Synchronization with site 'Managed Gather' (version 2) - '" +
                         published.gatherURL + "'"),
            1);
  EXPECT_EQ(site->Statistics().lastScheduled, m_clock.now) << "a never gathered site starts its grid now";
  EXPECT_TRUE(site->Statistics().lastStatus);
  EXPECT_FALSE(site->Changed()) << "saved after the gather";

  // Not due again within the hour.
  Relay().ClearRequests();
  // 1800 seconds is past the one-minute limit but short of the hour, so the pass is held back by
  // the site's schedule. The request log was emptied above, so any contact with the relay would
  // show.
  m_clock.now = m_clock.now + TimeInterval::FromSeconds(1800);
  Pass(false);
  EXPECT_TRUE(Relay().Requests().empty());
}

TEST_F(GatherThroughRelay, ADirectoryThatDoesNotVerifyIsRetriedAfterAMinute) {
  test_relay::PublishedSite const& published = Publish("Managed Forgery");
  Site* const site = Subscribe(published);
  // The gather path now answers with a signature that does not belong to the site. The version
  // must stay 0, so nothing of that content is taken over.
  Relay().SetFault(published.gatherPath, test_relay::Fault{test_relay::FaultKind::ForeignSignature});
  m_clock.now = Instant::Now();
  Pass(true);
  EXPECT_EQ(site->Version(), 0u);
  EXPECT_EQ(site->Statistics().failuresCount, 1u);
  EXPECT_EQ(site->NextRetryTime(), m_clock.now + TimeInterval::FromSeconds(60));
  EXPECT_EQ(ClientLogged("FAILED to Synchronize - Zelnor could not verify the authenticity of the site content."), 1);
  EXPECT_EQ(ClientLogged("gather url - " + published.gatherURL), 1);

  Relay().ClearFaults();
  // Exactly the retry time. With the fault gone the site goes straight to version 2 and its
  // failure count returns to 0.
  m_clock.now = m_clock.now + TimeInterval::FromSeconds(60);
  Pass(true);
  EXPECT_EQ(site->Version(), 2u);
  EXPECT_EQ(site->Statistics().failuresCount, 0u);
}

}  // namespace gather_through_relay_test
