#include <gtest/gtest.h>
#include <openssl/x509_vfy.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "Client/Downloads/DownloadList/DownloadConfiguration.h"
#include "Client/Downloads/DownloadList/KintraAddress.h"
#include "Client/Downloads/DownloadList/KintraDownloadConfiguration.h"
#include "Crypto/OpenSSL/OpenSSLOwners.h"
#include "Network/Address/IPSubnetUnified.h"
#include "Network/HTTP/ClientAuthenticationCredentials.h"
#include "Network/URL/URL.h"
#include "tests/Client/Downloads/DownloadList/WildcardRules.h"

namespace download_source_test {

namespace {

std::string Text(URL const& url) { return std::string(AsStringView(url.UText())); }
std::string Text(CopiedUString<UTF8> const& text) { return std::string(AsStringView(text.Ref())); }

// Records what the walk asks the peer source and answers as told.
class RecordingPeerSource : public KintraDownloadConfiguration {
 public:
  bool GetDownloadURL(std::string_view hashValue, URL& source, NullOr<kintra_peers::KintraAddress>& peer,
                      NullOr<IPSubnetUnified>& peerSubnet, std::vector<kintra_peers::KintraAddress> const&) override {
    askedFor.emplace_back(hashValue);
    if (!answer) return false;
    source = URL(UTF8Ref(peerUrl));
    peer = kintra_peers::KintraAddress{17, IPAddressUnified::IPv4(10, 0, 0, 2), 0};
    (void)peerSubnet;
    return true;
  }
  void RemovePeerFromList(URL const& peerUrl, std::string_view hashValue) override {
    removed.push_back(Text(peerUrl) + " " + std::string(hashValue));
  }
  void RefusePeer(URL const& peerUrl, std::string_view hashValue) override {
    removed.push_back("refused " + Text(peerUrl) + " " + std::string(hashValue));
  }

