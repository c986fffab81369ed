/*
 * Checks how a download job arrives at the certificates it trusts, and that a real HTTPS transfer
 * obeys them. The first fixture lays out a storage folder with a default bundle, builds a
 * DownloadJobTrust from the current configuration and compares three results: the path answered,
 * the bytes gathered in the job's bundle file and the messages told on the way. The second fixture
 * adds a local relay and hands the resulting settings to a Download, so that trust shows as the
 * relay's HTTP answer and distrust as a certificate error.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Client/Downloads/ClientDownloadTrust.h"
#include "Client/Downloads/DownloadList/DownloadConfiguration.h"
#include "Files/FileStrings.h"
#include "Files/SystemRoot.h"
#include "Files/TemporaryFiles.h"
#include "Files/TemporaryLocations.h"
#include "Network/HTTP/AuthenticationHandler.h"
#include "Network/HTTP/Downloads/Download.h"
#include "Network/HTTP/HeaderHandler.h"
#include "Network/URL/URLPath.h"
#include "tests/UStringText.h"
#include "tests/support/Relay/TestRelay.h"

namespace download_job_trust_test {

namespace {

using zln_test::Text;

class DownloadJobTrustFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // The paths of a configuration lie under the system root.
    m_root = SystemRoot::Path();
    // The default bundle lies two folders deep, and mkdir makes one level at a time, so the outer
    // folder has to come first.
    Make("__ZLNData");
    Make("__ZLNData/ZLN Support");
    Write("__ZLNData/ZLN Support/ca-bundle.crt", "DEFAULT");
  }
  std::string Storage() const { return Text(m_storage.Location().Path()); }
  // The text a configuration holds for a path inside the storage folder.
  std::string Setting(std::string const& path) const { return Storage().substr(m_root.size()) + "/" + path; }
  std::string PathOf(std::string const& path) const { return Storage() + "/" + path; }
  void Make(std::string const& path) const { ASSERT_EQ(::mkdir(PathOf(path).c_str(), 0700), 0) << path; }
  void Write(std::string const& path, std::string const& text) const { std::ofstream(PathOf(path)) << text; }
  std::string Bundle() const { return ReadFileIntoRawString(m_bundle.Location()); }

  // Builds the trust anew on each call, so a change to m_configuration counts from the next call
  // on. Messages are appended to m_lines, which a test that assembles twice has to clear in
  // between.
  FileLocation Assemble() {
    DownloadJobTrust const trust(m_configuration, m_storage.Location(),
                                 [this](std::string_view line) { m_lines.emplace_back(line); });
    return trust.GetCaCertPath(m_bundle.Location());
  }

  std::string m_root;
  TemporaryDirectoryLocation m_storage{TemporaryFileDirLocation()};
  TemporaryFileLocation m_bundle;
  DownloadConfiguration m_configuration;
  std::vector<std::string> m_lines;
};

TEST_F(DownloadJobTrustFolder, TakesTheCertificateFilesOfTheTrustedFolderThenTheDefault) {
  Make("TrustedDownloadCerts");
  Write("TrustedDownloadCerts/a.pem", "A");
  Write("TrustedDownloadCerts/b.crt", "B");
  Write("TrustedDownloadCerts/c.txt", "C");
  // An upper-case suffix is not taken, and neither are the two entries below that carry the right
  // suffix without being regular files. The pipe matters most: opening one for reading waits for a
  // writer, so a reader that did not check the type first could hang here.
  Write("TrustedDownloadCerts/A.PEM", "UPPER");
  Make("TrustedDownloadCerts/d.pem");
  ASSERT_EQ(::mkfifo(PathOf("TrustedDownloadCerts/x.pem").c_str(), 0600), 0);

  EXPECT_EQ(Text(Assemble().Path()), Text(m_bundle.Location().Path()));
  // Each added file is followed by a line break and the default comes last without one, which
  // gives "A\nB\nDEFAULT". The break keeps the end of one certificate from running into the start
  // of the next.
  std::string const bundle = Bundle();
  // The listing order decides between a.pem and b.crt.
  EXPECT_TRUE(bundle == "A\nB\nDEFAULT" || bundle == "B\nA\nDEFAULT") << bundle;
  std::vector<std::string> expected{"Added " + PathOf("TrustedDownloadCerts/a.pem") + " to the ca bundle",
                                    "Added " + PathOf("TrustedDownloadCerts/b.crt") + " to the ca bundle",
                                    "Added " + PathOf("__ZLNData/ZLN Support/ca-bundle.crt") + " to the ca bundle"};
  // The messages follow the order of copying, so the first byte of the bundle tells which of the
  // two lines to expect first.
  if (bundle.front() == 'B') std::swap(expected[0], expected[1]);
  EXPECT_EQ(m_lines, expected);
  EXPECT_EQ(Text(DownloadJobTrust::GetAppCaCertPath(m_storage.Location()).Path()), PathOf("TrustedDownloadCerts"));
}

TEST_F(DownloadJobTrustFolder, TheOlderFileSettingIsToldAsDeprecated) {
  Write("own.pem", "OWN");
  // This setting names a single file, where caCertificateFolder names a folder. It is still
  // obeyed, with the notice told before the file is added.
  m_configuration.caCertificatePath = Setting("own.pem");
  EXPECT_EQ(Text(Assemble().Path()), Text(m_bundle.Location().Path()));
  EXPECT_EQ(Bundle(), "OWN\nDEFAULT");
  std::string const own = PathOf("own.pem");
  EXPECT_EQ(m_lines, (std::vector<std::string>{
                         "_ZLNClient_Download_CaCertPath is set to: " + own +
                             ". The _ZLNClient_Download_CaCertPath setting is deprecated, it is recommended to "
                             "replace it with the _ZLNClient_Download_CaCertDirectory setting",
                         "Added " + own + " to the ca bundle",
                         "Added " + PathOf("__ZLNData/ZLN Support/ca-bundle.crt") + " to the ca bundle"}));
}

TEST_F(DownloadJobTrustFolder, TheCustomFolderAddsItsFilesAndAMissingDefaultIsTold) {
  Make("cas");
  Write("cas/one.crt", "ONE");
  m_configuration.caCertificateFolder = Setting("cas");
  ::unlink(PathOf("__ZLNData/ZLN Support/ca-bundle.crt").c_str());
  EXPECT_EQ(Text(Assemble().Path()), Text(m_bundle.Location().Path()));
  // The custom part stands although the default could not be copied, and the bundle is still the
  // answer. The failure is told as a message only.
  EXPECT_EQ(Bundle(), "ONE\n");
  EXPECT_EQ(m_lines, (std::vector<std::string>{
                         "Added " + PathOf("cas/one.crt") + " to the ca bundle",
                         "Error in copying default certificates from: " +
                             PathOf("__ZLNData/ZLN Support/ca-bundle.crt")}));
}

// A source of the largest size is taken; one byte more and it is not copied, which is told.
TEST_F(DownloadJobTrustFolder, ACertificateFilePastTheLimitIsNotCopied) {
  Make("cas");
  std::size_t const limit = Download::kLargestCaCertificateFile;
  // The comma expression first creates an empty file, then truncate stretches it to the wanted
  // size with zero bytes, so no large text has to be built in memory.
  ASSERT_EQ(::truncate((Write("cas/big.pem", ""), PathOf("cas/big.pem")).c_str(), off_t(limit)), 0);
  m_configuration.caCertificateFolder = Setting("cas");
  m_configuration.ignoreDefaultCaCertificates = true;
  Assemble();
  // One byte more than the source, for the line break added after it. The limit therefore applies
  // to the source file and not to the bundle.
  EXPECT_EQ(Bundle().size(), limit + 1);
  EXPECT_EQ(m_lines, (std::vector<std::string>{"Added " + PathOf("cas/big.pem") + " to the ca bundle"}));

  ASSERT_EQ(::truncate(PathOf("cas/big.pem").c_str(), off_t(limit + 1)), 0);
  m_lines.clear();
  // A fresh bundle file is needed, since the old one still holds the copy from the first half and
  // the check below expects an empty one.
  m_bundle = TemporaryFileLocation();
  EXPECT_EQ(Text(Assemble().Path()), Text(m_bundle.Location().Path()));
  EXPECT_EQ(Bundle(), "");
  EXPECT_EQ(m_lines, (std::vector<std::string>{"Error in copying custom certificates from: " + PathOf("cas")}));
}

TEST_F(DownloadJobTrustFolder, IgnoringTheDefaultWithNoFilesTrustsTheEmptyBundle) {
  // With the default ignored and nothing else set, the answer is the empty bundle and not the
  // default's path. Falling back to the default here would trust the very certificates the setting
  // excludes.
  m_configuration.ignoreDefaultCaCertificates = true;
  EXPECT_EQ(Text(Assemble().Path()), Text(m_bundle.Location().Path()));
  EXPECT_EQ(Bundle(), "");
  EXPECT_TRUE(m_lines.empty());
}

TEST_F(DownloadJobTrustFolder, SettingsThatNameNothingLeaveTheDefaultBundle) {
  m_configuration.caCertificateFolder = Setting("no-such-folder");
  m_configuration.caCertificatePath = Setting("no-such.pem");
  // With no custom file found there is nothing to combine, so the default's own path is answered
  // and the bundle stays unwritten. Settings that name missing paths are passed over without a
  // message.
  EXPECT_EQ(Text(Assemble().Path()), PathOf("__ZLNData/ZLN Support/ca-bundle.crt"));
  EXPECT_EQ(Bundle(), "");
  EXPECT_TRUE(m_lines.empty());
  // A relative text names nothing either.
  Write("own.pem", "OWN");
  m_configuration.caCertificatePath = "own.pem";
  EXPECT_EQ(Text(Assemble().Path()), PathOf("__ZLNData/ZLN Support/ca-bundle.crt"));
}

TEST_F(DownloadJobTrustFolder, WithoutABundleFileTheDefaultIsAnsweredAndNothingRead) {
  Make("TrustedDownloadCerts");
  Write("TrustedDownloadCerts/a.pem", "A");
  // Without the bundle file there is nowhere to gather certificates. The default's path is
  // answered and a.pem is not added, which the empty list of messages shows.
  m_bundle.Delete();
  EXPECT_EQ(Text(Assemble().Path()), PathOf("__ZLNData/ZLN Support/ca-bundle.crt"));
  EXPECT_TRUE(m_lines.empty());
}

TEST_F(DownloadJobTrustFolder, TheTestBundleWins) {
  Make("__ZLNData/ZLN Support Test");
  Write("__ZLNData/ZLN Support Test/ca-bundle.crt", "TEST");
  DownloadJobTrust const trust(m_configuration, m_storage.Location(), nullptr);
  EXPECT_EQ(Text(trust.GetDefaultCaCertPath().Path()), PathOf("__ZLNData/ZLN Support Test/ca-bundle.crt"));
  Write("own.pem", "OWN");
  m_configuration.caCertificatePath = Setting("own.pem");
  // Assemble builds a second trust, which sees the setting made after the first one was
  // constructed. The test bundle takes the default's place inside the combined file as well.
  Assemble();
  EXPECT_EQ(Bundle(), "OWN\nTEST");
}

TEST_F(DownloadJobTrustFolder, TheJobBundleIsPrivateAndGoesWithTheJob) {
  FileLocation kept;
  {
    TemporaryFileLocation const bundle;
    // The location is kept beyond the scope to look for the file afterwards: it must be gone once
    // its owner is destroyed.
    kept = bundle.Location();
    struct stat info {};
    ASSERT_EQ(::stat(kept.LocalPath().Get(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
  }
  struct stat info {};
  EXPECT_NE(::stat(kept.LocalPath().Get(), &info), 0);
}

TEST_F(DownloadJobTrustFolder, TheConfigurationDecidesTheSettings) {
  m_configuration.downloadFromUntrustedSites = true;
  m_configuration.caCertificateFolder = Setting("cas");
  // The folder "cas" is not created in this test, so the settings carry the configured path
  // without asking whether it exists. That question is settled when the bundle is assembled.
  DownloadJobTrust const trust(m_configuration, m_storage.Location(), nullptr);
  EXPECT_TRUE(trust.Settings().allowUntrustedSites);
  ASSERT_TRUE(trust.Settings().caCertDirectory.has_value());
  EXPECT_EQ(Text(trust.Settings().caCertDirectory->Path()), PathOf("cas"));
  EXPECT_FALSE(trust.Settings().caCertFile.has_value());
  EXPECT_FALSE(trust.Settings().ignoreDefaultCaCerts);
  EXPECT_EQ(Text(trust.Settings().storageFolder.Path()), Storage());
}

constexpr char kUntrusted[] = "certificate: untrusted (unable to get local issuer certificate)";

// Over the stand-in relay's HTTPS, whose root no default bundle holds.
class DownloadJobTrustHandshake : public DownloadJobTrustFolder {
 protected:
  // Runs one transfer under the trust of the given configuration. The destination, authentication
  // and header handler are local to the call, so calls from two threads share only the storage
  // folder, the address and the relay.
  TransportStatus Fetch(DownloadConfiguration const& configuration) {
    DownloadJobTrust const trust(configuration, m_storage.Location(), nullptr);
    Download download(URLPath(ConstData(std::string_view(m_url))), trust.Settings());
    TemporaryFileLocation const destination;
    AuthenticationHandler auth;
    HeaderHandler handler(nullptr, UTF8Ref("Test"));
    handler.externalSite = true;
    unsigned long long bytes = 0;
    return download.DoDownload(destination.Location(), bytes, false, handler, auth, nullptr,
                               static_cast<DownloadStopFunction>(nullptr));
  }
  // Copies the relay's root into the folder that is searched without any setting. It works once
  // per test, because Make fails when the folder already exists.
  void TrustTheRelay() {
    Make("TrustedDownloadCerts");
    std::ifstream root(m_relay.RootCertificateFile());
    std::stringstream text;
    text << root.rdbuf();
    Write("TrustedDownloadCerts/relay.pem", text.str());
  }

  test_relay::TestRelay m_relay;
  // Reads m_relay while it is initialised, so it has to be declared after it.
  std::string m_url = m_relay.HttpsBase() + "/nothing-here";
};

// A completed exchange shows as the relay's 404; a refused certificate never gets that far.
TEST_F(DownloadJobTrustHandshake, TheRelaysRootInTheTrustedFolderLetsTheTransferThrough) {
  // The refusal is checked before the root is installed. It proves that the later 404 is due to
  // the added certificate and not to a relay that anyone would trust.
  TransportStatus const refused = Fetch(m_configuration);
  EXPECT_NE(refused.m_httpCode, 404u);
  EXPECT_FALSE(refused.GetSuccess());
  EXPECT_EQ(Text(refused.TransportStatusHelperText()), kUntrusted);

  TrustTheRelay();
  TransportStatus const trusted = Fetch(m_configuration);
  EXPECT_EQ(trusted.m_httpCode, 404u) << Text(trusted.TransportStatusHelperText());
}

// Each job's trust travels with its own requests: an untrusted-sites job beside a strict one does
// not open the strict one's door.
TEST_F(DownloadJobTrustHandshake, AnUntrustedSitesJobBesideAStrictOneLeavesItStrict) {
  // The copy is made before the threads start, so each thread works from a configuration of its
  // own.
  DownloadConfiguration loose = m_configuration;
  loose.downloadFromUntrustedSites = true;
  // Both vectors have their full size from the start, and each thread assigns only to the elements
  // of its own. They are read after both joins, so no lock is needed.
  std::vector<TransportStatus> looseResults(4), strictResults(4);
  std::thread looseJob([&] {
    for (TransportStatus& status : looseResults) status = Fetch(loose);
  });
  // Four transfers on each side give the two jobs a chance to overlap, which a single pair might
  // miss.
  std::thread strictJob([&] {
    for (TransportStatus& status : strictResults) status = Fetch(m_configuration);
  });
  looseJob.join();
  strictJob.join();
  for (TransportStatus const& status : looseResults) EXPECT_EQ(status.m_httpCode, 404u);
  for (TransportStatus const& status : strictResults) {
    EXPECT_NE(status.m_httpCode, 404u);
    EXPECT_EQ(Text(status.TransportStatusHelperText()), kUntrusted);
  }
}

}  // namespace

}  // namespace download_job_trust_test
