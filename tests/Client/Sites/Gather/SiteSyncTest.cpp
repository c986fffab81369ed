// A whole synchronisation of a site against the stand-in relay: which way each gather takes,
// and what the site holds afterwards.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <optional>
#include <string>
#include <vector>

#include "Client/Sites/FileList/STDFileList.h"
#include "Crypto/Revocation/X509RevocationStore.h"
#include "Inspectors/Portable/Client/DeferredAction.h"
#include "Network/HTTP/AuthenticationHandler.h"
#include "Network/HTTP/ClientAuthenticationCredentials.h"
#include "Network/HTTP/Downloads/Download.h"
#include "Inspectors/Portable/Contexts/Sites/SiteType.h"
#include "Network/HTTP/HeaderHandler.h"
#include "tests/Client/Sites/Archives/Latin1NamesContext.h"
#include "tests/Client/Sites/Gather/GatherFixture.h"
#include "tests/Client/Sites/Gather/QuietGatherServices.h"
#include "tests/Shared/Portable/Crypto/X509/TestCertificates.h"

namespace site_sync_test {

using gather_test::GatherFixture;
using gather_test::PathOf;
using gather_test::ReadAll;
using gather_test::Relay;
using Code = TransportStatus::TransportStatusCode;

using gather_test::QuietContent;
using gather_test::RecordingControl;

class SiteSync : public GatherFixture {
 protected:
  void SetUp() override {
    GatherFixture::SetUp();
    Gather::SetServices({nullptr, nullptr, &m_control, nullptr, nullptr, &m_content});
    Relay().ClearFaults();
  }
  void TearDown() override {
    Relay().ClearFaults();
    GatherFixture::TearDown();
  }

