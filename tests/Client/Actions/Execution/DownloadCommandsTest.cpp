// The download lines of a running script against the stand-in relay: a run-time download into
// the site's download folder, a body cut short, a stop request, names that would leave the
// folder, and the lines the pre-pass prepared (or did not).

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "Client/Downloads/DownloadList/DownloadList.h"
#include "Network/HTTP/Downloads/DownloadTrust.h"
#include "tests/Client/Actions/Execution/ActionRunFixture.h"
#include "tests/support/Relay/TestRelay.h"

namespace download_commands_test {
namespace {

test_relay::TestRelay& Relay() {
  static test_relay::TestRelay* const relay = new test_relay::TestRelay();
  return *relay;
}

class DownloadLines : public action_run_fixture::ActionRun {
 protected:
  std::string FileUrl(std::string const& work) {
    return Relay().HttpBase() + Relay().Downloads().AddActionFile(next, work, bytes);
  }
  std::string Downloaded(std::string const& name) const {
    return std::string(AsStringView(m_actionSite->DownloadFolder().Path())) + "/" + name;
  }
  // Runs the script to its end: true when it did not fail.
  bool Run(std::string const& script, DownloadList const& downloads = DownloadList()) {
    std::unique_ptr<ActiveAction> action = Make(script, downloads);
    RunToEnd(*action);
    return !action->Failed();
  }
  void SetUp() override {
    ActionRun::SetUp();
    Relay().Downloads().ClearFaults();
    ++next;
    std::string const root = m_root;
    InstallDownloadTrustSource([root] {
      DownloadTrustSettings settings;
      settings.storageFolder = FileLocation(UTF8Ref(root));
      return settings;
    });
  }
  void TearDown() override {
    InstallDownloadTrustSource(nullptr);
    ActionRun::TearDown();
  }
  std::string const bytes = std::string(30000, 'z') + "end";
  static inline std::uint64_t next = 500;
};

std::string Path(std::string const& url) { return url.substr(url.find('/', std::string("http://").size())); }

TEST_F(DownloadLines, ARunTimeDownloadPutsTheFileIntoTheSitesDownloadFolder) {
  std::string const url = FileUrl("1");
  EXPECT_TRUE(Run("download now as f " + url + "\r\n"));
  EXPECT_TRUE(ReadText(Downloaded("f")) == bytes) << ClientLog();
  EXPECT_TRUE(Logged("download now as f " + url));
}

TEST_F(DownloadLines, DownloadNowNamesTheFileAfterTheUrl) {
  std::string const url = FileUrl("pkg.bin");
  EXPECT_TRUE(Run("download now " + url + "\r\n"));
  EXPECT_TRUE(ReadText(Downloaded("pkg.bin")) == bytes) << ClientLog();
}

TEST_F(DownloadLines, ABodyCutShortFailsTheLineAndLeavesNoFile) {
  std::string const url = FileUrl("1");
  test_relay::DownloadFault fault;
  fault.closeAfter = 1000;
  Relay().Downloads().SetFault(Path(url), fault);
  EXPECT_FALSE(Run("download now as f " + url + "\r\n"));
  EXPECT_TRUE(Logged("Can't download file '"));
  EXPECT_FALSE(FileExists(Downloaded("f")));
}

// The shortest announced length counts too: one byte announced and none sent is no file.
TEST_F(DownloadLines, AOneByteFileCutToNothingFailsTheLine) {
  std::string const url = Relay().HttpBase() + Relay().Downloads().AddActionFile(next, "one", "x");
  test_relay::DownloadFault fault;
  fault.closeAfter = 0;
  Relay().Downloads().SetFault(Path(url), fault);
  EXPECT_FALSE(Run("download now as f " + url + "\r\n"));
  EXPECT_TRUE(Logged("Can't download file '")) << ClientLog();
  EXPECT_FALSE(FileExists(Downloaded("f")));
}

TEST_F(DownloadLines, AStopRequestEndsTheTransferAsCanceledWithoutAFile) {
  std::string const url = FileUrl("1");
  test_relay::DownloadFault fault;
  fault.bytesPerSecond = 1000;
  Relay().Downloads().SetFault(Path(url), fault);
  control.stopReason = 15;
  EXPECT_FALSE(Run("download now as f " + url + "\r\n"));
  control.stopReason = 0;
  EXPECT_TRUE(Logged("Canceled")) << ClientLog();
  EXPECT_FALSE(FileExists(Downloaded("f")));
}

struct RefusedCase {
  char const* name;
  std::string line;
  std::string logged;
};
void PrintTo(RefusedCase const& c, std::ostream* out) { *out << c.name; }

class RefusedLines : public DownloadLines, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedLines, FailWithTheirReasonAndWriteNothing) {
  RefusedCase const& c = GetParam();
  std::string const url = FileUrl("1");
  std::string line = c.line;
  if (std::size_t const at = line.find("URL"); at != std::string::npos) line.replace(at, 3, url);
  EXPECT_FALSE(Run(line + "\r\n"));
  EXPECT_TRUE(Logged(c.logged)) << ClientLog();
  std::error_code ignored;
  EXPECT_TRUE(std::filesystem::is_empty(Downloaded(""), ignored) || !FileExists(Downloaded("")));
  EXPECT_FALSE(FileExists(m_root + "/escaped"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedLines,
    ::testing::Values(
        RefusedCase{"LocalFile", "download now as f file:///etc/passwd", "Can't download local file 'file:///etc/passwd'"},
        RefusedCase{"NoUrl", "download as n", "No URL to download"},
        RefusedCase{"NoName", "download now as", "No name for download"},
        RefusedCase{"NameWithSlash", "download now as ../../escaped URL", "Download name is invalid."},
        RefusedCase{"LeadingDot", "download now as .hidden URL", "Download name is invalid."},
        // "download now" names the file after the URL's last component, which is checked alike.
        RefusedCase{"UrlEndingInDots", "download now URL/..", "Download name is invalid."},
        RefusedCase{"UrlEndingInEscapedDots", "download now URL/%2e%2e", "Download name is invalid."},
        RefusedCase{"UrlEndingInAnEscapedSlash", "download now URL/..%2fescaped", "Download name is invalid."},
        RefusedCase{"UrlEndingInAnEscapedNul", "download now URL/a%00b", "Download name is invalid."},
        RefusedCase{"UrlOfAHiddenName", "download now URL/.hidden", "Download name is invalid."},
        RefusedCase{"NotPrepared", "download URL", "File was not marked for prefetch in download pre-pass '"},
        RefusedCase{"PrefetchMissingArguments", "prefetch a b c",
                    "Missing <name> <hashalgorithm>:<value> size:<value> <url> for prefetch"},
        // An empty quoted argument is as missing as one left out.
        RefusedCase{"PrefetchEmptyName", "prefetch \"\" sha1:00 size:1 URL",
                    "Missing <name> <hashalgorithm>:<value> size:<value> <url> for prefetch"},
        RefusedCase{"PrefetchEmptyHash", "prefetch a \"\" size:1 URL",
                    "Missing <name> <hashalgorithm>:<value> size:<value> <url> for prefetch"},
        RefusedCase{"PrefetchEmptySize", "prefetch a sha1:00 \"\" URL",
                    "Missing <name> <hashalgorithm>:<value> size:<value> <url> for prefetch"},
        RefusedCase{"BadSubstitution", "download now as f {1 +}", "Relevance substitution failed"}),
    [](auto const& info) { return std::string(info.param.name); });

TEST_F(DownloadLines, APreparedDownloadUsesTheCollectedFileAndOpenIsOnlyAnOption) {
  std::string const url = FileUrl("1");
  DownloadList prepared;
  prepared.AddOrdinal(url, "33", "sha1:0000000000000000000000000000000000000000", "", true, false);
  EXPECT_TRUE(Run("download open " + url + "\r\n", prepared));
  EXPECT_TRUE(Logged("Using download manager collected file"));
  DownloadList falseBlock;
  falseBlock.AddOrdinal(url, "33", "sha1:0000000000000000000000000000000000000000", "", false, false);
  EXPECT_FALSE(Run("download " + url + "\r\n", falseBlock));
  EXPECT_TRUE(Logged("File was not marked for prefetch in download pre-pass '" + url + "'"));
}

TEST_F(DownloadLines, TheUrlAfterANameEndsBeforeTrailingBlanks) {
  DownloadList falseBlock;
  falseBlock.AddOrdinal("http://x/a", "33", "sha1:0000000000000000000000000000000000000000", "n", false, false);
  EXPECT_FALSE(Run("download as n http://x/a \t \r\n", falseBlock));
  EXPECT_TRUE(Logged("File was not marked for prefetch in download pre-pass 'http://x/a'")) << ClientLog();
}

TEST_F(DownloadLines, APreparedPrefetchLineFindsItsFileUnlessItIsLocal) {
  DownloadList prepared;
  prepared.AddOrdinal("http://x/a", "33", "sha1:0000000000000000000000000000000000000000", "a", true, false);
  EXPECT_TRUE(Run("prefetch a sha1:0000000000000000000000000000000000000000 size:33 http://x/a\r\n", prepared));
  EXPECT_TRUE(Logged("Prefetch download manager collected file"));
  EXPECT_FALSE(Run("prefetch a sha1:0000000000000000000000000000000000000000 size:33 file:///x/a\r\n", prepared));
  EXPECT_TRUE(Logged("Can't download local file 'file:///x/a'"));
}

}  // namespace
}  // namespace download_commands_test