  bool answer = false;
  std::string peerUrl = "http://10.0.0.2:80/peer/ab01";
  std::vector<std::string> askedFor;
  std::vector<std::string> removed;
};

// The tunnel is process-wide: every test leaves it off.
class DownloadSource : public ::testing::Test {
 protected:
  void TearDown() override { DownloadConfiguration::SetPortRedirectionTunnel(0, 0); }
};

struct FileEntry {
  bool ordinal = true;
  std::string workName = "3";
  std::string url = "http://h.example.org/f.bin";
  std::string hash = "ab01";
  std::string algorithm = "sha256";
};

struct Walk {
  bool found = false;
  std::string source;
  std::string error;
  bool fromPeer = false;
};

Walk Next(DownloadConfiguration& configuration, FileEntry const& file, std::string error = "") {
  URL source(UTF8Ref("untouched"));
  NullOr<kintra_peers::KintraAddress> peer;
  NullOr<IPSubnetUnified> subnet;
  bool fromPeer = true;
  CopiedUString<UTF8> errorText{UTF8Ref(error)};
  Walk walk;
  walk.found = configuration.GetNextSource(source, peer, subnet, file.ordinal, file.workName,
                                           URL(UTF8Ref(file.url)), file.hash, file.algorithm, fromPeer, errorText);
  walk.source = walk.found ? Text(source) : "";
  walk.error = Text(errorText);
  walk.fromPeer = fromPeer;
  return walk;
}

struct SourceCase {
  char const* what;
  std::function<void(DownloadConfiguration&)> configure;
  FileEntry file;
  bool found;
  std::string source;
  std::string error;
};
void PrintTo(SourceCase const& c, std::ostream* out) { *out << c.what; }

class SingleSourceWalk : public ::testing::TestWithParam<SourceCase> {};

TEST_P(SingleSourceWalk, HandsOutOneSource) {
  DownloadConfiguration configuration;
  GetParam().configure(configuration);
  Walk const walk = Next(configuration, GetParam().file);
  EXPECT_EQ(walk.found, GetParam().found);
  EXPECT_EQ(walk.source, GetParam().source);
  EXPECT_EQ(walk.error, GetParam().error);
  EXPECT_FALSE(walk.fromPeer);
}

FileEntry Origin(std::string url) {
  FileEntry file;
  file.url = std::move(url);
  return file;
}

FileEntry HashAddressed() {
  FileEntry file;
  file.ordinal = false;
  file.workName = "__dsha256_ab01";
  return file;
}

void Recovery(DownloadConfiguration& c) {
  c.SetMirrorUrl("http://relay/m", 7);
  c.SetRecoveryUrl("http://relay/r", 9);
  c.directRetries = 3;
  c.downloadDirect = true;
  c.subnetAllowsDirect = true;
}

INSTANTIATE_TEST_SUITE_P(
    Configurations, SingleSourceWalk,
    ::testing::Values(
        SourceCase{"nothing configured", [](DownloadConfiguration&) {}, FileEntry{}, false, "",
                   "The download http://h.example.org/f.bin cannot start from relay or directly"},
        SourceCase{"direct without the subnet takes the mirror",
                   [](DownloadConfiguration& c) {
                     c.downloadDirect = true;
                     c.SetMirrorUrl("http://relay/m", 7);
                   },
                   FileEntry{}, true, "http://relay/m/7/3", ""},
        SourceCase{"direct with the subnet takes the origin",
                   [](DownloadConfiguration& c) {
                     c.downloadDirect = true;
                     c.subnetAllowsDirect = true;
                     c.SetMirrorUrl("http://relay/m", 7);
                   },
                   FileEntry{}, true, "http://h.example.org/f.bin", ""},
        SourceCase{"recovery wins over direct", Recovery, FileEntry{}, true, "http://relay/r/9/3", ""},
        SourceCase{"recovery ignores the domain list",
                   [](DownloadConfiguration& c) {
                     Recovery(c);
                     c.downloadDirect = false;
                     c.directDomainList = "h.example.org";
                   },
                   FileEntry{}, true, "http://relay/r/9/3", ""},
        SourceCase{"recovery of a hash-addressed file", Recovery, HashAddressed(), true,
                   "http://relay/r/sha256/ab01", ""},
        SourceCase{"retries without a recovery URL go to the origin",
                   [](DownloadConfiguration& c) {
                     c.directRetries = 3;
                     c.downloadDirect = true;
                     c.subnetAllowsDirect = true;
                     c.SetMirrorUrl("http://relay/m", 7);
                   },
                   FileEntry{}, true, "http://h.example.org/f.bin", ""},
        SourceCase{"ftp is never direct",
                   [](DownloadConfiguration& c) {
                     c.downloadDirect = true;
                     c.subnetAllowsDirect = true;
                   },
                   Origin("ftp://h.example.org/f.bin"), false, "",
                   "The download ftp://h.example.org/f.bin cannot start from relay or directly"},
        SourceCase{"HTTPS in capitals is direct",
                   [](DownloadConfiguration& c) {
                     c.downloadDirect = true;
                     c.subnetAllowsDirect = true;
                   },
                   Origin("HTTPS://h.example.org/f.bin"), true, "HTTPS://h.example.org/f.bin", ""},
        SourceCase{"a hash-addressed file on the mirror",
                   [](DownloadConfiguration& c) { c.SetMirrorUrl("http://relay/m", 7); }, HashAddressed(), true,
                   "http://relay/m/sha256/ab01", ""},
        SourceCase{"the domain list lets a host go direct",
                   [](DownloadConfiguration& c) {
                     c.subnetAllowsDirect = true;
                     c.directDomainList = "*.example.org";
                     c.SetMirrorUrl("http://relay/m", 7);
                   },
                   FileEntry{}, true, "http://h.example.org/f.bin", ""},
        SourceCase{"a host outside the domain list takes the mirror",
                   [](DownloadConfiguration& c) {
                     c.subnetAllowsDirect = true;
                     c.directDomainList = "*.example.net";
                     c.SetMirrorUrl("http://relay/m", 7);
                   },
                   FileEntry{}, true, "http://relay/m/7/3", ""}));

TEST_F(DownloadSource, ASecondWalkWithoutResetFindsNothingAndKeepsTheErrorText) {
  DownloadConfiguration configuration;
  configuration.SetMirrorUrl("http://relay/m", 7);
  EXPECT_EQ(Next(configuration, FileEntry{}).source, "http://relay/m/7/3");
  Walk const second = Next(configuration, FileEntry{}, "earlier failure");
  EXPECT_FALSE(second.found);
  EXPECT_EQ(second.error, "earlier failure");
  configuration.ResetSourceList();
  EXPECT_EQ(Next(configuration, FileEntry{}).source, "http://relay/m/7/3");

  DownloadConfiguration none;
  EXPECT_FALSE(Next(none, FileEntry{}).found);
  EXPECT_EQ(Next(none, FileEntry{}, "kept").error, "kept");
}

TEST_F(DownloadSource, APeerThatOffersTheFileWinsAndItsUrlIsNotTunnelled) {
  DownloadConfiguration::SetPortRedirectionTunnel(80, 443);
  RecordingPeerSource peers;
  DownloadConfiguration configuration;
  Recovery(configuration);
  configuration.kintraSource = &peers;

  Walk walk = Next(configuration, FileEntry{});
  EXPECT_EQ(walk.source, "http://relay/r/9/3");
  EXPECT_FALSE(walk.fromPeer);
  EXPECT_EQ(peers.askedFor, (std::vector<std::string>{"ab01"}));

  peers.answer = true;
  configuration.ResetSourceList();
  URL source;
  NullOr<kintra_peers::KintraAddress> peer;
  NullOr<IPSubnetUnified> subnet;
  bool fromPeer = false;
  CopiedUString<UTF8> error;
  ASSERT_TRUE(configuration.GetNextSource(source, peer, subnet, true, "3", URL(UTF8Ref("http://h/f")), "ab01",
                                          "sha256", fromPeer, error));
  EXPECT_TRUE(fromPeer);
  EXPECT_EQ(Text(source), "http://10.0.0.2:80/peer/ab01");
  ASSERT_FALSE(peer.IsNull());
  EXPECT_EQ(peer->clientId, 17u);
  EXPECT_EQ(peers.askedFor.size(), 2u);
  // One source per walk, the peer's included.
  EXPECT_FALSE(configuration.GetNextSource(source, peer, subnet, true, "3", URL(UTF8Ref("http://h/f")), "ab01",
                                           "sha256", fromPeer, error));
  EXPECT_FALSE(fromPeer);
  EXPECT_EQ(peers.askedFor.size(), 2u);
}

TEST_F(DownloadSource, TheTunnelRewritesRelayAndOriginSources) {
  DownloadConfiguration::SetPortRedirectionTunnel(80, 443);
  DownloadConfiguration configuration;
  configuration.SetMirrorUrl("http://relay:80/m", 7);
  EXPECT_EQ(Next(configuration, FileEntry{}).source, "https://relay:443/m/7/3");
  configuration.ResetSourceList();
  configuration.downloadDirect = true;
  configuration.subnetAllowsDirect = true;
  EXPECT_EQ(Next(configuration, Origin("http://h:80/x")).source, "https://h:443/x");
  URL dynamic;
  ASSERT_TRUE(configuration.GetDynamicSource(dynamic, "ab01", "sha1"));
  EXPECT_EQ(Text(dynamic), "https://relay:443/m/sha1/ab01");
}

struct TunnelCase {
  std::uint32_t from;
  std::uint32_t to;
  std::string url;
  std::string expected;
};
void PrintTo(TunnelCase const& c, std::ostream* out) { *out << c.from << "->" << c.to << " " << c.url; }

class Tunnel : public ::testing::TestWithParam<TunnelCase> {
 protected:
  void TearDown() override { DownloadConfiguration::SetPortRedirectionTunnel(0, 0); }
};

TEST_P(Tunnel, RewritesOnlyTheSourcePort) {
  DownloadConfiguration::SetPortRedirectionTunnel(80, 443);
  DownloadConfiguration::SetPortRedirectionTunnel(GetParam().from, GetParam().to);
  EXPECT_EQ(Text(DownloadConfiguration::TransformURL(GetParam().url)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Ports, Tunnel,
                         ::testing::Values(TunnelCase{80, 443, "http://h:80/x", "https://h:443/x"},
                                           TunnelCase{80, 443, "http://h/x", "http://h/x"},
                                           TunnelCase{80, 443, "http://h:52311/x", "http://h:52311/x"},
                                           TunnelCase{80, 0, "http://h:80/x", "http://h:80/x"},
                                           TunnelCase{0, 443, "http://h:80/x", "http://h:80/x"},
                                           TunnelCase{65616, 443, "http://h:80/x", "http://h:80/x"},
                                           TunnelCase{80, 65979, "http://h:80/x", "http://h:80/x"}));

TEST_F(DownloadSource, TheMultiSourceWalkOffersMirrorByHashByOrdinalThenOrigin) {
  DownloadConfiguration configuration;
  configuration.SetMirrorUrl("http://relay/m", 7);
  configuration.SetSingleSource(false);
  configuration.SetCheckHash(true);
  configuration.SetDirect(true);
  FileEntry const file;
  EXPECT_EQ(Next(configuration, file).source, "http://relay/m/sha256/ab01");
  EXPECT_EQ(Next(configuration, file).source, "http://relay/m/7/3");
  EXPECT_EQ(Next(configuration, file).source, "http://h.example.org/f.bin");
  Walk const after = Next(configuration, file, "kept");
  EXPECT_FALSE(after.found);
  EXPECT_EQ(after.error, "kept");
  EXPECT_FALSE(Next(configuration, file).found);

  configuration.ResetSourceList();
  configuration.SetCheckHash(false);
  EXPECT_EQ(Next(configuration, file).source, "http://relay/m/7/3");
  configuration.ResetSourceList();
  configuration.SetCheckHash(true);
  FileEntry noHash = file;
  noHash.hash = "null";
  EXPECT_EQ(Next(configuration, noHash).source, "http://relay/m/7/3");
  configuration.ResetSourceList();
  FileEntry hashOnly = HashAddressed();
  EXPECT_EQ(Next(configuration, hashOnly).source, "http://relay/m/sha256/ab01");
  EXPECT_EQ(Next(configuration, hashOnly).source, "http://h.example.org/f.bin");
  configuration.ResetSourceList();
  configuration.SetDirect(false);
  hashOnly.hash = "";
  EXPECT_FALSE(Next(configuration, hashOnly).found);
  // Neither peer, nor recovery, nor the direct decision has a say.
  RecordingPeerSource peers;
  peers.answer = true;
  configuration.kintraSource = &peers;
  Recovery(configuration);
  configuration.SetSingleSource(false);
  configuration.ResetSourceList();
  EXPECT_EQ(Next(configuration, file).source, "http://relay/m/sha256/ab01");
  EXPECT_TRUE(peers.askedFor.empty());

  configuration.SetMirrorUrl("http://relay/m", 7);
  configuration.ResetSourceList();
  Walk const single = Next(configuration, file);
  EXPECT_TRUE(single.fromPeer);
  EXPECT_FALSE(Next(configuration, file).found);
}

TEST_F(DownloadSource, TheDynamicSourceNeedsAMirrorAndAHash) {
  DownloadConfiguration configuration;
  URL source(UTF8Ref("untouched"));
  EXPECT_FALSE(configuration.GetDynamicSource(source, "ab01", "sha256"));
  configuration.SetMirrorUrl("http://relay/m", 7);
  for (char const* none : {"", "null", "NULL", "Null"}) {
    EXPECT_FALSE(configuration.GetDynamicSource(source, none, "sha256")) << none;
    EXPECT_EQ(Text(source), "untouched");
  }
  ASSERT_TRUE(configuration.GetDynamicSource(source, "ab01", "sha256"));
  EXPECT_EQ(Text(source), "http://relay/m/sha256/ab01");
}

struct DomainCase {
  std::string list;
  std::string url;
  bool inList;
};
void PrintTo(DomainCase const& c, std::ostream* out) { *out << '"' << c.list << "\" " << c.url; }

class DomainList : public ::testing::TestWithParam<DomainCase> {};

TEST_P(DomainList, MatchesTheHostAsWritten) {
  DownloadConfiguration configuration;
  configuration.directDomainList = GetParam().list;
  EXPECT_EQ(configuration.IsInDomainlist(GetParam().url), GetParam().inList);
  // The list lets a download go direct only where the subnet allows it.
  configuration.subnetAllowsDirect = true;
  EXPECT_EQ(configuration.IsDownloadDirect(GetParam().url), GetParam().inList);
  configuration.subnetAllowsDirect = false;
  EXPECT_FALSE(configuration.IsDownloadDirect(GetParam().url));
}

constexpr char kList[] = " a.example.org ; *.example.net ;";

INSTANTIATE_TEST_SUITE_P(
    Hosts, DomainList,
    ::testing::Values(DomainCase{kList, "http://a.example.org/f", true},
                      DomainCase{kList, "https://x.example.net:8443/f", true},
                      DomainCase{kList, "http://example.net/f", false},
                      DomainCase{kList, "http://A.EXAMPLE.ORG/f", false},
                      DomainCase{kList, "http://b.example.org/f", false}, DomainCase{kList, "not a url", false},
                      DomainCase{kList, "file:///a.example.org", false}, DomainCase{kList, "http://h\xc3\xa9/f", false},
                      DomainCase{"", "http://a.example.org/f", false},
                      DomainCase{";;", "http://a.example.org/f", false},
                      DomainCase{"a.example.org\t;b", "http://b/f", true},
                      DomainCase{"?.example.org", "http://a.example.org/f", true},
                      DomainCase{"*", "http://anything/f", true}));

TEST(DomainListBounds, RecoveryAndAnOverlongListMatchNothing) {
  DownloadConfiguration configuration;
  configuration.directDomainList = "a.example.org";
  configuration.SetRecoveryUrl("http://relay/r", 1);
  EXPECT_TRUE(configuration.IsInDomainlist("http://a.example.org/f"));
  configuration.directRetries = 1;
  EXPECT_FALSE(configuration.IsInDomainlist("http://a.example.org/f"));
  configuration.directRetries = 0;
  configuration.directDomainList =
      std::string(DownloadConfiguration::kMaxDirectDomainListLength - 13, ' ') + "a.example.org";
  EXPECT_TRUE(configuration.IsInDomainlist("http://a.example.org/f"));
  configuration.directDomainList.insert(0, " ");
  EXPECT_FALSE(configuration.IsInDomainlist("http://a.example.org/f"));
}

TEST(DirectDownload, TheOriginMayBeUsedWhenDirectOrListedAndOfAnHttpKind) {
  EXPECT_TRUE(DownloadConfiguration::CanDownloadDirect("http://h/f"));
  EXPECT_TRUE(DownloadConfiguration::CanDownloadDirect("HtTpS://h/f"));
  EXPECT_FALSE(DownloadConfiguration::CanDownloadDirect("ftp://h/f"));
  EXPECT_FALSE(DownloadConfiguration::CanDownloadDirect("htt://h/f"));
  EXPECT_FALSE(DownloadConfiguration::CanDownloadDirect("h/f"));
  EXPECT_FALSE(DownloadConfiguration::CanDownloadDirect("http\xc3\xa9://h/f"));

  DownloadConfiguration configuration;
  configuration.downloadDirect = true;
  EXPECT_FALSE(configuration.IsDownloadDirect("http://h/f"));
  configuration.subnetAllowsDirect = true;
  EXPECT_TRUE(configuration.IsDownloadDirect("http://h/f"));
  EXPECT_FALSE(configuration.IsDownloadDirect("ftp://h/f"));
  configuration.SetRecoveryUrl("http://relay/r", 1);
  configuration.directRetries = 2;
  EXPECT_FALSE(configuration.IsDownloadDirect("http://h/f"));
}

struct MatchCase {
  std::string pattern;
  std::string text;
  bool match;
};
void PrintTo(MatchCase const& c, std::ostream* out) { *out << '"' << c.pattern << "\" \"" << c.text << '"'; }

class WildcardMatch : public ::testing::TestWithParam<MatchCase> {};

TEST_P(WildcardMatch, MatchesTheWholeText) {
  EXPECT_EQ(DownloadDomainList::Match(GetParam().pattern, GetParam().text), GetParam().match);
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, WildcardMatch,
    ::testing::Values(MatchCase{"", "", true}, MatchCase{"", "a", false}, MatchCase{"a", "", false},
                      MatchCase{"*", "", true}, MatchCase{"**", "", false}, MatchCase{"a*", "a", true},
                      MatchCase{"a**", "a", false}, MatchCase{"a**", "ab", true}, MatchCase{"?", "", false},
                      MatchCase{"?", "x", true}, MatchCase{"a?c", "abc", true}, MatchCase{"a?c", "ac", false},
                      MatchCase{"*.example.org", "files.example.org", true},
                      MatchCase{"*.example.org", "example.org", false},
                      MatchCase{"*.example.org", "FILES.EXAMPLE.ORG", false},
                      MatchCase{"*a*b", "xaxxb", true}, MatchCase{"*a*b", "xaxxbc", false},
                      MatchCase{"a*b*c", "abbbc", true}, MatchCase{"ab", "abc", false}));

std::vector<std::string> AllWords(std::string const& alphabet, std::size_t longest) {
  std::vector<std::string> words{""};
  for (std::size_t start = 0; start < words.size(); ++start) {
    if (words[start].size() == longest) continue;
    for (char c : alphabet) words.push_back(words[start] + c);
  }
  return words;
}

// The matcher must agree with the rules read as a recursion on every short case.
TEST(WildcardMatchRules, AgreesWithTheRecursiveRulesOnEveryShortCase) {
  std::vector<std::string> const patterns = AllWords("a*?", 5);
  std::vector<std::string> const texts = AllWords("ab", 5);
  int disagreements = 0;
  for (std::string const& p : patterns)
    for (std::string const& t : texts)
      if (DownloadDomainList::Match(p, t) != wildcard_rules::Matches(p, t)) {
        if (++disagreements < 5) ADD_FAILURE() << '"' << p << "\" \"" << t << '"';
      }
  EXPECT_EQ(disagreements, 0);
}

TEST(WildcardMatchRules, ABacktrackingPatternOnALongHostEndsAtOnce) {
  // With one back-track point this is a few million steps; a naive recursion would never end.
  std::string const host(2000, 'a');
  EXPECT_FALSE(DownloadDomainList::Match("*a*a*a*a*a*a*a*a*b", host));
  EXPECT_TRUE(DownloadDomainList::Match("*a*a*a*a*a*a*a*a*", host));
}

TEST(DownloadConfigurationCopy, DuplicatesTheCredentialsAndKeepsThePeerSource) {
  RecordingPeerSource peers;
  DownloadConfiguration configuration;
  configuration.kintraSource = &peers;
  configuration.clientCredentials.Get().useHttps = true;
  configuration.clientCredentials.Get().trustedCertificates = AutoX509_STORE(X509_STORE_new());
  configuration.caCertificateFolder = "/cas";
  DownloadConfiguration copy(configuration);
  EXPECT_EQ(copy.kintraSource, &peers);
  EXPECT_TRUE(copy.clientCredentials.Get().useHttps);
  EXPECT_EQ(copy.caCertificateFolder, "/cas");
  ASSERT_NE(copy.clientCredentials.Get().trustedCertificates.Get(), nullptr);
  EXPECT_NE(copy.clientCredentials.Get().trustedCertificates.Get(),
            configuration.clientCredentials.Get().trustedCertificates.Get());
  copy.clientCredentials.Get().useHttps = false;
  EXPECT_TRUE(configuration.clientCredentials.Get().useHttps);
  DownloadConfiguration assigned;
  assigned = configuration;
  EXPECT_TRUE(assigned.clientCredentials.Get().useHttps);
  EXPECT_NE(&assigned.clientCredentials.Get(), &configuration.clientCredentials.Get());
  assigned = copy;
  EXPECT_FALSE(assigned.clientCredentials.Get().useHttps);
  DownloadConfiguration& same = assigned;
  assigned = same;
  EXPECT_FALSE(assigned.clientCredentials.Get().useHttps);
}

// The action manager fills only what it knows; everything else must start closed or empty.
TEST(DownloadConfigurationDefaults, StartsWithEverySwitchOffAndNothingSet) {
  DownloadConfiguration const c;
  EXPECT_TRUE(c.singleSource);
  EXPECT_TRUE(c.mirrorUrl.empty() && c.recoveryUrl.empty() && c.kintraRelayUrl.empty());
  EXPECT_EQ(c.mirrorActionId + c.recoveryActionId + c.directRetries + c.walkStep, 0u);
  EXPECT_FALSE(c.checkHash || c.direct || c.downloadDirect || c.subnetAllowsDirect);
  EXPECT_FALSE(c.encryptedProxyCredentials || c.requireTls13);
  EXPECT_TRUE(c.proxyUser.empty() && c.proxyPassword.empty() && c.proxyDomain.empty() && c.proxyServer.empty());
  EXPECT_EQ(c.proxyPort, 0u);
  EXPECT_TRUE(c.directDomainList.empty());
  EXPECT_EQ(c.ipFamilyPreference, 0);
  EXPECT_EQ(c.kintraSource, nullptr);
  EXPECT_FALSE(c.downloadFromUntrustedSites || c.ignoreDefaultCaCertificates);
  EXPECT_TRUE(c.caCertificateFolder.empty() && c.caCertificatePath.empty());
  for (bool const on : c.kintraSwitches) EXPECT_FALSE(on);
  ClientAuthenticationCredentials const& credentials = c.clientCredentials.Get();
  EXPECT_EQ(credentials.privateKey.Get(), nullptr);
  EXPECT_EQ(credentials.certificate.Get(), nullptr);
  EXPECT_EQ(credentials.trustedCertificates.Get(), nullptr);
  EXPECT_FALSE(credentials.useHttps || credentials.authenticationRequired || credentials.useClientAuthentication);
}

TEST(DownloadConfigurationFlags, TheProcessWideSwitchesKeepTheirValues) {
  EXPECT_FALSE(DownloadConfiguration::GetUseUrlMoniker());
  EXPECT_FALSE(DownloadConfiguration::GetUseDownloadService());
  DownloadConfiguration::SetUseUrlMoniker(true);
  EXPECT_TRUE(DownloadConfiguration::GetUseUrlMoniker());
  EXPECT_FALSE(DownloadConfiguration::GetUseDownloadService());
  DownloadConfiguration::SetUseDownloadService(true);
  EXPECT_TRUE(DownloadConfiguration::GetUseDownloadService());
  DownloadConfiguration::SetUseUrlMoniker(false);
  DownloadConfiguration::SetUseDownloadService(false);
  EXPECT_FALSE(DownloadConfiguration::GetUseUrlMoniker());
}

}  // namespace

}  // namespace download_source_test