  static test_relay::PublishedSite const& Publish(std::string const& name) { return PublishTwoVersions(name); }
  TransportStatus Sync(Site& site, test_relay::PublishedSite const& published, bool fromPeer = false) {
    return SyncFrom(site, published, published.gatherURL, fromPeer, m_auth);
  }
  static int Requested(std::string const& path) {
    int count = 0;
    for (test_relay::RecordedRequest const& request : Relay().Requests())
      if (request.target.rfind(path, 0) == 0) ++count;
    return count;
  }
  static std::vector<std::string> Names(FileLocation const& folder) {
    std::vector<std::string> names;
    for (auto const& entry : std::filesystem::directory_iterator(PathOf(folder)))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  static bool Exists(FileLocation const& location) { return std::filesystem::exists(PathOf(location)); }
  // The site folder holds exactly the published files of the last version.
  static void ExpectPublishedContent(Site const& site, test_relay::PublishedSite const& published) {
    std::vector<std::string> expected;
    for (test_relay::PublishedEntry const& entry : published.entries) {
      expected.push_back(entry.name);
      EXPECT_EQ(ReadAll(PathOf(site.SiteFolder()) + "/" + entry.name), entry.bytes) << entry.name;
    }
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> held;
    for (std::string const& name : Names(site.SiteFolder()))
      if (name.rfind("__", 0) != 0) held.push_back(name);
    EXPECT_EQ(held, expected);
  }

  QuietContent m_content;
  RecordingControl m_control;
  AuthenticationHandler m_auth;
};

TEST_F(SiteSync, ANeverGatheredSiteTakesTheFullArchiveAndEndsAtTheNewVersion) {
  test_relay::PublishedSite const& published = Publish("Sync First");
  Site* const site = MakeSite(published.name, published.gatherURL);
  Relay().ClearRequests();
  TransportStatus const status = Sync(*site, published);
  ASSERT_TRUE(status.GetSuccess()) << AsStringView(status.GetText().Ref());

  std::string const used(AsStringView(status.m_transformedUrl.Ref()));
  EXPECT_EQ(used.rfind(published.gatherURL + "?Time=", 0), 0u) << used;
  EXPECT_EQ(Requested(published.fullSitePath), 1);
  EXPECT_EQ(Requested(published.fileBase), 0) << "the archive carried every file";
  ExpectPublishedContent(*site, published);
  EXPECT_EQ(ReadAll(PathOf(StoragePath::SiteFileList(site->DataFolder()))), published.list);
  EXPECT_FALSE(Exists(StoragePath::SiteFileListNew(site->DataFolder())));
  EXPECT_TRUE(Names(site->GatherFolder()).empty());
  EXPECT_EQ(site->Version(), 2u);
  EXPECT_EQ(site->GetManyVersion()[0], 2u);
  EXPECT_EQ(ClientLogged(published.fullSitePath + "' as '__TempUpdateFilename'"), 1);
  EXPECT_EQ(ClientLogged("Downloaded '"), 1);
  EXPECT_EQ(ClientLogged("Failed downloading"), 0);
  EXPECT_TRUE(m_control.reasons.empty());
}

TEST_F(SiteSync, AConfirmedDirectoryFetchesNothingAndKeepsTheSite) {
  test_relay::PublishedSite const& published = Publish("Sync Again");
  Site* const site = MakeSite(published.name, published.gatherURL);
  ASSERT_TRUE(Sync(*site, published).GetSuccess());
  Relay().ClearRequests();
  TransportStatus const status = Sync(*site, published);
  ASSERT_TRUE(status.GetSuccess()) << AsStringView(status.GetText().Ref());
  ASSERT_FALSE(Relay().Requests().empty());
  EXPECT_EQ(Relay().Requests().front().Header("x_zelnor_client_valid"), "true");
  EXPECT_EQ(Requested(published.fileBase), 0);
  // Every file held and valid: an archive under 4,096 bytes costs nothing in whole blocks, yet
  // with nothing to fetch it is not taken; the directory is the one request.
  EXPECT_EQ(Requested(published.fullSitePath), 0);
  EXPECT_EQ(Relay().Requests().size(), 1u);
  ExpectPublishedContent(*site, published);
  EXPECT_EQ(ReadAll(PathOf(StoragePath::SiteFileList(site->DataFolder()))), published.list);
  EXPECT_EQ(site->Version(), 2u);
}

TEST_F(SiteSync, ASiteAtAnEarlierVersionTakesTheDifferenceAndTheFullArchive) {
  test_relay::PublishedSite const& published = Publish("Sync Difference");
  Site* const site = MakeSite(published.name, published.gatherURL);
  gather_test::WriteAll(PathOf(site->SiteFolder()) + "/a.txt", "alpha\r\n");
  gather_test::WriteAll(PathOf(site->SiteFolder()) + "/b.txt", "beta");
  site->SetVersionInfo(1, TextToManyVersion(ConstData(std::string_view("1"))));
  Relay().ClearRequests();
  TransportStatus const status = Sync(*site, published);
  ASSERT_TRUE(status.GetSuccess()) << AsStringView(status.GetText().Ref());
  // Without a held list every file counts as missing, so the full archive is cheaper too.
  EXPECT_EQ(Requested(published.differencePaths.at(1)), 1);
  EXPECT_EQ(Requested(published.fullSitePath), 1);
  ExpectPublishedContent(*site, published);
  EXPECT_EQ(site->Version(), 2u);
}

// Bytes that do not compress, so that an archive holding them costs more than fetching nothing.
std::string Incompressible(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t state = 2463534242u;
  for (char& byte : bytes) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = char(state & 0xFF);
  }
  return bytes;
}

TEST_F(SiteSync, ADifferenceThatStagesEverythingNeedsNoFullArchive) {
  std::string const big = Incompressible(20000);
  test_relay::SiteSpec spec;
  spec.name = "Sync Difference Only";
  spec.versions = {{1, {{"a.txt", "alpha\r\n"}, {"b.txt", "beta"}, {"big.bin", big}}},
                   {2, {{"a.txt", "alpha, again\r\n"}, {"c.bin", std::string("\0\1\2", 3)}, {"big.bin", big}}}};
  test_relay::PublishedSite const& published = Relay().AddSite(spec);
  ASSERT_GE(published.fullSite.size(), 4096u) << "the full archive must cost something";
  Site* const site = MakeSite(published.name, published.gatherURL);
  gather_test::WriteAll(PathOf(site->SiteFolder()) + "/a.txt", "alpha\r\n");
  gather_test::WriteAll(PathOf(site->SiteFolder()) + "/b.txt", "beta");
  gather_test::WriteAll(PathOf(site->SiteFolder()) + "/big.bin", big);
  site->SetVersionInfo(1, TextToManyVersion(ConstData(std::string_view("1"))));
  Relay().ClearRequests();
  TransportStatus const status = Sync(*site, published);
  ASSERT_TRUE(status.GetSuccess()) << AsStringView(status.GetText().Ref());
  EXPECT_EQ(Requested(published.differencePaths.at(1)), 1);
  EXPECT_EQ(Requested(published.fullSitePath), 0);
  EXPECT_EQ(Requested(published.fileBase), 0) << "the difference carried every changed file";
  EXPECT_EQ(Relay().Requests().size(), 2u);
  ExpectPublishedContent(*site, published);
  EXPECT_EQ(ReadAll(PathOf(StoragePath::SiteFileList(site->DataFolder()))), published.list);
  EXPECT_TRUE(Names(site->GatherFolder()).empty());
  EXPECT_EQ(site->Version(), 2u);
}

TEST_F(SiteSync, TheFullArchiveIsTakenWhenItCostsNoMoreThanTheSingleFiles) {
  // The site holds the files marked held, valid, and has no list: each held file is staged from
  // the site folder, the rest must come. The archive's cost is 3 x (its size / 4096); fetching
  // the rest costs 3 x count x (their bytes / 4096).
  struct Case {
    char const* label;
    std::map<std::string, std::string> files;
    std::vector<std::string> held;
    bool full;
  };
  std::string const big = Incompressible(20000);
  std::string const missing = Incompressible(8000).substr(0, 7999) + "m";
  Case const cases[] = {
      // One file of 8,000 bytes to fetch: 3 x 1; the archive of about 8,000 bytes: 3 x 1. A tie.
      {"tie", {{"h.txt", "h"}, {"n.bin", missing}}, {"h.txt"}, true},
      // The archive also carries 20,000 held bytes: 3 x 6 against 3 x 1.
      {"single file cheaper", {{"big.bin", big}, {"n.bin", missing}}, {"big.bin"}, false},
  };
  int index = 0;
  for (Case const& c : cases) {
    test_relay::SiteSpec spec;
    spec.name = "Sync Cost " + std::to_string(index++);
    spec.versions = {{1, c.files}};
    test_relay::PublishedSite const& published = Relay().AddSite(spec);
    Site* const site = MakeSite(published.name, published.gatherURL);
    for (std::string const& name : c.held)
      gather_test::WriteAll(PathOf(site->SiteFolder()) + "/" + name, c.files.at(name));
    Relay().ClearRequests();
    TransportStatus const status = Sync(*site, published);
    ASSERT_TRUE(status.GetSuccess()) << c.label << ": " << AsStringView(status.GetText().Ref());
    EXPECT_EQ(Requested(published.fullSitePath), c.full ? 1 : 0)
        << c.label << " (archive of " << published.fullSite.size() << " bytes)";
    EXPECT_EQ(Requested(published.fileBase), c.full ? 0 : 1) << c.label;
    ExpectPublishedContent(*site, published);
  }
}

TEST_F(SiteSync, AMailboxSiteTakesSingleFilesFromTheFileBaseAndNoArchive) {
  test_relay::PublishedSite const& published = Publish("Sync Mailbox");
  Site* const site = MakeSite(published.name, published.gatherURL, SiteType(std::string_view(cSiteIsMailboxSite)));
  // What it held of the earlier version: an archive would be cheaper, yet a mailbox takes none.
  gather_test::WriteAll(PathOf(site->SiteFolder()) + "/a.txt", "alpha\r\n");
  gather_test::WriteAll(PathOf(site->SiteFolder()) + "/b.txt", "beta");
  site->SetVersionInfo(1, TextToManyVersion(ConstData(std::string_view("1"))));
  Relay().ClearRequests();
  TransportStatus const status = Sync(*site, published);
  ASSERT_TRUE(status.GetSuccess()) << AsStringView(status.GetText().Ref());
  EXPECT_EQ(Requested(published.fullSitePath), 0);
  EXPECT_EQ(Requested(published.differencePaths.at(1)), 0);
  // a.txt changed and c.bin is new; each comes by its relay name under the file base.
  EXPECT_EQ(Requested(published.fileBase), 2);
  for (test_relay::PublishedEntry const& entry : published.entries)
    EXPECT_EQ(Requested(published.fileBase + entry.haurlName), 1) << entry.name;
  ExpectPublishedContent(*site, published);
  EXPECT_EQ(ReadAll(PathOf(StoragePath::SiteFileList(site->DataFolder()))), published.list);
  EXPECT_TRUE(Names(site->GatherFolder()).empty());
  EXPECT_EQ(site->Version(), 2u);
  EXPECT_EQ(ClientLogged("Gather::SyncSiteByFile deleting files - count: 1"), 1);
}

// The request engine for everything but the full-site archive, whose connection hangs: the
// engine's answer when its worker stays stuck after the watchdog shut the socket.
// Passes every request on to the request engine, first showing each archive request to the
// test, which may answer it instead.
class ArchiveWatchingTransport : public GatherTransport {
 public:
  using Watch = std::function<std::optional<TransportStatus>(FileLocation const& destination, HeaderHandler&)>;
  ArchiveWatchingTransport(std::string archivePath, Watch watch)
      : m_archivePath(std::move(archivePath)), m_watch(std::move(watch)) {}
  TransportStatus GetURLDirectory(URL const& url, FileLocation const& destination, HeaderHandler& handler,
                                  AuthenticationHandler& auth) override {
    return Transport::GetURLDirectory(url, destination, handler, nullptr, auth);
  }
  TransportStatus GetURL(URL const& url, FileLocation const& destination, unsigned long long& byteCount,
                         HeaderHandler& handler, AuthenticationHandler& auth) override {
    if (std::string(AsStringView(url.UText())).find(m_archivePath) != std::string::npos)
      if (std::optional<TransportStatus> answer = m_watch(destination, handler)) return *answer;
    GetStopAdapter stop;
    return Transport::GetURL(url, destination, byteCount, handler, auth, nullptr, stop);
  }

