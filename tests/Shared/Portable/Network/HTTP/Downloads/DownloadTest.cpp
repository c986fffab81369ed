/*
 * Checks how a download's result becomes a TransportStatus, how the CA bundle for a transfer is
 * assembled, and what callers of Transport::GetURL and GetURLDirectory receive. The status table
 * calls the conversion directly and the bundle tests work in a temporary storage folder, so
 * neither needs a server. The transfer tests start a ScriptedHttpServer on the loopback address
 * with prepared replies, then compare the status with the file left at the destination. The
 * redirection tunnel and the trust source outlive a single Download, so the tests that set them
 * also reset them.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "Files/FileStrings.h"
#include "Files/TemporaryFiles.h"
#include "Files/TemporaryLocations.h"
#include "Network/HTTP/AuthenticationHandler.h"
#include "Network/HTTP/Downloads/Download.h"
#include "Network/HTTP/HeaderHandler.h"
#include "tests/Shared/Portable/Network/HTTP/Engine/ScriptedHttpServer.h"
#include "tests/UStringText.h"

namespace {

using Code = TransportStatus::TransportStatusCode;

using zln_test::Text;

// detail must match exactly, while textStart is only the beginning of the readable text; an empty
// textStart leaves that text unchecked.
struct StatusCase {
  char const* name;
  HttpRequestResult result;
  std::int32_t httpStatus;
  Code code;
  char const* detail;
  char const* textStart;
};

class DownloadStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(DownloadStatus, FollowsTheResultTable) {
  StatusCase const& c = GetParam();
  TransportStatus const status = TransportStatusFromResult(c.result, c.httpStatus, UTF8Ref("http://h/x"));
  EXPECT_EQ(status.m_code, c.code);
  EXPECT_EQ(Text(status.TransportStatusHelperText()), c.detail);
  // rfind with position 0 can match only at the start, which makes this a prefix test. An empty
  // prefix matches any text.
  EXPECT_EQ(Text(status.GetText().Ref()).rfind(c.textStart, 0), 0u) << Text(status.GetText().Ref());
}

// A result of 0 means the exchange itself worked, and then the HTTP status decides: 200 is a
// success, 404 a failure. Negative results appear in the detail as unsigned 32-bit numbers, so -8
// becomes 4294967296 - 8 = 4294967288.
INSTANTIATE_TEST_SUITE_P(
    Download, DownloadStatus,
    ::testing::Values(
        StatusCase{"Success", 0, 200, Code::Success, "http://h/x", ""},
        StatusCase{"NotFound", 0, 404, Code::GeneralTransportFailure, "'http://h/x' http failure code 404",
                   "General transport failure."},
        StatusCase{"Forbidden", 0, 403, Code::GeneralTransportFailure, "'http://h/x' http failure code 403",
                   "HTTP 403 Error (Forbidden)"},
        StatusCase{"Connect", -8, 0, Code::GeneralTransportFailure, "SOCKET CONNECT (socket error 4294967288", ""},
        StatusCase{"Exception", -24, 0, Code::OtherSocketError, "THREAD EXCEPTION (socket error 4294967272",
                   "Unknown Error Condition"},
        StatusCase{"Unknown", -60, 0, Code::OtherSocketError, "Unknown (socket error 4294967236", ""},
        StatusCase{"Cancel", -100, 0, Code::UserCanceled, "", ""},
        StatusCase{"Timeout", -28, 0, Code::GeneralTransportFailure, "socket timeout error", ""},
        StatusCase{"Hang", -27, 0, Code::SocketHung, "", ""},
        StatusCase{"Redirects", -22, 0, Code::InvalidURL, "too many redirects", ""},
        StatusCase{"MissingURL", -20, 0, Code::InvalidURL, "missing url", ""},
        StatusCase{"SSL", -14, 0, Code::SSLProtocolNotSupported, "", ""},
        StatusCase{"Protocol", -2, 0, Code::InvalidURL, "http://h/x", ""}),
    [](auto const& info) { return std::string(info.param.name); });

// Gives each test its own storage folder with a default bundle in it. Tests add certificates and
// change m_trust, then compare the assembled text, in which short words stand in for certificates
// so that order and separators can be read off.
class DownloadBundle : public ::testing::Test {
 protected:
  void SetUp() override {
    m_trust.storageFolder = m_storage.Location();
    // mkdir creates one level at a time, so the parent folder has to come before the support
    // folder.
    Make("__ZLNData");
    Make("__ZLNData/ZLN Support");
    Write("__ZLNData/ZLN Support/ca-bundle.crt", "DEFAULT");
  }
  FileLocation At(std::string const& path) const { return FileLocation(m_storage.Location(), UTF8Ref(path)); }
  void Make(std::string const& path) const { ::mkdir(At(path).LocalPath().Get(), 0700); }
  void Write(std::string const& path, std::string const& text) const { WriteStringToFile(text, At(path)); }

  TemporaryDirectoryLocation m_storage{TemporaryFileDirLocation()};
  DownloadTrustSettings m_trust;
  TemporaryFileLocation m_bundle;
};

TEST_F(DownloadBundle, TakesTheTrustedFolderThenTheDefaultBundle) {
  Make("TrustedDownloadCerts");
  Write("TrustedDownloadCerts/a.crt", "CRT");
  Write("TrustedDownloadCerts/b.pem", "PEM");
  Write("TrustedDownloadCerts/c.txt", "TXT");
  Make("Other");
  Write("Other/d.crt", "DIRECTORY");
  m_trust.caCertDirectory = At("Other");
  // The expected text shows the order: the trusted folder's .crt and .pem files, then
  // caCertDirectory, then the default bundle. Each added file is followed by a line break, and
  // c.txt is left out because of its ending.
  Download const download(URLPath(ConstData(std::string_view("https://h/x"))), m_trust);
  // The caller supplies the file to assemble into, and since there are additions the path returned
  // is that same file.
  FileLocation const bundle = download.GetCaCertPath(m_bundle.Location());
  EXPECT_EQ(Text(bundle.Path()), Text(m_bundle.Location().Path()));
  EXPECT_EQ(ReadFileIntoRawString(bundle), "CRT\nPEM\nDIRECTORY\nDEFAULT");
}

// Something other than a regular file under a certificate's name (a FIFO, which would hold a
// blocking read for ever) is passed over, and a link to a certificate is read as the file.
TEST_F(DownloadBundle, TheTrustedFolderTakesOnlyRegularFiles) {
  Make("TrustedDownloadCerts");
  Write("TrustedDownloadCerts/a.crt", "CRT");
  ASSERT_EQ(::mkfifo(At("TrustedDownloadCerts/b.crt").LocalPath().Get(), 0600), 0);
  // The target lies outside the trusted folder, so its text can reach the bundle only through the
  // link made next.
  Write("elsewhere.pem", "LINKED");
  ASSERT_EQ(::symlink(At("elsewhere.pem").LocalPath().Get(), At("TrustedDownloadCerts/c.pem").LocalPath().Get()), 0);
  Download const download(URLPath(ConstData(std::string_view("https://h/x"))), m_trust);
  EXPECT_EQ(ReadFileIntoRawString(download.GetCaCertPath(m_bundle.Location())), "CRT\nLINKED\nDEFAULT");
}

TEST_F(DownloadBundle, TheTrustSettingsDecideAboutTheDefault) {
  // Each call makes a new Download from the current m_trust, so the changes between the calls take
  // effect.
  auto const bundleOf = [&] {
    return Download(URLPath(ConstData(std::string_view("https://h/x"))), m_trust).GetCaCertPath(m_bundle.Location());
  };
  // With nothing to add, the path of the default bundle itself is returned and m_bundle is not
  // used.
  EXPECT_EQ(Text(bundleOf().Path()), Text(At("__ZLNData/ZLN Support/ca-bundle.crt").Path()));

  // With the default ignored and nothing added, the answer is an empty bundle file and not the
  // default path, so no certificate gets in by the back door.
  m_trust.ignoreDefaultCaCerts = true;
  FileLocation const empty = bundleOf();
  EXPECT_EQ(Text(empty.Path()), Text(m_bundle.Location().Path()));
  EXPECT_EQ(ReadFileIntoRawString(empty), "");

  Write("own.pem", "OWN");
  m_trust.caCertFile = At("own.pem");
  // The added file gets its line break even when nothing follows it, which keeps two certificates
  // from running together once something does.
  EXPECT_EQ(ReadFileIntoRawString(bundleOf()), "OWN\n");

  // A CA file of the administrator's counts as an addition: the default bundle follows it in the
  // assembled file instead of replacing it.
  m_trust.ignoreDefaultCaCerts = false;
  FileLocation const withDefault = bundleOf();
  EXPECT_EQ(Text(withDefault.Path()), Text(m_bundle.Location().Path()));
  EXPECT_EQ(ReadFileIntoRawString(withDefault), "OWN\nDEFAULT");
}

TEST_F(DownloadBundle, TheTestBundleTakesPrecedenceOverTheSupportBundle) {
  EXPECT_EQ(Text(Download::GetDefaultCaCertPath(m_storage.Location()).Path()),
            Text(At("__ZLNData/ZLN Support/ca-bundle.crt").Path()));
  // From here both folders hold a bundle, so the changed answer shows precedence and not a mere
  // fallback for a missing file.
  Make("__ZLNData/ZLN Support Test");
  Write("__ZLNData/ZLN Support Test/ca-bundle.crt", "TEST");
  EXPECT_EQ(Text(Download::GetDefaultCaCertPath(m_storage.Location()).Path()),
            Text(At("__ZLNData/ZLN Support Test/ca-bundle.crt").Path()));
}

TEST_F(DownloadBundle, WithoutTrustSettingsTheInstalledSourceIsAskedAndNoneIsRefused) {
  // Built without trust settings and before a source is installed. The exception comes from the
  // question below, not from the constructor, and the same object uses the source installed later.
  Download const download(URLPath(ConstData(std::string_view("https://h/x"))));
  InstallDownloadTrustSource(nullptr);
  EXPECT_THROW(download.AllowUntrustedSites(), DownloadTrustSourceNotInstalled);
  int asked = 0;
  InstallDownloadTrustSource([&] {
    ++asked;
    DownloadTrustSettings trust = m_trust;
    trust.allowUntrustedSites = true;
    return trust;
  });
  EXPECT_TRUE(download.AllowUntrustedSites());
  EXPECT_EQ(Text(download.GetDefaultCaCertPath().Path()), Text(At("__ZLNData/ZLN Support/ca-bundle.crt").Path()));
  // One call for each of the two questions: the answer is not kept, so a change in the source
  // reaches an existing Download.
  EXPECT_EQ(asked, 2);
  // The source captures local variables by reference and must be removed before they go out of
  // scope.
  InstallDownloadTrustSource(nullptr);
}

TEST(Download, TheRedirectionTunnelTransformsTheURL) {
  // The tunnel setting is shared by all Downloads and applied when one is constructed: tunnelled
  // keeps its https address on port 8443 although the tunnel is switched off before that address
  // is read.
  Download::SetPortRedirectionTunnel(8080, 8443);
  Download const tunnelled(URLPath(ConstData(std::string_view("http://relay:8080/x"))));
  // A target port of 0 switches the tunnel off, so port 8080 stays as it is. It also leaves the
  // setting off for the tests that follow.
  Download::SetPortRedirectionTunnel(8080, 0);
  Download const direct(URLPath(ConstData(std::string_view("http://relay:8080/x"))));
  EXPECT_EQ(Text(tunnelled.RequestedURL().UText()), "https://relay:8443/x");
  EXPECT_EQ(Text(direct.RequestedURL().UText()), "http://relay:8080/x");
}

TEST(Download, GetURLReportsTheServersAnswer) {
  // The replies are used in order: the first transfer below gets the 200, the second the 404.
  zln_test::ScriptedHttpServer server({{{"HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok"}},
                                       {{"HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n"}}});
  std::string const url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/x";
  TemporaryFileLocation const destination;
  AuthenticationHandler auth;
  HeaderHandler handler(nullptr, UTF8Ref("Test"));
  // A start value of 7 makes a write visible. It is expected to be still 7 after a body of two
  // bytes, so here the size has to be read from the file and not from this count.
  unsigned long long bytes = 7;
  TransportStatus const found = Transport::GetURL(URL(UTF8Ref(url)), destination.Location(), bytes, handler, auth,
                                                  nullptr, static_cast<DownloadStopFunction>(nullptr));
  EXPECT_TRUE(found.GetSuccess());
  EXPECT_EQ(Text(found.TransportStatusHelperText()), url);
  EXPECT_EQ(Text(found.m_transformedUrl.Ref()), url);
  EXPECT_EQ(bytes, 7u);
  EXPECT_EQ(ReadFileIntoRawString(destination.Location()), "ok");

  TransportStatus const missing =
      Transport::GetURLDirectory(URL(UTF8Ref(url)), destination.Location(), handler, nullptr, auth);
  EXPECT_EQ(missing.m_code, Code::GeneralTransportFailure);
  EXPECT_EQ(missing.m_httpCode, 404u);
}

// Whatever goes wrong, the caller gets a status: a URL that is no URL included.
TEST(Download, EveryFailureOfGetURLIsAStatus) {
  // No replies are needed: the URL is refused before anything is sent, which the empty request
  // list at the end confirms. The server only supplies a real port.
  zln_test::ScriptedHttpServer server({});
  std::string const url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/\xC3\xA9";
  TemporaryFileLocation const destination;
  AuthenticationHandler auth;
  HeaderHandler handler(nullptr, UTF8Ref("Test"));
  unsigned long long bytes = 0;
  TransportStatus status;
  // Building the URL happens inside the checked statement, so an exception from that step would be
  // caught by the expectation too.
  EXPECT_NO_THROW(status = Transport::GetURL(URL(UTF8Ref(url)), destination.Location(), bytes, handler, auth, nullptr,
                                             static_cast<DownloadStopFunction>(nullptr)));
  EXPECT_EQ(status.m_code, Code::InvalidURL);
  EXPECT_EQ(Text(status.TransportStatusHelperText()), "'" + url + "' is no URL: it holds bytes outside ASCII");
  EXPECT_NO_THROW(status = Transport::GetURLDirectory(URL(UTF8Ref(url)), destination.Location(), handler, nullptr,
                                                      auth));
  EXPECT_EQ(status.m_code, Code::InvalidURL);
  EXPECT_TRUE(server.Requests().empty());
}

// The code stays what callers know; the detail tells the cause.
TEST(Download, AFailureKeepsItsCodeAndTellsItsCause) {
  struct Case {
    char const* name;
    std::string reply;
    bool missingFolder;
    Code code;
    std::string detail;
  };
  TemporaryDirectoryLocation const folder(TemporaryFileDirLocation());
  // The folder "missing" is not created, so opening the destination fails with the system's "No
  // such file or directory" although the server answered 200.
  std::string const missing = Text(folder.Location().Path()) + "/missing/file";
  // Negotiate is a scheme the authentication handler does not answer, so the 401 ends as
  // UserCanceled. The detail is what tells this apart from a user who really cancelled.
  for (Case const& c :
       {Case{"Unanswerable", "HTTP/1.0 401 No\r\nWWW-Authenticate: Negotiate\r\nContent-Length: 0\r\n\r\n", false,
             Code::UserCanceled, "authentication refused: the server's challenge (HTTP 401) could not be answered"},
        Case{"MissingFolder", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok", true, Code::OtherSocketError,
             "cannot create the local file " + missing + ": No such file or directory"}}) {
    zln_test::ScriptedHttpServer server({{{c.reply}}});
    std::string const url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/x";
    TemporaryFileLocation const destination;
    AuthenticationHandler auth;
    HeaderHandler handler(nullptr, UTF8Ref("Test"));
    unsigned long long bytes = 0;
    TransportStatus const status =
        Transport::GetURL(URL(UTF8Ref(url)), c.missingFolder ? FileLocation(UTF8Ref(missing)) : destination.Location(),
                          bytes, handler, auth, nullptr, static_cast<DownloadStopFunction>(nullptr));
    EXPECT_EQ(status.m_code, c.code) << c.name;
    EXPECT_EQ(Text(status.TransportStatusHelperText()), c.detail) << c.name;
  }
  // The same result of -14 without a cause gives an empty detail in the table above; a cause that
  // is passed in takes that place and leaves the code alone.
  TransportStatus const refused =
      TransportStatusFromResult(-14, 0, UTF8Ref("https://h/x"), UTF8Ref("certificate: host name mismatch"));
  EXPECT_EQ(refused.m_code, Code::SSLProtocolNotSupported);
  EXPECT_EQ(Text(refused.TransportStatusHelperText()), "certificate: host name mismatch");
  // A success is told by the URL, whatever else was said.
  EXPECT_EQ(Text(TransportStatusFromResult(0, 200, UTF8Ref("https://h/x"), UTF8Ref("note")).TransportStatusHelperText()),
            "https://h/x");
}

// A body longer than the caller takes ends the transfer as soon as it would pass the limit,
// whether its length is announced or it runs until the connection closes, and the file never
// holds more. A redirect or error page is not what was asked for and may be longer, up to 64 KiB.
TEST(Download, AReplyLongerThanTheCallerAllowsFails) {
  // replies holds one entry per request, each a list of pieces. directory chooses between
  // GetURLDirectory and GetURL, so the limit is exercised through both.
  struct Case {
    char const* name;
    std::vector<zln_test::ScriptedReply> replies;
    bool directory;
    bool succeeds;
    std::string detail;
    // What the file holds after a success; after a failure, the most it may hold.
    std::string body;
  };
  constexpr std::uint64_t kLimit = 1000;
  std::string const tooLong = "reply refused: its body is longer than the 1000 bytes the caller allows";
  // One piece of 600 bytes fits within 1000, and the second would bring the body to 1200, so the
  // limit is crossed in the middle of a piece.
  std::string const pieces(600, 'x');
  // The sizes sit close to the limits: 600 + 401 = 1001 is one byte too many, exactly 1000 passes.
  // The redirect page of 4000 bytes is over the caller's limit but under 65536, so it is followed.
  // The error page of 70000 breaks the larger limit, which its message names instead of 1000.
  for (Case const& c : {
           Case{"UntilCloseOverTheLimit", {{{"HTTP/1.0 200 OK\r\n\r\n", pieces, pieces, pieces}}}, false, false,
                tooLong, std::string(kLimit, 'x')},
           // A length announced above the limit is refused before a byte of the body is written.
           Case{"LengthOverTheLimit",
                {{{"HTTP/1.0 200 OK\r\nContent-Length: 1001\r\n\r\n", std::string(600, 'y'), std::string(401, 'y')}}},
                true, false, tooLong, ""},
           Case{"UntilCloseAtTheLimit", {{{"HTTP/1.0 200 OK\r\n\r\n", std::string(kLimit, 'z')}}}, false, true, "",
                std::string(kLimit, 'z')},
           Case{"RedirectPageOverTheLimit",
                {{{"HTTP/1.0 302 Found\r\nLocation: http://127.0.0.1:{port}/y\r\nContent-Length: 4000\r\n\r\n" +
                   std::string(4000, 'r')}},
                 {{"HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok"}}},
                true, true, "", "ok"},
           Case{"ErrorPageOverItsOwnLimit", {{{"HTTP/1.0 404 Not Found\r\n\r\n", std::string(70000, 'e')}}}, false,
                false, "reply refused: its body is longer than the 65536 bytes the caller allows",
                std::string(65536, 'e')}}) {
    zln_test::ScriptedHttpServer server(c.replies);
    std::string const url = "http://127.0.0.1:" + std::to_string(server.Port()) + "/x";
    TemporaryFileLocation const destination;
    AuthenticationHandler auth;
    HeaderHandler handler(nullptr, UTF8Ref("Test"));
    // The limit travels in the header handler, which both entry points receive, so neither needs a
    // parameter for it.
    handler.maximumBodyBytes = kLimit;
    unsigned long long bytes = 0;
    TransportStatus const status =
        c.directory ? Transport::GetURLDirectory(URL(UTF8Ref(url)), destination.Location(), handler, nullptr, auth)
                    : Transport::GetURL(URL(UTF8Ref(url)), destination.Location(), bytes, handler, auth, nullptr,
                                        static_cast<DownloadStopFunction>(nullptr));
    std::string const kept = ReadFileIntoRawString(destination.Location());
    if (c.succeeds) {
      EXPECT_TRUE(status.GetSuccess()) << c.name << ": " << Text(status.GetText().Ref());
      // After the redirect the file must hold just "ok": nothing of the longer redirect page may
      // remain in it.
      EXPECT_EQ(kept, c.body) << c.name;
    } else {
      EXPECT_EQ(status.m_code, Code::GeneralTransportFailure) << c.name;
      EXPECT_EQ(Text(status.TransportStatusHelperText()), c.detail) << c.name;
      // How much was written before the refusal can depend on how the bytes arrived, so only an
      // upper bound is checked. For LengthOverTheLimit the bound is 0, so the file must be empty.
      EXPECT_LE(kept.size(), c.body.size()) << c.name;
      // Whatever was kept must be an unaltered beginning of the body, of whatever length it turned
      // out to be.
      EXPECT_EQ(kept, c.body.substr(0, kept.size())) << c.name;
    }
  }
}

}  // namespace
