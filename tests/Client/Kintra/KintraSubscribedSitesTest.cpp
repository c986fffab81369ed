// The subscribed sites as the site election reads them, in a site store folder of their own, and
// the parent's word on a site's version asked of the stand-in relay's mirror: which sites are
// confirmed first, the question's URL with awkward site URLs, and every answer that is no
// confirmation.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Kintra/KintraConfiguration.h"
#include "Client/Kintra/KintraSubscribedSites.h"
#include "Crypto/Digests/OpenSSLHashReceiver.h"
#include "Crypto/Digests/OpenSSLHashValue.h"
#include "Network/HTTP/HeaderHandler.h"
#include "Network/URL/URL.h"
#include "tests/Client/Sites/Store/SiteStoreFolder.h"
#include "tests/support/Relay/TestRelay.h"

namespace kintra_subscribed_sites_test {

namespace {

std::string LocatorHash(std::string const& url) { return HashData(URL(UTF8Ref(url)).Bytes(), Sha1()).AsHexString(); }

class KintraStoreSites : public zln_test::SiteStoreFolder {
 protected:
  void SetUp() override {
    SiteStoreFolder::SetUp();
    configuration.mirrorGatherUrl = relay.MirrorGatherURL();
  }
  KintraHeldSite Held(std::string const& url) {
    KintraHeldSite held;
    held.gatherUrl = url;
    return held;
  }
  std::size_t SiteVersionAsks() {
    std::size_t count = 0;
    for (test_relay::RecordedRequest const& request : relay.Requests())
      count += request.target.find("/-siteversion?") != std::string::npos ? 1 : 0;
    return count;
  }

  test_relay::TestRelay relay;
  KintraConfiguration configuration;
  KintraSubscribedSites sites{configuration, nullptr};
};

TEST_F(KintraStoreSites, ASiteIsFoundByItsLocatorHashWithItsVersions) {
  struct Case {
    std::string url;
    bool confirm;
  };
  std::vector<Case> const cases{{"http://relay.example:52311/cgi-bin/zlngather.exe/actionsite", true},
                                {"http://relay.example:52311/cgi-bin/zlngather.exe/opsite12", true},
                                {"http://relay.example:52311/cgi-bin/zlngather.exe/CustomSite_Shared", true},
                                {"http://relay.example:52311/cgi-bin/zlngather.exe/mailboxsite1", false},
                                {"http://sync.example.com/cgi-bin/zlngather.exe/External", false}};
  std::uint32_t version = 3;
  for (Case const& c : cases) {
    SCOPED_TRACE(c.url);
    Site* const site = Site::CreateSite(SiteType(), URL(UTF8Ref(c.url)), "Site " + std::to_string(version), "");
    ASSERT_NE(site, nullptr);
    site->SetVersionInfo(version, ManyVersion{version, 2});
    KintraHeldSite held;
    ASSERT_TRUE(sites.FindSite(LocatorHash(c.url), held));
    EXPECT_EQ(held.version, std::int32_t(version));
    EXPECT_TRUE(held.manyVersion == (ManyVersion{version, 2}));
    EXPECT_EQ(held.gatherUrl, c.url);
    EXPECT_EQ(held.confirmWithParent, c.confirm);
    ++version;
  }
  KintraHeldSite untouched;
  EXPECT_FALSE(sites.FindSite(LocatorHash("http://relay.example:52311/cgi-bin/zlngather.exe/other"), untouched));
  EXPECT_FALSE(sites.FindSite("", untouched));
  EXPECT_EQ(untouched.version, -1);
}

TEST_F(KintraStoreSites, TheSiteURLIsOneQueryValue) {
  EXPECT_EQ(KintraSiteVersionURL("http://r:52311/mirror", "http://s/a?x=1&y=2#f%20"),
            "http://r:52311/mirror/-siteversion?url=http%3a%2f%2fs%2fa%3fx%3d1%26y%3d2%23f%2520&useCRC=1");
}

TEST_F(KintraStoreSites, TheParentConfirmsOnlyItsOwnCRC) {
  std::string const url = "http://relay.example:52311/cgi-bin/zlngather.exe/actionsite?a=1&b=2";
  relay.SetSiteVersionCRC(url, 4000000000u);
  EXPECT_TRUE(sites.ParentConfirms(Held(url), 4000000000u));
  EXPECT_FALSE(sites.ParentConfirms(Held(url), 4000000001u));
  EXPECT_FALSE(sites.ParentConfirms(Held(url + "x"), 4000000000u)) << "a site the parent does not know: 404";
  EXPECT_EQ(SiteVersionAsks(), 3u);
  configuration.mirrorGatherUrl.clear();
  EXPECT_FALSE(sites.ParentConfirms(Held(url), 4000000000u)) << "without a mirror nothing is asked";
  EXPECT_EQ(SiteVersionAsks(), 3u);
}

TEST_F(KintraStoreSites, AnUnreadableOrMissingHeaderIsNoConfirmation) {
  EXPECT_EQ(KintraSiteVersionCRC("17"), 17u);
  EXPECT_EQ(KintraSiteVersionCRC(""), 0u);
  EXPECT_EQ(KintraSiteVersionCRC("x17"), 0u);
  EXPECT_EQ(KintraSiteVersionCRC("4294967296"), 0u);
  struct Answer {
    bool succeeds;
    std::string header;
    bool confirms;
  };
  std::vector<Answer> const answers{{true, "x-zln-siteversion: 0\r\n", true},
                                    {true, "x-other: 0\r\n", true},
                                    {true, "x-zln-siteversion: 9\r\n", false},
                                    {false, "x-zln-siteversion: 0\r\n", false}};
  for (Answer const& answer : answers) {
    SCOPED_TRACE(answer.header);
    std::vector<std::string> asked;
    KintraSubscribedSites scripted(configuration, nullptr, [&](URL const& url, HeaderHandler& headers) {
      asked.emplace_back(AsStringView(url.UText()));
      headers.ProcessResponseHeader(UTF8Ref("HTTP/1.1 200 OK\r\n" + answer.header + "\r\n"));
      return answer.succeeds ? TransportStatus::Success() : TransportStatus();
    });
    EXPECT_EQ(scripted.ParentConfirms(Held("http://s/actionsite"), 0), answer.confirms);
    EXPECT_EQ(asked, std::vector<std::string>{configuration.mirrorGatherUrl +
                                              "/-siteversion?url=http%3a%2f%2fs%2factionsite&useCRC=1"});
  }
}

TEST_F(KintraStoreSites, ATransferThatThrowsIsNoConfirmation) {
  KintraSubscribedSites throwing(configuration, nullptr, [](URL const&, HeaderHandler& headers) -> TransportStatus {
    headers.ProcessResponseHeader(UTF8Ref("HTTP/1.1 200 OK\r\nx-zln-siteversion: 0\r\n\r\n"));
    throw std::runtime_error("the relay's connection broke");
  });
  EXPECT_FALSE(throwing.ParentConfirms(Held("http://s/actionsite"), 0));
}

}  // namespace

}  // namespace kintra_subscribed_sites_test