 private:
  std::string m_archivePath;
  Watch m_watch;
};

TEST_F(SiteSync, AnArchiveDownloadThatHangsStopsTheAgentAndChangesNothing) {
  test_relay::PublishedSite const& published = Publish("Sync Hung Archive");
  Site* const site = MakeSite(published.name, published.gatherURL);
  int hung = 0;
  ArchiveWatchingTransport transport(
      published.fullSitePath, [&](FileLocation const& destination, HeaderHandler&) -> std::optional<TransportStatus> {
        // Part of the archive had arrived when the connection hung.
        gather_test::WriteAll(PathOf(destination), "partial archive");
        ++hung;
        return TransportStatus(Code::SocketHung);
      });
  Gather::SetServices({nullptr, nullptr, &m_control, nullptr, &transport, &m_content});
  Relay().ClearRequests();
  TransportStatus const status = Sync(*site, published);
  EXPECT_EQ(status.m_code, Code::SocketHung);
  EXPECT_EQ(hung, 1);
  EXPECT_EQ(m_control.reasons, std::vector<std::uint32_t>{kStopReasonFatalCommunicationError});
  EXPECT_EQ(Requested(published.fileBase), 0) << "no file-by-file pass after a hung connection";
  EXPECT_TRUE(Names(site->GatherFolder()).empty()) << "the partial archive is removed";
  EXPECT_FALSE(Exists(StoragePath::SiteFileList(site->DataFolder())));
  EXPECT_EQ(site->Version(), 0u);
  EXPECT_EQ(ClientLogged("Failed downloading '"), 1);
  std::string const used(AsStringView(status.m_transformedUrl.Ref()));
  EXPECT_EQ(used.rfind(published.gatherURL + "?Time=", 0), 0u) << used;
}

// At each give-way: how many requests the relay had seen, and whether the site had its new
// version yet.
class StepBudget : public CpuBudget {
 public:
  explicit StepBudget(Site const*& site) : m_site(site) {}
  void Balance() override {
    steps.push_back(std::to_string(Relay().Requests().size()) + (m_site && m_site->Version() == 2 ? "v" : ""));
  }
  std::vector<std::string> steps;

