#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Client/Downloads/DownloadList/DownloadList.h"
#include "Client/Downloads/Failures/DownloadFailures.h"
#include "Client/Downloads/Restartable/HttpRestartableHandler.h"
#include "Core/CaughtException.h"
#include "Core/ExceptionPL.h"
#include "Files/FileErrors.h"
#include "Files/FileLocation.h"
#include "Network/HTTP/HttpErrors.h"
#include "tests/BoundedRun.h"
#include "tests/Client/Downloads/Restartable/TransferSupport.h"
#include "tests/Shared/Portable/Platform/TemporaryFolder.h"
#include "tests/support/Relay/TestRelay.h"

namespace download_failures_test {

namespace {

using namespace transfer_support;

struct Texts {
  std::string retry = "untouched";
  std::string failure = "untouched";
  bool passedOn = false;
};

// Classifies what the action throws, with both texts set beforehand so that the one left alone
// shows.
Texts Classify(std::function<void()> const& action) {
  Texts texts;
  CopiedUString<UTF8> retry(UTF8Ref("untouched")), failure(UTF8Ref("untouched"));
  try {
    try {
      action();
    } catch (...) {
      HandleDownloadException(retry, failure);
    }
  } catch (...) {
    texts.passedOn = true;
  }
  texts.retry = std::string(AsStringView(retry.Ref()));
  texts.failure = std::string(AsStringView(failure.Ref()));
  return texts;
}

struct ThrownCase {
  char const* name;
  std::function<void()> thrower;
  char const* retry;    // "untouched" when not set
  char const* failure;  // "untouched" when not set
};

void PrintTo(ThrownCase const& c, std::ostream* out) { *out << c.name; }

template <typename Error>
std::function<void()> Throws() {
  return [] { throw Error(); };
}

class ThrownErrors : public ::testing::TestWithParam<ThrownCase> {};

INSTANTIATE_TEST_SUITE_P(
    Cases, ThrownErrors,
    ::testing::Values(
        ThrownCase{"connect", Throws<Http_err_SOCKET_CONNECT>(), "Http_err_SOCKET_CONNECT", "untouched"},
        ThrownCase{"send", Throws<Http_err_SOCKET_SEND>(), "Http_err_SOCKET_SEND", "untouched"},
        ThrownCase{"receive", Throws<Http_err_SOCKET_RECEIVE>(), "Http_err_SOCKET_RECEIVE", "untouched"},
        ThrownCase{"short", Throws<Http_err_SHORT_RESPONSE>(), "Http_err_SHORT_RESPONSE", "untouched"},
        ThrownCase{"tls", [] { throw Http_err_SSL(UTF8Ref("the handshake failed")); }, "the handshake failed",
                   "untouched"},
        ThrownCase{"bad_range", Throws<HttpRestartableBadRangeSpecifier>(), "untouched",
                   "HttpRestartableBadRangeSpecifier"},
        ThrownCase{"busy", Throws<HttpRestartableServerBusy>(), "HttpRestartableServerBusy", "untouched"},
        ThrownCase{"bad_status", Throws<HttpRestartableBadHttpStatus>(), "HttpRestartableBadHttpStatus", "untouched"},
        ThrownCase{"bad_content", Throws<HttpRestartableBadContent>(), "untouched", "HttpRestartableBadContent"},
        ThrownCase{"size", Throws<HttpRestartableSizeMismatch>(), "HttpRestartableSizeMismatch", "untouched"},
        ThrownCase{"disk_limit", Throws<HttpRestartableDiskLimitExceeded>(), "untouched",
                   "HttpRestartableDiskLimitExceeded"},
        ThrownCase{"disk_free", Throws<HttpRestartableDiskFreeExceeded>(), "untouched",
                   "HttpRestartableDiskFreeExceeded"},
        ThrownCase{"authentication", Throws<Http_err_AuthenticationFailed>(), "untouched",
                   "Http_err_AuthenticationFailed"},
        ThrownCase{"protocol", Throws<Http_err_PROTOCOL>(), "untouched", "Http_err_PROTOCOL"},
        ThrownCase{"server_name", Throws<Http_err_BAD_SERVERNAME>(), "Http_err_BAD_SERVERNAME", "untouched"},
        ThrownCase{"proxy", Throws<Http_err_PROXY_CONNECT>(), "untouched", "Http_err_PROXY_CONNECT"},
        ThrownCase{"pause", Throws<HttpHandlerPAUSE>(), "HttpHandlerPAUSE", "untouched"},
        ThrownCase{"timeout", Throws<Http_err_SOCKET_TIMEOUT>(), "Http_err_SOCKET_TIMEOUT", "untouched"},
        ThrownCase{"redirection", Throws<Http_err_URL_REDIRECTION>(), "Http_err_URL_REDIRECTION", "untouched"},
        ThrownCase{"message", [] { throw ExceptionPL(UTF8Ref("The list could not be read.")); }, "untouched",
                   "The list could not be read."},
        ThrownCase{"other_transport_error", Throws<Http_err_BAD_URL>(), "untouched", "Http_err_BAD_URL"},
        ThrownCase{"format", Throws<FormatError>(), "untouched", "FormatError"},
        ThrownCase{"standard", [] { throw std::runtime_error("plain standard failure"); }, "untouched",
                   "plain standard failure"},
        ThrownCase{"int", [] { throw 7; }, "Unexpected communications error", "untouched"}),
    [](auto const& info) { return std::string(info.param.name); });

TEST_P(ThrownErrors, BecomeOneText) {
  Texts const texts = Classify(GetParam().thrower);
  EXPECT_FALSE(texts.passedOn);
  EXPECT_EQ(texts.retry, GetParam().retry);
  EXPECT_EQ(texts.failure, GetParam().failure);
}

TEST(StopsOfATransfer, PassOnWithoutAText) {
  for (auto const& thrower : {Throws<HttpHandlerCANCEL>(), Throws<HttpHandlerKilled>()}) {
    Texts const texts = Classify(thrower);
    EXPECT_TRUE(texts.passedOn);
    EXPECT_EQ(texts.retry, "untouched");
    EXPECT_EQ(texts.failure, "untouched");
  }
}

TEST(DownloadErrorCopies, KeepTheirOwnTypesAcrossThreads) {
  auto copyOf = [](std::function<void()> const& thrower) {
    try {
      thrower();
    } catch (...) {
      return CopyCurrentException();
    }
    return AutoPtr<CaughtException>();
  };
  EXPECT_THROW(ConsumeAndThrowACopy(copyOf(Throws<HttpRestartableServerBusy>())), HttpRestartableServerBusy);
  EXPECT_THROW(ConsumeAndThrowACopy(copyOf(Throws<HttpHandlerPAUSE>())), HttpHandlerPAUSE);
  EXPECT_THROW(ConsumeAndThrowACopy(copyOf([] { throw DiskFullError(); })), DiskFullError);
  EXPECT_THROW(ConsumeAndThrowACopy(copyOf(Throws<HttpRestartableDiskFreeExceeded>())),
               HttpRestartableDiskFreeExceeded);
  try {
    ConsumeAndThrowACopy(copyOf(Throws<HttpRestartableBadHttpStatus>()));
    FAIL() << "nothing thrown";
  } catch (HttpRestartableServerBusy const&) {
    FAIL() << "a bad status came back as busy";
  } catch (HttpRestartableBadHttpStatus const&) {
  }
}

class TransferFailures : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(folder.PathOf("5")); }
  FileLocation Job() const { return FileLocation(UTF8Ref(folder.PathOf("5"))); }

