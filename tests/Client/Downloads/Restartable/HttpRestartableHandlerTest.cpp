#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Client/Downloads/DownloadList/DownloadList.h"
#include "Client/Downloads/Restartable/HttpRestartableHandler.h"
#include "Core/Threadable.h"
#include "Files/FileLocation.h"
#include "tests/Client/Downloads/Restartable/TransferSupport.h"
#include "tests/Shared/Portable/Platform/TemporaryFolder.h"
#include "tests/support/Relay/TestRelay.h"

namespace restartable_handler_test {

namespace {

using namespace transfer_support;

constexpr std::uint64_t kJobAction = 5;

bool PathExists(std::string const& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

std::uint64_t SizeOf(std::string const& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 ? std::uint64_t(info.st_size) : 0;
}

// A job folder "5" beside the precached actions' folders, and the relay's mirror.
class RestartableTransfer : public ::testing::Test {
 protected:
  std::string JobPath(std::string const& name = "") const {
    return folder.PathOf(std::to_string(kJobAction) + (name.empty() ? "" : "/" + name));
  }
  FileLocation Job() const { return FileLocation(UTF8Ref(JobPath())); }
  void SetUp() override { std::filesystem::create_directories(JobPath()); }

  // Set with the entry's size text, no throttle and no disk checks unless given.
  void Prepare(HttpRestartableHandler& handler, DownloadFileInfo const& entry, std::string const& url,
               std::uint32_t ordinal = 1, DownloadThrottle const& throttle = {}, DownloadDiskLimits const& disk = {}) {
    handler.Set(entry, url, Job(), "1", ordinal, throttle, disk);
  }

  zln_test::TemporaryFolder folder;
  test_relay::TestRelay relay;
};

DownloadFileInfo Entry(std::string const& sizeText) {
  return DownloadFileInfo("http://origin.invalid/file", sizeText, "sha256:00", "", true, true, 1, false);
}

// The partial file holds the first 35,000 source bytes, the hash file the records of its first
// three blocks: the state a transfer cut after 35,000 bytes leaves.
void WriteCutState(zln_test::TemporaryFolder const& folder, std::string const& source) {
  folder.Write("5/1_tmp", source.substr(0, 35000));
  folder.Write("5/1_hash", HashFile(Records(source, 3)));
}

TEST_F(RestartableTransfer, ACutTransferResumesAfterItsLastProvenBlock) {
  std::string const source = SourceBytes(1 << 20, 1);
  std::string const path = relay.Downloads().AddActionFile(7, "1", source);
  test_relay::DownloadFault cut;
  cut.closeAfter = 35000;
  cut.times = 1;
  relay.Downloads().SetFault(path, cut);
  DownloadFileInfo const entry = Entry(std::to_string(source.size()));
  HttpRestartableHandler handler;

  Prepare(handler, entry, relay.HttpBase() + path);
  ASSERT_TRUE(handler.NeedToReceive());
  EXPECT_EQ(handler.BytesReceived(), 0u);
  EXPECT_EQ(Fetch(handler), "Http_err_SHORT_RESPONSE");
  handler.Reset();
  EXPECT_EQ(SizeOf(JobPath("1_tmp")), 35000u);
  std::string const hashes = folder.Read("5/1_hash");
  ASSERT_EQ(hashes.size(), 64u * 4);
  EXPECT_EQ(hashes.substr(0, 64), std::string("hash2.0") + std::string(57, '\0'));
  for (std::size_t k = 0; k < 3; ++k) {
    std::string const expected = Sha256sumOfBlock(JobPath("1_tmp"), k, folder.PathOf("block"));
    ASSERT_EQ(expected.size(), 64u);
    EXPECT_EQ(hashes.substr(64 * (k + 1), 64), expected) << "block " << k;
  }

  Prepare(handler, entry, relay.HttpBase() + path);
  ASSERT_TRUE(handler.NeedToReceive());
  EXPECT_EQ(handler.BytesReceived(), 30000u);
  EXPECT_EQ(Fetch(handler), "");
  EXPECT_TRUE(handler.EndReceived());
  std::vector<test_relay::RecordedRequest> const requests = relay.Downloads().Requests(path);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].Header("range"), "bytes=0-");
  EXPECT_EQ(requests[1].Header("range"), "bytes=30000-");
  EXPECT_EQ(requests[1].Header("user-agent"), "Zelnor ZLNClient 1.0.0.0");
  EXPECT_EQ(Sha256Hex(folder.Read("5/1")), Sha256Hex(source));
  EXPECT_FALSE(PathExists(JobPath("1_tmp")));
  EXPECT_FALSE(PathExists(JobPath("1_hash")));
}

struct ProofCase {
  char const* name;
  std::string hashFile;  // filled in by the test from the source
  std::uint64_t resumeAt;
};

void PrintTo(ProofCase const& c, std::ostream* out) { *out << c.name; }

class ResumeProof : public RestartableTransfer, public ::testing::WithParamInterface<ProofCase> {};

std::string const kProofSource = SourceBytes(35000, 2);

std::vector<std::string> WithWrong(std::size_t index) {
  std::vector<std::string> records = Records(kProofSource, 3);
  records[index][10] = records[index][10] == '0' ? '1' : '0';
  return records;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResumeProof,
    ::testing::Values(ProofCase{"three good records", HashFile(Records(kProofSource, 3)), 30000},
                      ProofCase{"second record wrong", HashFile(WithWrong(1)), 10000},
                      ProofCase{"first record wrong", HashFile(WithWrong(0)), 0},
                      ProofCase{"third record wrong", HashFile(WithWrong(2)), 20000},
                      ProofCase{"header not hash2.0", HashFile(Records(kProofSource, 3), "hash1.0"), 0},
                      ProofCase{"four records for 35,000 bytes",
                                HashFile([] {
                                  std::vector<std::string> records = Records(kProofSource, 3);
                                  records.push_back(Sha256Hex(kProofSource.substr(30000)));
                                  return records;
                                }()),
                                0},
                      ProofCase{"a piece of a record after three good ones",
                                HashFile(Records(kProofSource, 3)) + std::string(20, 'a'), 30000},
                      ProofCase{"header alone", HashFile({}), 0},
                      ProofCase{"empty hash file", "", 0}),
    [](auto const& info) {
      std::string name;
      for (char const c : std::string(info.param.name)) name += std::isalnum((unsigned char)c) ? c : '_';
      return name;
    });

TEST_P(ResumeProof, KeepsOnlyTheBlocksItsRecordsProve) {
  folder.Write("5/1_tmp", kProofSource);
  folder.Write("5/1_hash", GetParam().hashFile);
  DownloadFileInfo const entry = Entry("");
  HttpRestartableHandler handler;
  Prepare(handler, entry, relay.HttpBase() + "/mirror/7/1");
  EXPECT_TRUE(handler.NeedToReceive());
  EXPECT_EQ(handler.BytesReceived(), GetParam().resumeAt);
  // A start over drops the hash file and keeps the partial file for the fresh transfer.
  EXPECT_EQ(PathExists(JobPath("1_hash")), GetParam().resumeAt != 0);
  EXPECT_EQ(SizeOf(JobPath("1_tmp")), 35000u);
}

TEST_F(RestartableTransfer, AFreshDownloadStartsWithAnEmptyPartialFile) {
  DownloadFileInfo const entry = Entry("");
  HttpRestartableHandler handler;
  Prepare(handler, entry, relay.HttpBase() + "/mirror/7/1");
  EXPECT_TRUE(handler.NeedToReceive());
  EXPECT_EQ(handler.BytesReceived(), 0u);
  EXPECT_TRUE(PathExists(JobPath("1_tmp")));
  EXPECT_EQ(SizeOf(JobPath("1_tmp")), 0u);
}

TEST_F(RestartableTransfer, AnExistingTargetNeedsNoTransferAndLogsItsLength) {
  folder.Write("5/1", std::string(1234, 'x'));
  WriteCutState(folder, SourceBytes(35000, 3));
  DownloadFileInfo const entry = Entry("");
  HttpRestartableHandler handler;
  Prepare(handler, entry, relay.HttpBase() + "/mirror/7/1", 2);
  handler.SetContentLengthLogLoc(FileLocation(UTF8Ref(JobPath("pending"))));
  EXPECT_FALSE(handler.NeedToReceive());
  EXPECT_FALSE(PathExists(JobPath("1_tmp")));
  EXPECT_FALSE(PathExists(JobPath("1_hash")));
  EXPECT_EQ(folder.Read("5/pending"), std::string("\0\0\0\0\xd2\x04\0\0", 8));
  EXPECT_TRUE(relay.Requests().empty());
}

struct ResponseCase {
  char const* name;
  test_relay::DownloadFault fault;
  char const* sizeText;
  bool resume;  // from the cut state at 30,000
  char const* error;  // empty: the file arrives whole
};

void PrintTo(ResponseCase const& c, std::ostream* out) { *out << c.name; }

class ResponseChecks : public RestartableTransfer, public ::testing::WithParamInterface<ResponseCase> {};

INSTANTIATE_TEST_SUITE_P(
    Cases, ResponseChecks,
    ::testing::Values(
        ResponseCase{"busy", StatusFault(503), "100000", false, "HttpRestartableServerBusy"},
        ResponseCase{"not_found", StatusFault(404), "100000", false, "HttpRestartableBadHttpStatus"},
        ResponseCase{"range_not_satisfiable", StatusFault(416), "100000", true, "HttpRestartableBadHttpStatus"},
        ResponseCase{"informational", StatusFault(199), "100000", false, "HttpRestartableBadHttpStatus"},
        ResponseCase{"whole_body_after_resume", IgnoredRange(), "100000", true, ""},
        ResponseCase{"range_to_the_end", RangeFault("bytes 30000-99999/100000"), "100000", true, ""},
        ResponseCase{"range_with_tab_and_trailer", RangeFault("bytes\t30000-99999/100000 and more"), "100000", true, ""},
        ResponseCase{"range_short_of_the_end", RangeFault("bytes 30000-89999/100000"), "100000", true,
                     "HttpRestartableBadRangeSpecifier"},
        ResponseCase{"range_from_the_start", RangeFault("bytes 0-99999/100000"), "100000", true,
                     "HttpRestartableBadRangeSpecifier"},
        ResponseCase{"range_without_unit", RangeFault("30000-99999/100000"), "100000", true,
                     "HttpRestartableBadRangeSpecifier"},
        ResponseCase{"range_without_total", RangeFault("bytes 30000-99999"), "100000", true,
                     "HttpRestartableBadRangeSpecifier"},
        ResponseCase{"range_with_an_overlong_number", RangeFault("bytes 30000-99999/100000000000000000000"), "100000",
                     true, "HttpRestartableBadRangeSpecifier"},
        ResponseCase{"size_mismatch_of_range", RangeFault("bytes 30000-99999/100000"), "99999", true,
                     "HttpRestartableSizeMismatch"},
        ResponseCase{"size_text_not_a_number", RangeFault("bytes 30000-99999/100000"), "abc", true,
                     "HttpRestartableBadContent"},
        ResponseCase{"size_mismatch_of_length", IgnoredRange(), "99999", false, "HttpRestartableSizeMismatch"},
        ResponseCase{"size_text_not_a_number_whole", IgnoredRange(), "abc", false, "HttpRestartableBadContent"},
        ResponseCase{"no_size_text", {}, "", true, ""}),
    [](auto const& info) { return std::string(info.param.name); });

TEST_P(ResponseChecks, TheAnswerIsCheckedAgainstTheEntry) {
  std::string const source = SourceBytes(100000, 4);
  std::string const path = relay.Downloads().AddActionFile(7, "1", source);
  relay.Downloads().SetFault(path, GetParam().fault);
  if (GetParam().resume) WriteCutState(folder, source);
  DownloadFileInfo const entry = Entry(GetParam().sizeText);
  HttpRestartableHandler handler;
  Prepare(handler, entry, relay.HttpBase() + path);
  ASSERT_TRUE(handler.NeedToReceive());
  EXPECT_EQ(handler.BytesReceived(), GetParam().resume ? 30000u : 0u);
  EXPECT_EQ(Fetch(handler), GetParam().error);
  handler.Reset();
  if (std::string(GetParam().error).empty()) {
    EXPECT_EQ(Sha256Hex(folder.Read("5/1")), Sha256Hex(source));
    EXPECT_FALSE(PathExists(JobPath("1_tmp")));
    EXPECT_FALSE(PathExists(JobPath("1_hash")));
  } else {
    EXPECT_FALSE(PathExists(JobPath("1")));
  }
}

// A reply whose length (or, for a range, whose total) is not the listed size is refused at its
// header: not a byte of its body is written, so a reply far larger than the listed file costs no
// disk, and a resumed file keeps what it held.
TEST_F(RestartableTransfer, AReplyOfAnotherSizeIsRefusedBeforeItsBodyIsKept) {
  std::string const source = SourceBytes(100000, 4);
  for (bool const resume : {false, true}) {
    SCOPED_TRACE(resume ? "ranged" : "whole");
    std::string const path = relay.Downloads().AddActionFile(7, "1", source);
    relay.Downloads().SetFault(path, resume ? RangeFault("bytes 30000-99999/100000") : IgnoredRange());
    if (resume) WriteCutState(folder, source);
    std::uint64_t const kept = PathExists(JobPath("1_tmp")) ? SizeOf(JobPath("1_tmp")) : 0u;
    DownloadFileInfo const entry = Entry("99999");
    HttpRestartableHandler handler;
    Prepare(handler, entry, relay.HttpBase() + path);
    ASSERT_TRUE(handler.NeedToReceive());
    EXPECT_EQ(Fetch(handler), "HttpRestartableSizeMismatch");
    EXPECT_EQ(handler.BytesReceived(), resume ? 30000u : 0u);
    EXPECT_EQ(PathExists(JobPath("1_tmp")) ? SizeOf(JobPath("1_tmp")) : 0u, kept);
    EXPECT_FALSE(PathExists(JobPath("1")));
    handler.Reset();
  }
}

// Statuses at the edges of the accepted range, handed over as the transport would (some never
// reach a handler through HttpGet, which follows redirects itself).
TEST_F(RestartableTransfer, OnlyStatusesFrom200To299AreAccepted) {
  struct Edge {
    unsigned status;
    char const* error;
  };
  DownloadFileInfo const entry = Entry("");
  for (Edge const edge : {Edge{199, "HttpRestartableBadHttpStatus"}, Edge{200, ""}, Edge{206, ""}, Edge{299, ""},
                          Edge{300, "HttpRestartableBadHttpStatus"}, Edge{502, "HttpRestartableBadHttpStatus"},
                          Edge{503, "HttpRestartableServerBusy"}, Edge{504, "HttpRestartableBadHttpStatus"}}) {
    HttpRestartableHandler handler;
    Prepare(handler, entry, "http://127.0.0.1:9/");
    handler.SetHttpStatus(edge.status);
    std::string error;
    try {
      handler.ProcessResponseHeader(UTF8Ref("http/1.0 x\r\n\r\n"));
    } catch (DebuggableException const& e) {
      error = e.what();
    }
    EXPECT_EQ(error, edge.error) << edge.status;
  }
}

// A busy server's "Retry-After" in seconds is kept for the job, bounded; a date, a word or any
// other status keeps nothing.
TEST_F(RestartableTransfer, ABusyServersRetryAfterSecondsAreKeptBounded) {
  struct Case {
    unsigned status;
    char const* header;
    std::uint32_t seconds;
  };
  DownloadFileInfo const entry = Entry("");
  for (Case const c : {Case{503, "retry-after: 3\r\n", 3}, Case{503, "retry-after:7 \r\n", 7},
                       Case{503, "retry-after:\t5\t\r\n", 5}, Case{503, "retry-after: 4\r\r\n", 4},
                       Case{503, "retry-after: 99999999999\r\n", 0}, Case{503, "retry-after: 86400\r\n", 3600},
                       Case{503, "retry-after: Wed, 21 Oct 2026 07:28:00 GMT\r\n", 0},
                       Case{503, "retry-after: -1\r\n", 0}, Case{503, "", 0}, Case{502, "retry-after: 3\r\n", 0}}) {
    HttpRestartableHandler handler;
    Prepare(handler, entry, "http://127.0.0.1:9/");
    handler.SetHttpStatus(c.status);
    try {
      handler.ProcessResponseHeader(UTF8Ref("http/1.0 x\r\n" + std::string(c.header) + "\r\n"));
    } catch (DebuggableException const&) {
    }
    EXPECT_EQ(handler.RetryAfterSeconds(), c.seconds) << c.status << " " << c.header;
  }
}

TEST_F(RestartableTransfer, AWholeBodyAfterAResumeRewritesThePartialFileFromItsFirstByte) {
  std::string const source = SourceBytes(100000, 5);
  std::string const path = relay.Downloads().AddActionFile(7, "1", source);
  test_relay::DownloadFault fault = IgnoredRange();
  fault.closeAfter = 15000;
  relay.Downloads().SetFault(path, fault);
  // A partial file of other bytes with records that prove them: only a restart from 0 gives
  // the source's first 15,000 bytes.
  std::string const other = SourceBytes(35000, 6);
  folder.Write("5/1_tmp", other);
  folder.Write("5/1_hash", HashFile(Records(other, 3)));
  DownloadFileInfo const entry = Entry("");
  HttpRestartableHandler handler;
  Prepare(handler, entry, relay.HttpBase() + path);
  ASSERT_TRUE(handler.NeedToReceive());
  EXPECT_EQ(handler.BytesReceived(), 30000u);
  EXPECT_EQ(Fetch(handler), "Http_err_SHORT_RESPONSE");
  handler.Reset();
  EXPECT_EQ(handler.BytesReceived(), 15000u);
  EXPECT_EQ(folder.Read("5/1_tmp"), source.substr(0, 15000));
  EXPECT_EQ(folder.Read("5/1_hash"), HashFile(Records(source, 1)));
}

// The digest of the whole file that a job may ask for: it covers every byte of the finished
// file, the proven part of a resumed one included, and is there only once the file is.
struct DigestCase {
  char const* name;
  char const* algorithm;  // null: none asked for
  bool resumes;           // the partial file of a cut transfer is there
  bool wholeBody;         // the relay answers the whole body whatever was asked
  bool cut;               // the relay closes the connection early
  bool digested;
};

void PrintTo(DigestCase const& c, std::ostream* out) { *out << c.name; }

class FileDigests : public RestartableTransfer, public ::testing::WithParamInterface<DigestCase> {};

INSTANTIATE_TEST_SUITE_P(
    Cases, FileDigests,
    ::testing::Values(DigestCase{"fresh", "sha256", false, false, false, true},
                      DigestCase{"algorithm_in_upper_case", "SHA256", false, false, false, true},
                      DigestCase{"resumed_after_its_proven_part", "sha256", true, false, false, true},
                      DigestCase{"whole_body_after_a_resume", "sha256", true, true, false, true},
                      DigestCase{"cut_short", "sha256", false, false, true, false},
                      DigestCase{"not_asked_for", nullptr, false, false, false, false},
                      DigestCase{"unknown_algorithm", "md4", false, false, false, false}),
    [](auto const& info) { return std::string(info.param.name); });

TEST_P(FileDigests, CoverTheWholeFileOnceItIsInPlace) {
  std::string const source = SourceBytes(50000, 11);
  std::string const path = relay.Downloads().AddActionFile(7, "1", source);
  test_relay::DownloadFault fault = GetParam().wholeBody ? IgnoredRange() : test_relay::DownloadFault();
  if (GetParam().cut) fault.closeAfter = 20000;
  relay.Downloads().SetFault(path, fault);
  if (GetParam().resumes) WriteCutState(folder, source);
  DownloadFileInfo const entry = Entry(std::to_string(source.size()));
  HttpRestartableHandler handler;
  Prepare(handler, entry, relay.HttpBase() + path);
  if (GetParam().algorithm != nullptr) handler.DigestFile(GetParam().algorithm);
  ASSERT_TRUE(handler.NeedToReceive());
  EXPECT_EQ(handler.BytesReceived(), GetParam().resumes ? 30000u : 0u);
  std::string const error = Fetch(handler);
  EXPECT_EQ(error.empty(), !GetParam().cut) << error;
  EXPECT_EQ(handler.FileDigest(), GetParam().digested ? Sha256Hex(source) : "");
  if (!GetParam().cut) EXPECT_EQ(Sha256Hex(folder.Read("5/1")), Sha256Hex(source));
  // The request belongs to one file: the next Set forgets it and its digest.
  Prepare(handler, entry, relay.HttpBase() + path);
  EXPECT_EQ(handler.FileDigest(), "");
}

struct ThrottleCase {
  char const* name;
  DownloadThrottle throttle;
  std::vector<std::pair<std::string, std::string>> headers;
};

void PrintTo(ThrottleCase const& c, std::ostream* out) { *out << c.name; }

class ThrottleFields : public RestartableTransfer, public ::testing::WithParamInterface<ThrottleCase> {};

INSTANTIATE_TEST_SUITE_P(
    Cases, ThrottleFields,
    ::testing::Values(
        ThrottleCase{"all_six",
                     {250000, "branch", true, 900000, 1000, 40},
                     {{"x-zln-download-bytespersecond", "250000"},
                      {"x-zln-download-throttlegroup", "branch"},
                      {"x-zln-dynamic-enabled", "1"},
                      {"x-zln-dynamic-maxbytespersecond", "900000"},
                      {"x-zln-dynamic-minbytespersecond", "1000"},
                      {"x-zln-dynamic-percentage", "40"}}},
        ThrottleCase{"limit_without_group", {250000, "", false, 0, 0, 0}, {{"x-zln-download-bytespersecond", "250000"}}},
        ThrottleCase{"group_without_limit", {0, "branch", false, 0, 0, 0}, {}},
        ThrottleCase{"dynamic_alone",
                     {0, "", true, 7, 0, 100},
                     {{"x-zln-dynamic-enabled", "1"},
                      {"x-zln-dynamic-maxbytespersecond", "7"},
                      {"x-zln-dynamic-minbytespersecond", "0"},
                      {"x-zln-dynamic-percentage", "100"}}},
        ThrottleCase{"peer_transfer", {}, {}}),
    [](auto const& info) { return std::string(info.param.name); });

TEST_P(ThrottleFields, ReachTheRelayAsRequestFields) {
  std::string const path = relay.Downloads().AddActionFile(7, "1", SourceBytes(5000, 7));
  DownloadFileInfo const entry = Entry("");
  HttpRestartableHandler handler;
  Prepare(handler, entry, relay.HttpBase() + path, 1, GetParam().throttle);
  ASSERT_TRUE(handler.NeedToReceive());
  EXPECT_EQ(Fetch(handler), "");
  std::vector<test_relay::RecordedRequest> const requests = relay.Downloads().Requests(path);
  ASSERT_EQ(requests.size(), 1u);
  std::vector<std::pair<std::string, std::string>> sent;
  for (auto const& header : requests[0].headers) {
    if (header.first.rfind("x-zln-", 0) == 0) sent.push_back(header);
  }
  EXPECT_EQ(sent, GetParam().headers);
}

struct LengthLogCase {
  char const* name;
  std::uint32_t ordinal;
  std::vector<std::uint64_t> lengths;
  std::string expected;  // the log after the writes, over a log that held 12 bytes of 0xee
};

void PrintTo(LengthLogCase const& c, std::ostream* out) { *out << c.name; }

class ContentLengthLog : public RestartableTransfer, public ::testing::WithParamInterface<LengthLogCase> {};

INSTANTIATE_TEST_SUITE_P(
    Cases, ContentLengthLog,
    ::testing::Values(
        LengthLogCase{"ordinal_3", 3, {1234}, std::string(8, '\xee') + std::string("\xd2\x04\0\0", 4)},
        LengthLogCase{"ordinal_1", 1, {0x01020304}, std::string("\x04\x03\x02\x01", 4) + std::string(8, '\xee')},
        LengthLogCase{"past_32_bits", 2, {5000000000ull}, std::string(4, '\xee') + std::string(4, '\xff') + std::string(4, '\xee')},
        LengthLogCase{"exactly_the_largest", 2, {4294967295ull}, std::string(4, '\xee') + std::string(4, '\xff') + std::string(4, '\xee')},
        LengthLogCase{"beyond_the_end", 5, {7}, std::string(12, '\xee') + std::string(4, '\0') + std::string("\x07\0\0\0", 4)},
        LengthLogCase{"ordinal_0", 0, {1234}, std::string(12, '\xee')},
        LengthLogCase{"second_length", 1, {10, 20}, std::string("\x0a\0\0\0", 4) + std::string(8, '\xee')}),
    [](auto const& info) { return std::string(info.param.name); });

TEST_P(ContentLengthLog, HoldsOneSlotPerOrdinal) {
  folder.Write("5/pending", std::string(12, '\xee'));
  DownloadFileInfo const entry = Entry("");
  HttpRestartableHandler handler;
  Prepare(handler, entry, relay.HttpBase() + "/mirror/7/1", GetParam().ordinal);
  handler.SetContentLengthLogLoc(FileLocation(UTF8Ref(JobPath("pending"))));
  for (std::uint64_t const length : GetParam().lengths) handler.SetContentLengthLog(length);
  EXPECT_EQ(folder.Read("5/pending"), GetParam().expected);
}

TEST_F(RestartableTransfer, AMissingLengthLogIsCreatedWithZeroSlots) {
  DownloadFileInfo const entry = Entry("");
  HttpRestartableHandler handler;
  Prepare(handler, entry, relay.HttpBase() + "/mirror/7/1", 2);
  handler.SetContentLengthLogLoc(FileLocation(UTF8Ref(JobPath("pending"))));
  handler.SetContentLengthLog(9);
  EXPECT_EQ(folder.Read("5/pending"), std::string("\0\0\0\0\x09\0\0\0", 8));
}

TEST_F(RestartableTransfer, TheLengthOfTheAnswerIsLogged) {
  std::string const source = SourceBytes(100000, 8);
  std::string const path = relay.Downloads().AddActionFile(7, "1", source);
  WriteCutState(folder, source);
  DownloadFileInfo const entry = Entry("");
  HttpRestartableHandler handler;
  Prepare(handler, entry, relay.HttpBase() + path, 1);
  handler.SetContentLengthLogLoc(FileLocation(UTF8Ref(JobPath("pending"))));
  ASSERT_TRUE(handler.NeedToReceive());
  EXPECT_EQ(Fetch(handler), "");
  // The range's total, not the 70,000 bytes of the answer.
  EXPECT_EQ(folder.Read("5/pending"), std::string("\xa0\x86\x01\0", 4));
}

// Drives the handler as the transport does, with chunks of the sizes given.
std::string Drive(HttpRestartableHandler& handler, std::vector<std::size_t> const& chunks) {
  try {
    handler.ReceiveStart();
    std::string const bytes = SourceBytes(1 << 16, 9);
    for (std::size_t const size : chunks) handler.Receive(ConstData(std::string_view(bytes).substr(0, size)));
  } catch (DebuggableException const& error) {
    return error.what();
  }
  return "";
}

TEST_F(RestartableTransfer, AChunkEndingOnABlockBoundaryWritesTheRecordAtOnce) {
  DownloadFileInfo const entry = Entry("");
  HttpRestartableHandler handler;
  Prepare(handler, entry, "http://127.0.0.1:9/");
  ASSERT_TRUE(handler.NeedToReceive());
  ASSERT_EQ(Drive(handler, {4000, 6000}), "");
  std::string const bytes = SourceBytes(1 << 16, 9);
  EXPECT_EQ(folder.Read("5/1_hash"), HashFile({Sha256Hex(bytes.substr(0, 4000) + bytes.substr(0, 6000))}));
  // Resumed at 10,000: a chunk that completes one block and fills the next ends on a boundary too.
  ASSERT_EQ(Drive(handler, {3000, 17000}), "");
  std::string const second = bytes.substr(0, 3000) + bytes.substr(0, 7000);
  EXPECT_EQ(folder.Read("5/1_hash"), HashFile({Sha256Hex(bytes.substr(0, 4000) + bytes.substr(0, 6000)),
                                               Sha256Hex(second), Sha256Hex(bytes.substr(7000, 10000))}));
  EXPECT_EQ(handler.BytesReceived(), 30000u);
}

TEST_F(RestartableTransfer, ADiskAllowanceOfZeroFailsTheFirstChunk) {
  DownloadFileInfo const entry = Entry("");
  HttpRestartableHandler handler;
  Prepare(handler, entry, "http://127.0.0.1:9/", 1, {}, {true, 0, 0});
  ASSERT_TRUE(handler.NeedToReceive());
  EXPECT_EQ(Drive(handler, {0}), "");
  EXPECT_EQ(Drive(handler, {1}), "HttpRestartableDiskLimitExceeded");
  EXPECT_EQ(SizeOf(JobPath("1_tmp")), 0u);
}

TEST_F(RestartableTransfer, TooLittleFreeSpaceFailsTheChunk) {
  DownloadFileInfo const entry = Entry("");
  HttpRestartableHandler handler;
  handler.SetFreeSpaceFunction([](FileLocation const&) { return std::uint64_t(5000); });
  Prepare(handler, entry, "http://127.0.0.1:9/", 1, {}, {true, 1 << 20, 1000});
  ASSERT_TRUE(handler.NeedToReceive());
  EXPECT_EQ(Drive(handler, {4000}), "");
  EXPECT_EQ(Drive(handler, {4001}), "HttpRestartableDiskFreeExceeded");
  EXPECT_EQ(Drive(handler, {6000}), "HttpRestartableDiskFreeExceeded");
}

TEST_F(RestartableTransfer, PrecachedFilesMakeRoomInListOrder) {
  folder.Write("7/named/a", std::string(300, 'a'));
  folder.Write("7/b", std::string(300, 'b'));
  folder.Write("7/removed", "old\n");
  folder.Write("8/named/c", std::string(300, 'c'));
  folder.Write("outside", std::string(5000, 'o'));
  std::filesystem::create_symlink(folder.PathOf("outside"), folder.PathOf("7/named/link"));
  std::filesystem::create_directories(folder.PathOf("9"));
  DownloadFileInfo const entry = Entry("");
  HttpRestartableHandler handler({kJobAction, 9, 7, 8, 10});
  Prepare(handler, entry, "http://127.0.0.1:9/", 1, {}, {true, 100, 0});
  ASSERT_TRUE(handler.NeedToReceive());
  // 500 bytes past the allowance: the two files of "7/named" and the link are not enough, "b"
  // of "7" makes up the rest, and "8" is left alone.
  EXPECT_EQ(Drive(handler, {600}), "");
  EXPECT_FALSE(PathExists(folder.PathOf("7/named/a")));
  EXPECT_FALSE(PathExists(folder.PathOf("7/named/link")));
  EXPECT_FALSE(PathExists(folder.PathOf("7/b")));
  EXPECT_EQ(folder.Read("outside"), std::string(5000, 'o'));
  EXPECT_TRUE(PathExists(folder.PathOf("8/named/c")));
  EXPECT_FALSE(PathExists(folder.PathOf("8/removed")));
  EXPECT_FALSE(PathExists(folder.PathOf("9/removed")));
  std::string const removed = folder.Read("7/removed");
  ASSERT_EQ(removed.rfind("old\n", 0), 0u);
  std::string const names = removed.substr(4);
  EXPECT_TRUE(names == "a\nlink\nb\n" || names == "link\na\nb\n") << names;
  std::uint64_t const link = SizeOf(folder.PathOf("outside")) == 5000 ? folder.PathOf("outside").size() : 0;
  EXPECT_EQ(handler.BytesFreed(), 600u + link);
  EXPECT_EQ(handler.DiskAllowance(), 700u + link);
  EXPECT_EQ(handler.BytesReceived(), 600u);
}

TEST_F(RestartableTransfer, RemovingPrecachedFilesAnswersWhatIsStillNeeded) {
  folder.Write("7/named/a", std::string(300, 'a'));
  DownloadFileInfo const entry = Entry("");
  HttpRestartableHandler none;
  Prepare(none, entry, "http://127.0.0.1:9/");
  EXPECT_EQ(none.RemovePrecachedFiles(1000), 1000u);
  HttpRestartableHandler handler({7});
  Prepare(handler, entry, "http://127.0.0.1:9/");
  EXPECT_EQ(handler.RemovePrecachedFiles(0), 0u);
  EXPECT_TRUE(PathExists(folder.PathOf("7/named/a")));
  EXPECT_EQ(handler.RemovePrecachedFiles(1000), 700u);
  EXPECT_FALSE(PathExists(folder.PathOf("7/named/a")));
  EXPECT_EQ(folder.Read("7/removed"), "a\n");
}

std::string Stop(HttpRestartableHandler& handler) {
  try {
    handler.GetStop();
  } catch (DebuggableException const& stop) {
    return stop.what();
  }
  return "";
}

TEST(RestartableStops, APauseStopsOnceACancelForGood) {
  HttpRestartableHandler handler;
  EXPECT_EQ(Stop(handler), "");
  handler.Pause();
  EXPECT_EQ(Stop(handler), "HttpHandlerPAUSE");
  EXPECT_EQ(Stop(handler), "");
  handler.Cancel();
  handler.Pause();
  EXPECT_EQ(Stop(handler), "HttpHandlerCANCEL");
  EXPECT_EQ(Stop(handler), "HttpHandlerCANCEL");
}

TEST(RestartableStops, TheAgentsStopEndsTheTransfer) {
  HttpRestartableHandler handler;
  ThreadKiller::m_kill = true;
  std::string const stopped = Stop(handler);
  ThreadKiller::m_kill = false;
  EXPECT_EQ(stopped, "HttpHandlerKilled");
}

TEST_F(RestartableTransfer, ACancelFromAnotherThreadEndsARunningTransfer) {
  std::string const path = relay.Downloads().AddActionFile(7, "1", SourceBytes(400000, 10));
  test_relay::DownloadFault slow;
  slow.bytesPerSecond = 40000;
  relay.Downloads().SetFault(path, slow);
  DownloadFileInfo const entry = Entry("");
  HttpRestartableHandler handler;
  Prepare(handler, entry, relay.HttpBase() + path);
  ASSERT_TRUE(handler.NeedToReceive());
  std::thread canceller([&handler] {
    auto const until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (handler.BytesReceived() < 10000 && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    handler.Cancel();
  });
  std::string const result = Fetch(handler);
  canceller.join();
  EXPECT_EQ(result, "HttpHandlerCANCEL");
  handler.Reset();
  EXPECT_GE(SizeOf(JobPath("1_tmp")), 10000u);
  EXPECT_LT(SizeOf(JobPath("1_tmp")), 400000u);
}

TEST_F(RestartableTransfer, AWorkNameThatLeavesTheFolderIsRefused) {
  DownloadFileInfo const entry = Entry("");
  HttpRestartableHandler handler;
  for (char const* name : {"", ".", "..", "../x", "a/b"}) {
    EXPECT_THROW(handler.Set(entry, "http://127.0.0.1:9/", Job(), name, 1, {}, {}), UnsafeDownloadName) << name;
  }
}

TEST_F(RestartableTransfer, DataWithoutAStartedTransferIsBadContent) {
  DownloadFileInfo const entry = Entry("");
  HttpRestartableHandler handler;
  Prepare(handler, entry, "http://127.0.0.1:9/");
  ASSERT_TRUE(handler.NeedToReceive());
  EXPECT_THROW(handler.ReceiveEnd(), HttpRestartableBadContent);
  EXPECT_TRUE(handler.EndReceived());
}

TEST_F(RestartableTransfer, AFinishedFileOfTheWrongSizeStaysPartial) {
  DownloadFileInfo const entry = Entry("20000");
  HttpRestartableHandler handler;
  Prepare(handler, entry, "http://127.0.0.1:9/");
  ASSERT_TRUE(handler.NeedToReceive());
  ASSERT_EQ(Drive(handler, {15000}), "");
  EXPECT_THROW(handler.ReceiveEnd(), HttpRestartableSizeMismatch);
  EXPECT_FALSE(PathExists(JobPath("1")));
  EXPECT_EQ(SizeOf(JobPath("1_tmp")), 15000u);
}

// A server that sends more than the file may hold: an endless body, one whose honest-looking
// range hides a longer body, the same behind a redirect, and a body without a declared size past
// the unsized limit. Each fails the transfer at the bound and leaves nothing of the file.
struct LongBodyCase {
  char const* name;
  char const* sizeText;
  bool endless;
  char const* contentRange;
  bool redirected;
  std::uint64_t unsizedLimit;
};
void PrintTo(LongBodyCase const& c, std::ostream* out) { *out << c.name; }

class LongBodies : public RestartableTransfer, public ::testing::WithParamInterface<LongBodyCase> {};

INSTANTIATE_TEST_SUITE_P(
    RestartableTransfer, LongBodies,
    ::testing::Values(LongBodyCase{"Endless", "30000", true, nullptr, false, kDefaultUnsizedDownloadLimit},
                      LongBodyCase{"LongerThanItsRange", "30000", true, "bytes 0-29999/30000", false,
                                   kDefaultUnsizedDownloadLimit},
                      LongBodyCase{"RedirectedToEndless", "30000", true, nullptr, true, kDefaultUnsizedDownloadLimit},
                      LongBodyCase{"UnsizedPastTheLimit", "", true, nullptr, false, 100000},
                      LongBodyCase{"UnsizedAnnouncedPastTheLimit", "", false, nullptr, false, 100000}),
    [](::testing::TestParamInfo<LongBodyCase> const& info) { return std::string(info.param.name); });

TEST_P(LongBodies, StopAtTheFilesBoundAndLeaveNothing) {
  LongBodyCase const& c = GetParam();
  std::string const source = SourceBytes(c.endless ? 7000 : 200000, 9);
  std::string const path = relay.Downloads().AddActionFile(7, "1", source);
  test_relay::DownloadFault fault;
  fault.endless = c.endless;
  fault.endlessBytes = std::uint64_t(64) << 20;
  if (c.contentRange != nullptr) fault.contentRange = c.contentRange;
  std::string url = relay.HttpBase() + path;
  if (c.redirected) {
    std::string const moved = relay.Downloads().AddActionFile(7, "moved", "unused");
    test_relay::DownloadFault redirect;
    redirect.redirectTo = path;
    relay.Downloads().SetFault(moved, redirect);
    url = relay.HttpBase() + moved;
  }
  // An endless body without a range: the fault answers 200 without Content-Range.
  relay.Downloads().SetFault(path, fault);
  DownloadFileInfo const entry = Entry(c.sizeText);
  HttpRestartableHandler handler;
  Prepare(handler, entry, url, 1, {}, DownloadDiskLimits{false, 0, 0, c.unsizedLimit});
  ASSERT_TRUE(handler.NeedToReceive());
  EXPECT_EQ(Fetch(handler), "HttpRestartableSizeMismatch");
  handler.Reset();
  // A body refused by its announced length leaves the empty partial file the start made.
  EXPECT_FALSE(PathExists(JobPath("1")));
  EXPECT_EQ(SizeOf(JobPath("1_tmp")), 0u);
  EXPECT_FALSE(PathExists(JobPath("1_hash")));
  EXPECT_EQ(handler.BytesReceived(), 0u);
  EXPECT_EQ(relay.Downloads().Requests(path).size(), 1u);
}

// An announced length or range total past the bound is refused with the header, before a byte
// is written: the empty partial file of the start stays, and no hash file is begun.
TEST_F(RestartableTransfer, ALengthPastTheBoundIsRefusedBeforeAByteIsWritten) {
  for (bool const ranged : {true, false}) {
    std::string const source = SourceBytes(200000, 11);
    std::string const path = relay.Downloads().AddActionFile(7, ranged ? "r" : "w", source);
    if (!ranged) relay.Downloads().SetFault(path, transfer_support::IgnoredRange());
    DownloadFileInfo const entry = Entry("");
    HttpRestartableHandler handler;
    Prepare(handler, entry, relay.HttpBase() + path, 1, {}, DownloadDiskLimits{false, 0, 0, 100000});
    ASSERT_TRUE(handler.NeedToReceive());
    EXPECT_EQ(Fetch(handler), "HttpRestartableSizeMismatch") << ranged;
    handler.Reset();
    EXPECT_TRUE(PathExists(JobPath("1_tmp"))) << ranged;
    EXPECT_EQ(SizeOf(JobPath("1_tmp")), 0u) << ranged;
    EXPECT_FALSE(PathExists(JobPath("1_hash"))) << ranged;
  }
}

TEST_F(RestartableTransfer, AnUnsizedFileWithinTheLimitIsTakenWhole) {
  std::string const source = SourceBytes(50000, 10);
  std::string const path = relay.Downloads().AddActionFile(7, "1", source);
  DownloadFileInfo const entry = Entry("");
  HttpRestartableHandler handler;
  Prepare(handler, entry, relay.HttpBase() + path, 1, {}, DownloadDiskLimits{false, 0, 0, 50000});
  ASSERT_TRUE(handler.NeedToReceive());
  EXPECT_EQ(Fetch(handler), "");
  EXPECT_EQ(Sha256Hex(folder.Read("5/1")), Sha256Hex(source));
}

}  // namespace

}  // namespace restartable_handler_test