 private:
  Site const*& m_site;
};

TEST_F(SiteSync, TheGatherGivesWayBetweenItsSteps) {
  test_relay::PublishedSite const& published = Publish("Sync Paced");
  Site* const site = MakeSite(published.name, published.gatherURL);
  Site const* watched = site;
  StepBudget budget(watched);
  Gather::SetServices({nullptr, &budget, &m_control, nullptr, nullptr, &m_content});
  Relay().ClearRequests();
  ASSERT_TRUE(Sync(*site, published, true).GetSuccess());
  // A peer gather of a never-gathered site: the directory, then the two listed files one by one.
  // The list reader gives way twice; the gather after the exchange, the cleaning and the
  // classification; the pass before its notations and at its end; the gather after the pass and
  // after the revocation update, before the site takes its new version.
  EXPECT_EQ(budget.steps, (std::vector<std::string>{"1", "1", "1", "1", "1", "3", "3", "3", "3"}));
}

// The relay's file base and directory as they are, and a full-site archive of the test's making.
class ForgedArchiveTransport : public GatherTransport {
 public:
  ForgedArchiveTransport(std::string archivePath, std::string archive)
      : m_archivePath(std::move(archivePath)), m_archive(std::move(archive)) {}
  TransportStatus GetURLDirectory(URL const& url, FileLocation const& destination, HeaderHandler& handler,
                                  AuthenticationHandler& auth) override {
    return Transport::GetURLDirectory(url, destination, handler, nullptr, auth);
  }
  TransportStatus GetURL(URL const& url, FileLocation const& destination, unsigned long long& byteCount,
                         HeaderHandler& handler, AuthenticationHandler& auth) override {
    if (std::string(AsStringView(url.UText())).find(m_archivePath) != std::string::npos) {
      gather_test::WriteAll(PathOf(destination), m_archive);
      byteCount = m_archive.size();
      return TransportStatus::Success();
    }
    GetStopAdapter stop;
    return Transport::GetURL(url, destination, byteCount, handler, auth, nullptr, stop);
  }

 private:
  std::string m_archivePath;
  std::string m_archive;
};

// Gives way normally, but refuses once, the first time it is asked while the archive's file of
// the given name lies in the gather folder.
class RefusingBudget : public CpuBudget {
 public:
  struct Refused : DebuggableException {};
  RefusingBudget(FileLocation const& gatherFolder, std::string name)
      : m_archive(PathOf(gatherFolder) + "/__TempUpdateFilename"), m_file(PathOf(gatherFolder) + "/" + name) {}
  void Balance() override {
    if (refused || !std::filesystem::exists(m_archive) || !std::filesystem::exists(m_file)) return;
    refused = true;
    throw Refused();
  }
  bool refused = false;

 private:
  std::string m_archive;
  std::string m_file;
};

// An archive arrives unsigned. When the budget ends its extraction, a file written from it but
// not yet checked must not stay staged: the file-by-file pass would take it as verified.
TEST_F(SiteSync, AFileAnInterruptedArchiveLeftUncheckedIsFetchedAgain) {
  test_relay::PublishedSite const& published = Publish("Sync Forged Archive");
  Site* const site = MakeSite(published.name, published.gatherURL);
  // The listed length, other bytes.
  std::string const forged = "forged, bytes\n";
  ASSERT_EQ(forged.size(), std::string("alpha, again\r\n").size());
  ForgedArchiveTransport transport(
      published.fullSitePath,
      test_relay::Compressed(test_relay::ArchiveRecord("a.txt", "Tue, 15 Dec 2026 12:00:00 +0000", forged) +
                             test_relay::ArchiveEnd()));
  RefusingBudget budget(site->GatherFolder(), "a.txt");
  Gather::SetServices({nullptr, &budget, &m_control, nullptr, &transport, &m_content});
  Relay().ClearRequests();
  TransportStatus const status = Sync(*site, published);
  ASSERT_TRUE(status.GetSuccess()) << AsStringView(status.GetText().Ref());
  EXPECT_TRUE(budget.refused);
  ExpectPublishedContent(*site, published);
  EXPECT_EQ(Requested(published.fileBase), int(published.entries.size()));
}

// The agent's evaluation context as gathering sees it: its transcoding records every local name.
class LocalNamesEvaluation : public GatherEvaluation {
 public:
  std::unique_ptr<GatherEvaluationScope> NewEvaluationContext(SiteMap const*, std::uint32_t, bool) override {
    return nullptr;
  }
  InspectorContext* Context() override { return nullptr; }
  InspectorTranscodeContext const* TranscodeContext() override { return &names; }