  Texts Transfer(std::string const& url, DownloadFileInfo const& entry, DownloadDiskLimits const& disk = {},
                 ClientDownloadTrust const* trust = nullptr) {
    HttpRestartableHandler handler;
    handler.Set(entry, url, Job(), "1", 1, {}, disk);
    handler.NeedToReceive();
    return Classify([&] {
      AuthenticationHandler auth = Auth();
      if (trust != nullptr) {
        HttpGet(handler, auth, kTransferTimeout, *trust);
      } else {
        HttpGet(handler, auth, kTransferTimeout, false);
      }
    });
  }

  zln_test::TemporaryFolder folder;
  test_relay::TestRelay relay;
};

struct RelayCase {
  char const* name;
  test_relay::DownloadFault fault;
  char const* sizeText;
  DownloadDiskLimits disk;
  char const* retry;
  char const* failure;
};

void PrintTo(RelayCase const& c, std::ostream* out) { *out << c.name; }

class RelayAnswers : public TransferFailures, public ::testing::WithParamInterface<RelayCase> {};

INSTANTIATE_TEST_SUITE_P(
    Cases, RelayAnswers,
    ::testing::Values(
        RelayCase{"busy", StatusFault(503), "", {}, "HttpRestartableServerBusy", "untouched"},
        RelayCase{"not_found", StatusFault(404), "", {}, "HttpRestartableBadHttpStatus", "untouched"},
        RelayCase{"bad_range", RangeFault("bytes 0-10/20000"), "", {}, "untouched", "HttpRestartableBadRangeSpecifier"},
        RelayCase{"size_mismatch", {}, "19999", {}, "HttpRestartableSizeMismatch", "untouched"},
        RelayCase{"disk_limit", {}, "", {true, 100, 0}, "untouched", "HttpRestartableDiskLimitExceeded"},
        RelayCase{"disk_free", {}, "", {true, 1 << 20, std::uint64_t(1) << 62}, "untouched",
                  "HttpRestartableDiskFreeExceeded"}),
    [](auto const& info) { return std::string(info.param.name); });