  zln_test::Latin1NamesContext names;
};

// A record without the UTF-8 mark.
std::string LocalRecord(std::string const& name, std::string const& data) {
  return test_relay::ArchiveRecord(name, "Tue, 15 Dec 2026 12:00:00 +0000", data).substr(1);
}

TEST_F(SiteSync, ArchiveNamesWithoutTheUTF8MarkAreReadThroughTheEvaluationContext) {
  int index = 0;
  for (bool localDiffers : {true, false}) {
    SCOPED_TRACE(localDiffers ? "local set differs" : "local set is UTF-8");
    test_relay::PublishedSite const& published = Publish("Sync Local Names " + std::to_string(index++));
    Site* const site = MakeSite(published.name, published.gatherURL);
    ForgedArchiveTransport transport(published.fullSitePath,
                                     test_relay::Compressed(LocalRecord("a.txt", "alpha, again\r\n") +
                                                            LocalRecord("c.bin", std::string("\0\1\2", 3)) +
                                                            test_relay::ArchiveEnd()));
    LocalNamesEvaluation evaluation;
    evaluation.names.localDiffers = localDiffers;
    Gather::SetServices({&evaluation, nullptr, &m_control, nullptr, &transport, &m_content});
    Relay().ClearRequests();
    TransportStatus const status = Sync(*site, published);
    Gather::SetServices({nullptr, nullptr, &m_control, nullptr, nullptr, &m_content});
    ASSERT_TRUE(status.GetSuccess()) << AsStringView(status.GetText().Ref());
    EXPECT_EQ(evaluation.names.converted, localDiffers ? (std::vector<std::string>{"a.txt", "c.bin"}) : std::vector<std::string>());
    ExpectPublishedContent(*site, published);
    EXPECT_EQ(Requested(published.fileBase), 0) << "the archive carried every file";
  }
}

// The interruptions that call the main thread away from a gather are not failures of it: from
// whichever give-way the budget throws one, it leaves the gather.
class InterruptingBudget : public CpuBudget {
 public:
  explicit InterruptingBudget(int at) : m_at(at) {}
  void Balance() override {
    if (++calls == m_at) throw DeferredAction();
  }
  int calls = 0;

 private:
  int m_at;
};

TEST_F(SiteSync, AnInterruptionAtAnyGiveWayLeavesTheGather) {
  // Writes buffered for the gather must not stay buffered for whatever runs after it.
  m_content.wantBuffered = true;
  int index = 0;
  for (bool repeated : {false, true}) {
    SCOPED_TRACE(repeated ? "a repeated gather" : "a first gather");
    test_relay::PublishedSite const& published = Publish("Sync Interrupted " + std::to_string(index++));
    Site* const site = MakeSite(published.name, published.gatherURL);
    if (repeated) {
      ASSERT_TRUE(Sync(*site, published).GetSuccess());
    }
    bool finished = false;
    for (int at = 1; at <= 100 && !finished; ++at) {
      InterruptingBudget budget(at);
      Gather::SetServices({nullptr, &budget, &m_control, nullptr, nullptr, &m_content});
      try {
        TransportStatus const status = Sync(*site, published);
        // Either the budget was never asked that often, or the interruption was swallowed.
        EXPECT_LT(budget.calls, at) << "the interruption at give-way " << at << " was swallowed into status "
                                  << int(status.m_code) << ": " << AsStringView(status.GetText().Ref());
        finished = budget.calls < at;
      } catch (DeferredAction const&) {
        EXPECT_EQ(budget.calls, at);
      }
      EXPECT_FALSE(m_content.buffered) << "after the interruption at give-way " << at;
    }
    Gather::SetServices({nullptr, nullptr, &m_control, nullptr, nullptr, &m_content});
    EXPECT_TRUE(finished);
    ExpectPublishedContent(*site, published);
  }
}

TEST_F(SiteSync, ADirectoryOlderThanTheSiteChangesNothing) {
  // The relay serves version 2 (many-version "2"). A site at 3 is ahead of it; a site at 2 that
  // lost its "FileList" cannot claim to hold it, so the whole list comes back and is old too.
  struct Case {
    std::uint32_t version;
    char const* many;
  };
  Case const cases[] = {{3, "3"}, {2, "2"}, {1, "2,1"}};
  int index = 0;
  for (Case const& c : cases) {
    test_relay::PublishedSite const& published = Publish("Sync Old " + std::to_string(index++));
    Site* const site = MakeSite(published.name, published.gatherURL);
    site->SetVersionInfo(c.version, TextToManyVersion(ConstData(std::string_view(c.many))));
    gather_test::WriteAll(PathOf(site->SiteFolder()) + "/a.txt", "held");
    Relay().ClearRequests();
    TransportStatus const status = Sync(*site, published);
    EXPECT_EQ(status.m_code, Code::OldFileList) << c.many;
    EXPECT_NE(std::string(AsStringView(status.GetText().Ref())).find(published.gatherURL), std::string::npos);
    EXPECT_EQ(Relay().Requests().size(), 1u) << c.many;
    EXPECT_FALSE(Exists(StoragePath::SiteFileList(site->DataFolder()))) << c.many;
    EXPECT_EQ(ReadAll(PathOf(site->SiteFolder()) + "/a.txt"), "held") << c.many;
    EXPECT_EQ(site->Version(), c.version) << c.many;
  }
}

TEST_F(SiteSync, AWholeGatherRunsOverTLS) {
  test_relay::PublishedSite const& published = Publish("Sync Secure");
  std::string const gatherURL = Relay().HttpsBase() + published.gatherPath;
  Site* const site = MakeSite(published.name, gatherURL);
  ClientAuthenticationCredentials& credentials = m_auth.Credentials();
  credentials.trustedCertificates = AutoX509_STORE(X509_STORE_new());
  X509_STORE_add_cert(credentials.trustedCertificates.Get(), Relay().PKI().Root().certificate.Get());
  credentials.authenticationRequired = true;
  credentials.useClientAuthentication = true;
  Relay().ClearRequests();
  Gather gather(*site);
  TransportStatus const status = gather.SyncSite(nullptr, "Zelnor ZLNClient", nullptr,
                                                 FileLocation(UTF8Ref(published.mastheadFile)), gatherURL, false,
                                                 m_auth, false, std::nullopt);
  ASSERT_TRUE(status.GetSuccess()) << AsStringView(status.GetText().Ref());
  std::vector<test_relay::RecordedRequest> const requests = Relay().Requests();
  ASSERT_EQ(requests.size(), 2u);
  for (test_relay::RecordedRequest const& request : requests) EXPECT_TRUE(request.tls) << request.target;
  EXPECT_EQ(Requested(published.fullSitePath), 1);
  EXPECT_EQ(ClientLogged("Downloaded '" + Relay().HttpsBase() + published.fullSitePath), 1);
  ExpectPublishedContent(*site, published);
  EXPECT_EQ(site->Version(), 2u);
}

// A relay could fill the disk with an archive that never ends: its download is bounded by what
// an archive of the listed files can take (here a few small files: a little over a megabyte),
// and the real archive fits.
TEST_F(SiteSync, AnArchiveDownloadIsBoundedByTheListedFiles) {
  test_relay::PublishedSite const& published = Publish("Sync Bounded Archive");
  Site* const site = MakeSite(published.name, published.gatherURL);
  std::vector<std::uint64_t> archiveBounds;
  ArchiveWatchingTransport transport(
      published.fullSitePath, [&](FileLocation const&, HeaderHandler& handler) -> std::optional<TransportStatus> {
        archiveBounds.push_back(handler.maximumBodyBytes);
        return std::nullopt;
      });
  Gather::SetServices({nullptr, nullptr, &m_control, nullptr, &transport, &m_content});
  EXPECT_TRUE(Sync(*site, published).GetSuccess());
  ASSERT_EQ(archiveBounds.size(), 1u);
  EXPECT_GE(archiveBounds[0], std::uint64_t(1) << 20);
  EXPECT_LT(archiveBounds[0], (std::uint64_t(1) << 20) + 8192);
  ExpectPublishedContent(*site, published);
}

TEST_F(SiteSync, AFailedArchiveDownloadLeavesTheListAndVersionAlone) {
  test_relay::PublishedSite const& published = Publish("Sync Lost Archive");
  Site* const site = MakeSite(published.name, published.gatherURL);
  Relay().SetFault(published.fullSitePath, test_relay::Fault{test_relay::FaultKind::NotFound});
  // What an earlier gather staged stays for the next one.
  std::filesystem::create_directories(PathOf(site->GatherFolder()));
  gather_test::WriteAll(PathOf(site->GatherFolder()) + "/a.txt", "alpha, again\r\n");
  TransportStatus const status = Sync(*site, published);
  EXPECT_FALSE(status.GetSuccess());
  EXPECT_EQ(Names(site->GatherFolder()), std::vector<std::string>{"a.txt"});
  EXPECT_FALSE(Exists(StoragePath::SiteFileList(site->DataFolder())));
  EXPECT_EQ(site->Version(), 0u);
  EXPECT_EQ(ClientLogged(published.fullSitePath + "' as '__TempUpdateFilename'"), 1);
  EXPECT_EQ(ClientLogged("Failed downloading '"), 1);
  EXPECT_EQ(ClientLogged("Downloaded '"), 0);
  std::string const used(AsStringView(status.m_transformedUrl.Ref()));
  EXPECT_EQ(used.rfind(published.gatherURL + "?Time=", 0), 0u) << used;
}

TEST_F(SiteSync, APeerGatherFetchesSingleFilesOnly) {
  test_relay::PublishedSite const& published = Publish("Sync Peer");
  Site* const site = MakeSite(published.name, published.gatherURL);
  Relay().ClearRequests();
  TransportStatus const status = Sync(*site, published, true);
  ASSERT_TRUE(status.GetSuccess()) << AsStringView(status.GetText().Ref());
  EXPECT_EQ(Requested(published.fullSitePath), 0);
  EXPECT_EQ(Requested(published.fileBase), int(published.entries.size()));
  ExpectPublishedContent(*site, published);
  EXPECT_EQ(site->Version(), 2u);
}

TEST_F(SiteSync, ADirectoryFaultEndsTheGatherWithItsStatus) {
  struct Case {
    test_relay::FaultKind fault;
    Code code;
  };
  Case const cases[] = {{test_relay::FaultKind::MalformedDate, Code::ObjectNotFound},
                        {test_relay::FaultKind::ForeignSignature, Code::AuthenticityNotVerified},
                        {test_relay::FaultKind::RevokedSignature, Code::SignerRevoked}};
  int index = 0;
  for (Case const& c : cases) {
    test_relay::PublishedSite const& published = Publish("Sync Directory Fault " + std::to_string(index++));
    Site* const site = MakeSite(published.name, published.gatherURL);
    X509RevocationStore::The().Clear();
    AutoX509_CRL const revocations = Relay().PKI().RevocationList(
        test_relay::SiteKind::Enterprise,
        {ASN1_INTEGER_get(X509_get0_serialNumber(published.revokedOwner.certificate.Get()))});
    AutoX509Stack const issuer =
        zln_test::StackOf({Relay().PKI().Registrar(test_relay::SiteKind::Enterprise).certificate.Get()});
    X509RevocationStore::The().Add(revocations.Get(), issuer.Get());
    Relay().SetFault(published.gatherPath, test_relay::Fault{c.fault});
    Relay().ClearRequests();
    TransportStatus const status = Sync(*site, published);
    EXPECT_EQ(status.m_code, c.code) << index;
    EXPECT_EQ(Requested(published.fullSitePath), 0) << index;
    EXPECT_FALSE(Exists(StoragePath::SiteFileList(site->DataFolder()))) << index;
    EXPECT_EQ(site->Version(), 0u) << index;
  }
  X509RevocationStore::The().Clear();
}

// Transfers that throw instead of answering.
class ThrowingTransport : public GatherTransport {
 public:
  explicit ThrowingTransport(std::function<void()> thrower) : m_thrower(std::move(thrower)) {}
  TransportStatus GetURLDirectory(URL const&, FileLocation const&, HeaderHandler&, AuthenticationHandler&) override {
    m_thrower();
    return TransportStatus::Success();
  }
  TransportStatus GetURL(URL const&, FileLocation const&, unsigned long long&, HeaderHandler&,
                         AuthenticationHandler&) override {
    m_thrower();
    return TransportStatus::Success();
  }