TEST_P(RelayAnswers, EndTheAttemptWithTheirText) {
  std::string const path = relay.Downloads().AddActionFile(7, "1", SourceBytes(20000, 1));
  relay.Downloads().SetFault(path, GetParam().fault);
  DownloadFileInfo const entry("http://origin.invalid/f", GetParam().sizeText, "sha256:00", "", true, true, 1, false);
  Texts const texts = Transfer(relay.HttpBase() + path, entry, GetParam().disk);
  EXPECT_FALSE(texts.passedOn);
  EXPECT_EQ(texts.retry, GetParam().retry);
  EXPECT_EQ(texts.failure, GetParam().failure);
}

TEST_F(TransferFailures, ARelayOfAnUntrustedRootIsRetriedWithTheTransportsText) {
  std::string const path = relay.Downloads().AddActionFile(7, "1", SourceBytes(20000, 2));
  DownloadFileInfo const entry("http://origin.invalid/f", "", "sha256:00", "", true, true, 1, false);
  ClientDownloadTrust const trust{FileLocation(UTF8Ref(relay.Folder() + "/foreign-root.pem")), false};
  Texts const texts = Transfer(relay.HttpsBase() + path, entry, {}, &trust);
  EXPECT_FALSE(texts.passedOn);
  EXPECT_EQ(texts.failure, "untouched");
  EXPECT_NE(texts.retry, "untouched");
  EXPECT_NE(texts.retry.find("SSL"), std::string::npos) << texts.retry;
  EXPECT_NE(texts.retry, "Http_err_SSL");
  EXPECT_TRUE(relay.Downloads().Requests(path).empty());
}

TEST_F(TransferFailures, ACancelledTransferPassesOnWithoutAText) {
  std::string const path = relay.Downloads().AddActionFile(7, "1", SourceBytes(20000, 3));
  DownloadFileInfo const entry("http://origin.invalid/f", "", "sha256:00", "", true, true, 1, false);
  HttpRestartableHandler handler;
  handler.Set(entry, relay.HttpBase() + path, Job(), "1", 1, {}, {});
  handler.NeedToReceive();
  handler.Cancel();
  Texts const texts = Classify([&] {
    AuthenticationHandler auth = Auth();
    HttpGet(handler, auth, kTransferTimeout, false);
  });
  EXPECT_TRUE(texts.passedOn);
  EXPECT_EQ(texts.retry, "untouched");
  EXPECT_EQ(texts.failure, "untouched");
}

// In a child with a mount namespace of its own: a 1 MiB tmpfs, and 2 MiB written into it. The
// child writes "skip: why" or the two texts to the pipe.
void DiskFullChild(int out, std::string const& mountPoint) {
  auto say = [out](std::string const& text) {
    ssize_t const ignored = ::write(out, text.data(), text.size());
    (void)ignored;
  };
  uid_t const uid = ::getuid();
  gid_t const gid = ::getgid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
    say(std::string("skip: user and mount namespaces are refused here (") + std::strerror(errno) + ")");
    return;
  }
  std::ofstream("/proc/self/setgroups") << "deny";
  std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
  std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
  if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=1m") != 0) {
    say(std::string("skip: a tmpfs cannot be mounted here (") + std::strerror(errno) + ")");
    return;
  }
  ::mkdir((mountPoint + "/5").c_str(), 0700);
  DownloadFileInfo const entry("http://origin.invalid/f", "", "sha256:00", "", true, true, 1, false);
  HttpRestartableHandler handler;
  handler.Set(entry, "http://127.0.0.1:9/", FileLocation(UTF8Ref(mountPoint + "/5")), "1", 1, {}, {});
  std::string const chunk(64 * 1024, 'z');
  Texts const texts = Classify([&] {
    handler.NeedToReceive();
    handler.ReceiveStart();
    for (int i = 0; i < 32; ++i) handler.Receive(ConstData(std::string_view(chunk)));
  });
  say("retry=" + texts.retry + "\nfailure=" + texts.failure);
}

// Not in the fixture: its relay's threads may hold a lock of the memory allocator at the fork,
// which the child then waits on for ever. The child is bounded all the same.
TEST(TransferFailuresOnAFullDisk, FailWithTheFileErrorsText) {
  zln_test::TemporaryFolder folder;
  std::filesystem::create_directories(folder.PathOf("small"));
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  pid_t const child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::alarm(zln_test::kBoundSeconds);
    ::close(pipeEnds[0]);
    DiskFullChild(pipeEnds[1], folder.PathOf("small"));
    ::_exit(0);
  }
  ::close(pipeEnds[1]);
  std::string report;
  char buffer[1024];
  for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, std::size_t(got));
  ::close(pipeEnds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  if (report.rfind("skip:", 0) == 0) GTEST_SKIP() << report;
  EXPECT_NE(report.find("retry=untouched\n"), std::string::npos) << report;
  EXPECT_NE(report.find("failure=DiskFullError"), std::string::npos) << report;
  EXPECT_NE(report.find("ENOSPC"), std::string::npos) << report;
  EXPECT_NE(report.find("/5/1_tmp"), std::string::npos) << report;
}

}  // namespace

}  // namespace download_failures_test