 private:
  std::function<void()> m_thrower;
};

TEST_F(SiteSync, AnExceptionBecomesTheGatherStatusWithALogLine) {
  struct Case {
    std::function<void()> thrower;
    Code code;
    std::string logged;
  };
  Case const cases[] = {
      {[] { throw FileIOError(FileLocation(UTF8Ref("/nowhere/list")), 13); }, Code::SiteFileOperationError,
       "Gather::SyncSite caught FileIOError (10) "},
      {[] { throw NoGatherContentStore(); }, Code::UndefinedError, "Gather::SyncSite caught DebuggableException (10) "},
      {[] { throw 7; }, Code::UndefinedError, "Gather::SyncSite: Unhandled exception (10)"},
  };
  int index = 0;
  for (Case const& c : cases) {
    test_relay::PublishedSite const& published = Publish("Sync Thrown " + std::to_string(index++));
    Site* const site = MakeSite(published.name, published.gatherURL);
    ThrowingTransport transport(c.thrower);
    Gather::SetServices({nullptr, nullptr, nullptr, nullptr, &transport, &m_content});
    TransportStatus const status = Sync(*site, published);
    EXPECT_EQ(status.m_code, c.code) << index;
    EXPECT_EQ(ClientLogged(c.logged), 1) << index;
    EXPECT_EQ(std::string(AsStringView(status.m_transformedUrl.Ref())), "Not set") << index;
    EXPECT_EQ(site->Version(), 0u) << index;
  }
}

TEST_F(SiteSync, AnActionSiteFeedsItsRevocationListsToTheStore) {
  struct Case {
    test_relay::SiteKind kind;
    bool action;
    bool revoked;
  };
  Case const cases[] = {{test_relay::SiteKind::Enterprise, false, false}, {test_relay::SiteKind::Action, true, true}};
  int index = 0;
  for (Case const& c : cases) {
    X509RevocationStore::The().Clear();
    x509_st* const registrar = Relay().PKI().Registrar(test_relay::SiteKind::Action).certificate.Get();
    long const serial = 911 + index;
    test_relay::SiteSpec spec;
    spec.name = "Sync Revocations " + std::to_string(index++);
    spec.kind = c.kind;
    spec.versions = {{1,
                      {{"a_crt.dat", test_relay::CertificatePEM(registrar)},
                       {"a_crl.dat", test_relay::RevocationListPEM(
                                         Relay().PKI().RevocationList(test_relay::SiteKind::Action, {serial}).Get())}}}};
    test_relay::PublishedSite const& published = Relay().AddSite(spec);
    SiteType type;
    if (c.action) type.SetMasterActionType();
    Site* const site = MakeSite(published.name, published.gatherURL, type);
    TransportStatus const status = Sync(*site, published);
    ASSERT_TRUE(status.GetSuccess()) << AsStringView(status.GetText().Ref());
    AutoX509 const probe =
        Relay()
            .PKI()
            .MakeOwner(test_relay::SiteKind::Action,
                       {"Sync Probe", "http://relay.example/probe", "Probe Org", "relay.example"}, serial)
            .certificate;
    EXPECT_EQ(X509RevocationStore::The().IsRevoked(probe.Get(), registrar), c.revoked) << index;
  }
  X509RevocationStore::The().Clear();
}

// Every file under the folder with its length, by path.
std::map<std::string, std::uintmax_t> FilesUnder(std::string const& folder) {
  std::map<std::string, std::uintmax_t> files;
  for (auto const& entry : std::filesystem::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) files[entry.path().string()] = entry.file_size();
  }
  return files;
}

struct RefusedDirectoryCase {
  char const* name;
  test_relay::FaultKind fault;
  Code code;
};

void PrintTo(RefusedDirectoryCase const& c, std::ostream* out) { *out << c.name; }

class RefusedDirectory : public SiteSync, public ::testing::WithParamInterface<RefusedDirectoryCase> {};

// A site gathered once, then asked again of a relay whose directory reply is refused: the site's
// folder holds what it held before, byte for byte in length, and no new directory.
TEST_P(RefusedDirectory, LeavesNothingBehind) {
  RefusedDirectoryCase const& c = GetParam();
  test_relay::PublishedSite const& published = Publish(std::string("Sync Refused Directory ") + c.name);
  Site* const site = MakeSite(published.name, published.gatherURL);
  ASSERT_TRUE(Sync(*site, published).GetSuccess());
  // The held directory is dropped so that the relay sends the whole list again.
  std::filesystem::remove(PathOf(StoragePath::SiteFileList(site->DataFolder())));
  std::string const folder = PathOf(site->DataFolder());
  std::map<std::string, std::uintmax_t> const before = FilesUnder(folder);
  Relay().SetFault(published.gatherPath, test_relay::Fault{c.fault});
  TransportStatus const status = Sync(*site, published);
  EXPECT_EQ(status.m_code, c.code) << AsStringView(status.GetText().Ref());
  EXPECT_FALSE(Exists(StoragePath::SiteFileListNew(site->DataFolder())));
  EXPECT_EQ(FilesUnder(folder), before);
}

INSTANTIATE_TEST_SUITE_P(
    SiteSync, RefusedDirectory,
    ::testing::Values(
        // Cut by the engine at the most bytes a directory reply may bring.
        RefusedDirectoryCase{"Endless", test_relay::FaultKind::Endless, Code::GeneralTransportFailure},
        RefusedDirectoryCase{"Cut", test_relay::FaultKind::ShortBody, Code::GeneralTransportFailure},
        RefusedDirectoryCase{"ChangedByte", test_relay::FaultKind::ChangedByte, Code::AuthenticityNotVerified},
        RefusedDirectoryCase{"Unsigned", test_relay::FaultKind::ForeignSignature, Code::AuthenticityNotVerified},
        RefusedDirectoryCase{"BadDate", test_relay::FaultKind::MalformedDate, Code::ObjectNotFound}),
    [](auto const& info) { return std::string(info.param.name); });

struct TrickleCase {
  char const* name;
  bool archive;
};

void PrintTo(TrickleCase const& c, std::ostream* out) { *out << c.name; }

class TrickledGather : public SiteSync, public ::testing::WithParamInterface<TrickleCase> {
 protected:
  void TearDown() override {
    Gather::SetTransferRateFloor(Gather::kGatherRateFloor);
    SiteSync::TearDown();
  }
};

// A relay that sends a byte every 20 ms (50 bytes a second) under a floor of 1,000 bytes a
// second: the gather fails as after a read time-out, within about the window's length, and the
// next gather, the relay mended, brings the site.
TEST_P(TrickledGather, FailsWithinTheWindowAndIsRetried) {
  TrickleCase const& c = GetParam();
  test_relay::PublishedSite const& published = Publish(std::string("Sync Trickled ") + c.name);
  Site* const site = MakeSite(published.name, published.gatherURL);
  Gather::SetTransferRateFloor(TransferRateFloor{1000, TimeInterval::FromSeconds(1)});
  Relay().SetFault(c.archive ? published.fullSitePath : published.gatherPath,
                   test_relay::Fault{test_relay::FaultKind::Trickle, std::chrono::milliseconds(20)});
  auto const started = std::chrono::steady_clock::now();
  TransportStatus const status = Sync(*site, published);
  auto const took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(status.m_code, Code::GeneralTransportFailure);
  EXPECT_EQ(std::string(AsStringView(status.m_helperText.Ref())),
            "transfer too slow: fewer than 1000 bytes arrived in 1 second");
  EXPECT_LT(took, std::chrono::seconds(6));
  EXPECT_EQ(site->Version(), 0u);
  if (!c.archive) { EXPECT_FALSE(Exists(StoragePath::SiteFileListNew(site->DataFolder()))); }
  Relay().ClearFaults();
  TransportStatus const again = Sync(*site, published);
  ASSERT_TRUE(again.GetSuccess()) << AsStringView(again.GetText().Ref());
  ExpectPublishedContent(*site, published);
  EXPECT_EQ(site->Version(), 2u);
}

INSTANTIATE_TEST_SUITE_P(SiteSync, TrickledGather,
                         ::testing::Values(TrickleCase{"Directory", false}, TrickleCase{"Archive", true}),
                         [](auto const& info) { return std::string(info.param.name); });

// Each transfer of a gather gets the floor, kept below a quarter of a rate the agent asks the
// relay to keep to.
TEST(GatherRateFloor, StaysBelowTheRatesAskedOfTheRelay) {
  struct Case {
    std::uint32_t limit;
    bool dynamic;
    std::uint32_t dynamicMinimum;
    std::uint64_t leastBytes;
  };
  Case const cases[] = {{0, false, 0, 16 * 1024},  {100, false, 0, 1500},  {1'000'000, false, 0, 16 * 1024},
                        {0, true, 40, 600},          {0, false, 40, 16 * 1024}, {100, true, 40, 600},
                        {0, true, 0, 16 * 1024}};
  for (Case const& c : cases) {
    HeaderHandler handler(nullptr, UTF8Ref("Test"));
    handler.downloadBytesPerSecond = c.limit;
    handler.dynamicThrottleEnabled = c.dynamic;
    handler.dynamicMinBytesPerSecond = c.dynamicMinimum;
    TransferRateFloor const floor = Gather::RateFloorFor(handler);
    EXPECT_EQ(floor.leastBytes, c.leastBytes) << c.limit << " " << c.dynamic << " " << c.dynamicMinimum;
    EXPECT_EQ(floor.window, TimeInterval::FromSeconds(60));
  }
}

}  // namespace site_sync_test
