// The writing connection pool: byte ranges over a real file, the throttle shares and groups,
// the download limit, idleness and keep-alive, each pumped the way a host pumps.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "Core/Ascii/AsciiNumerals.h"
#include "Files/FileLocation.h"
#include "Network/URL/URLPath.h"
#include "Strings/IANANamedTextEncoding.h"
#include "Universe/HTTP/Legacy/WritingHTTPConnectionPool.h"
#include "tests/Shared/Portable/Universe/HTTP/Legacy/LegacyTestSupport.h"

namespace connection_pool_test {

using legacy_test::Pair;
using Fields = std::vector<std::pair<std::string, std::string>>;

// The files of this program's tests, removed when it ends.
std::string Folder() {
  // Made at the first call and kept until the program ends. The tests share it, so two that use
  // the same file name write over each other's file.
  static legacy_test::TemporaryFolder const folder;
  return folder.Path();
}

// A file of the size whose byte i is 'a' + i % 26.
FileLocation File(std::string const& name, std::size_t size) {
  std::string text;
  // The pattern makes a wrong offset visible in the body, unless it is off by a multiple of 26.
  for (std::size_t i = 0; i < size; ++i) text.push_back(static_cast<char>('a' + i % 26));
  std::string const path = Folder() + "/" + name;
  std::ofstream(path, std::ios::binary) << text;
  return FileLocation(UTF8Ref(path));
}

std::string BodyOf(std::string const& response) { return legacy_test::BodyOf(response); }

// What File writes from byte first onwards: Content(10, 3) is "klm". The two must keep the same
// formula, as bodies are compared with this text.
std::string Content(std::size_t first, std::size_t count) {
  std::string text;
  for (std::size_t i = first; i < first + count; ++i) text.push_back(static_cast<char>('a' + i % 26));
  return text;
}

// Pumps until the pool holds no connection or the bound passes.
void PumpUntilEmpty(WritingHTTPConnectionPool& pool, std::chrono::milliseconds bound = std::chrono::milliseconds(5000)) {
  // When the bound passes this returns without a word, so a test that depends on an empty pool has
  // to check ConnectionCount itself.
  auto const end = std::chrono::steady_clock::now() + bound;
  while (pool.ConnectionCount() != 0 && std::chrono::steady_clock::now() < end) {
    // A new set for every round: the sockets to wait for, and what to wait for on them, change as
    // responses progress. AddSocketsForSelect also works out the throttle limits, so it cannot be
    // left out of a round.
    SocketSet set;
    pool.AddSocketsForSelect(set);
    set.Select(TimeInterval(10'000));
    pool.PumpSockets(set, TimeMark::Now());
  }
}

// Pumps the pool empty while the peer end is read on a thread of its own, so that a response
// larger than the socket's buffer can leave; what the peer read.
std::string PumpAndRead(WritingHTTPConnectionPool& pool, int peer) {
  std::string response;
  std::thread reader([&] { response = legacy_test::ReadAvailable(peer, std::chrono::milliseconds(500)); });
  PumpUntilEmpty(pool);
  // The reader writes response on its own thread; the join makes it complete before it is
  // returned.
  reader.join();
  return response;
}

// With keep-alive off, a finished connection is closed instead of kept for another request, so the
// pool's work ends with an end of stream at the peer.
zn::HTTPServerConfiguration Closing() {
  zn::HTTPServerConfiguration configuration;
  configuration.UseKeepAlive = false;
  return configuration;
}

// What is asked and what must come back. The fields first and count describe the expected body
// even where the answer is a plain 200 with the whole file.
struct RangeCase {
  char const* name;
  std::size_t fileSize;
  char const* range;  // null: no field
  int status;
  std::size_t first;
  std::size_t count;
  char const* contentRange;  // null: none
};

// GoogleTest finds this by its name and argument type and prints the case's name when a test
// fails, instead of the bytes of the struct.
void PrintTo(RangeCase const& c, std::ostream* out) { *out << c.name; }

class PoolRange : public ::testing::TestWithParam<RangeCase> {};

TEST_P(PoolRange, SendsTheRangeTheFieldNames) {
  RangeCase const& c = GetParam();
  zn::HTTPServerConfiguration const configuration = Closing();
  WritingHTTPConnectionPool pool(configuration);
  FileLocation const file = File(std::string(c.name) + ".bin", c.fileSize);
  Pair pair;
  Fields fields;
  if (c.range != nullptr) fields.emplace_back("Range", c.range);
  auto request = legacy_test::Request(pair, configuration, HTTPMethod::GET, fields);
  pool.SendFile(request, file, false, false, false);
  // SendFile queues the response and leaves the connection in the pool; the writing happens in the
  // pump.
  ASSERT_EQ(pool.ConnectionCount(), 1u);
  // With the test's share gone, the record no longer outlives the pool's use of it, so the peer
  // sees the connection end and the reader can stop.
  request.reset();
  std::string const response = PumpAndRead(pool, pair.peer);
  EXPECT_EQ(legacy_test::StatusOf(response), c.status) << response.substr(0, 200);
  EXPECT_TRUE(legacy_test::HasField(response, "Content-Length: " + std::to_string(c.count))) << response.substr(0, 300);
  EXPECT_EQ(legacy_test::BodyOf(response), Content(c.first, c.count));
  if (c.contentRange != nullptr) {
    EXPECT_TRUE(legacy_test::HasField(response, std::string("Content-Range: ") + c.contentRange)) << response.substr(0, 300);
  } else {
    EXPECT_EQ(response.find("Content-Range"), std::string::npos);
  }
  EXPECT_TRUE(legacy_test::HasField(response, "Connection: close"));
  EXPECT_TRUE(legacy_test::HasField(response, "Strict-Transport-Security: max-age=31536000; includeSubDomains"));
  EXPECT_NE(response.find("\r\nLast-Modified: "), std::string::npos);
  EXPECT_NE(response.find("\r\nDate: "), std::string::npos);
}

// The edges: "bytes=0-" covers the whole file and is a 200 without Content-Range. A start beyond
// the end is pulled back to the last byte, 999 of 1,000, and a last byte beyond the end is cut, so
// 990-5000 sends ten bytes. A unit other than bytes is ignored. The names also become file names
// and must stay unique.
INSTANTIATE_TEST_SUITE_P(
    Ranges, PoolRange,
    ::testing::Values(RangeCase{"whole_from_zero", 1000, "bytes=0-", 200, 0, 1000, nullptr},
                      RangeCase{"from_ten", 1000, "bytes=10-", 206, 10, 990, "bytes 10-999/1000"},
                      RangeCase{"first_byte", 1000, "bytes=0-0", 206, 0, 1, "bytes 0-0/1000"},
                      RangeCase{"blanks_trimmed", 1000, "bytes= 100 - 199 ", 206, 100, 100, "bytes 100-199/1000"},
                      RangeCase{"beyond_the_end", 1000, "bytes=5000-", 206, 999, 1, "bytes 999-999/1000"},
                      RangeCase{"last_cut_to_the_end", 1000, "bytes=990-5000", 206, 990, 10, "bytes 990-999/1000"},
                      RangeCase{"no_range", 1000, nullptr, 200, 0, 1000, nullptr},
                      RangeCase{"other_unit", 1000, "items=0-5", 200, 0, 1000, nullptr},
                      RangeCase{"empty_file", 0, nullptr, 200, 0, 0, nullptr},
                      RangeCase{"larger_than_a_burst", 300000, "bytes=1-", 206, 1, 299999, "bytes 1-299999/300000"}));

TEST(WritingHTTPConnectionPool, ARangeEndingBeforeItsStartIsRaisedAndNothingIsQueued) {
  zn::HTTPServerConfiguration const configuration = Closing();
  WritingHTTPConnectionPool pool(configuration);
  FileLocation const file = File("invalid.bin", 1000);
  struct Case {
    char const* range;
    int answered;
  };
  // "5-4" can be read but ends before it starts, hence 416. The others cannot be read as a range:
  // a letter, a missing start, and a number too large for 64 bits; they are a 400.
  for (Case const c : {Case{"bytes=5-4", 416}, Case{"bytes=x-4", 400}, Case{"bytes=-5", 400}, Case{"bytes=1-99999999999999999999", 400}}) {
    Pair pair;
    auto request = legacy_test::Request(pair, configuration, HTTPMethod::GET, {{"Range", c.range}});
    if (c.answered == 416) {
      EXPECT_THROW(pool.SendFile(request, file, false, false, false), InvalidRange);
    } else {
      EXPECT_ANY_THROW(pool.SendFile(request, file, false, false, false)) << c.range;
    }
    // The exception must come before the connection is handed over: the same record is given to
    // SendFileAnsweringRangeErrors next, which still needs its connection.
    EXPECT_EQ(pool.ConnectionCount(), 0u) << c.range;
    // The older entry answers the request instead.
    SendFileAnsweringRangeErrors(pool, request, file, false, false, false);
    ASSERT_EQ(pool.ConnectionCount(), 1u);
    request.reset();
    PumpUntilEmpty(pool);
    EXPECT_EQ(legacy_test::StatusOf(legacy_test::ReadAvailable(pair.peer)), c.answered) << c.range;
  }
}

TEST(WritingHTTPConnectionPool, FilesThatCannotBeSentAreAnsweredWithTheirStatus) {
  zn::HTTPServerConfiguration configuration = Closing();
  configuration.RootPath = Folder() + "/root";
  ::mkdir(configuration.RootPath.c_str(), 0755);
  std::ofstream(configuration.RootPath + "/page.html") << "<p>page</p>";
  ::mkdir((configuration.RootPath + "/sub").c_str(), 0755);
  // The name is stored as the UTF-8 bytes C3 A9, whichever encoding the request's path uses.
  std::ofstream(configuration.RootPath + "/sub/caf\xc3\xa9.txt") << "utf8";
  std::ofstream(configuration.RootPath + "/secret.txt") << "secret";
  ::chmod((configuration.RootPath + "/secret.txt").c_str(), 0);
  ::symlink("/etc/hostname", (configuration.RootPath + "/link").c_str());
  WritingHTTPConnectionPool pool(configuration);

  struct Case {
    char const* path;
    int status;
    char const* body;  // null: not checked
  };
  bool const root = ::geteuid() == 0;
  // With windows-1252, both C3 A9 and the single byte E9 must find the file; with UTF-8 a lone E9
  // is malformed and a 400. A folder and a symbolic link are answered like an absent file. Escaped
  // dots, slashes and backslashes are refused as a 400, since decoding them would change the
  // path's structure.
  Case const cases[] = {{"/page.html", 200, "<p>page</p>"},
                        {"/sub/caf%C3%A9.txt", 200, "utf8"},
                        {"/sub/caf%E9.txt", 200, "utf8"},
                        {"/utf8/sub/caf%C3%A9.txt", 200, "utf8"},
                        {"/utf8/sub/caf%E9.txt", 400, nullptr},
                        {"/absent", 404, nullptr},
                        {"/sub", 404, nullptr},
                        {"/link", 404, nullptr},
                        {"/%2e%2e/x", 400, nullptr},
                        {"/sub%2fcaf%C3%A9.txt", 400, nullptr},
                        {"/a%5cb", 400, nullptr},
                        {"/secret.txt", root ? 200 : 403, nullptr}};
  for (Case const& c : cases) {
    Pair pair;
    auto request = legacy_test::Request(pair, configuration, HTTPMethod::GET, {});
    // "/utf8/": the same path with UTF-8 as the request's encoding.
    std::string_view path(c.path);
    bool const utf8 = path.rfind("/utf8/", 0) == 0;
    // Removes five characters and not six, so the slash stays: "/utf8/sub/x" becomes "/sub/x".
    if (utf8) path.remove_prefix(5);
    pool.SendFile(request, URLPath(ConstData(path)), IANANamedTextEncoding(std::string_view(utf8 ? "utf-8" : "windows-1252")),
                  false, false);
    request.reset();
    std::string const response = PumpAndRead(pool, pair.peer);
    EXPECT_EQ(legacy_test::StatusOf(response), c.status) << c.path;
    if (c.body != nullptr) {
      EXPECT_EQ(legacy_test::BodyOf(response), c.body) << c.path;
    }
    // The last flag passed to SendFile was false, so the secure fields seen here come from the
    // error answer itself.
    if (c.status != 200) {
      EXPECT_TRUE(legacy_test::HasField(response, "X-Frame-Options: SAMEORIGIN")) << "errors force the secure set";
    }
  }
}

// What the peer end holds once the pool closed its side: everything up to the end, within a bound.
std::string ReadToEnd(int peer) {
  // Unlike ReadAvailable, a quiet spell does not end the reading: a poll without data goes round
  // again, and the loop stops at the end of the stream, at an error or after five seconds. A slow
  // response is therefore not mistaken for a short one.
  std::string text;
  auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  char buffer[4096];
  while (std::chrono::steady_clock::now() < end) {
    pollfd entry{peer, POLLIN, 0};
    if (::poll(&entry, 1, 100) <= 0) continue;
    ssize_t const got = ::read(peer, buffer, sizeof buffer);
    if (got <= 0) break;
    text.append(buffer, std::size_t(got));
  }
  return text;
}

// The file's kind is looked at before it is opened, and the opening follows no link either: a
// link swapped in between the two (here over and over, while requests come) never gives a byte
// of what it points at. Without the refusal at the opening the swap leaks the file it names.
TEST(WritingHTTPConnectionPool, AFileSwappedForALinkAfterItsCheckIsNeverFollowed) {
  zn::HTTPServerConfiguration const configuration = Closing();
  std::string const folder = Folder() + "/swapped";
  ::mkdir(folder.c_str(), 0755);
  std::ofstream(folder + "/public") << "public";
  std::ofstream(Folder() + "/secret-of-the-swap") << "secret";
  std::string const served = folder + "/f";
  // Starts as a second hard link to the public file, so a regular file is there before the first
  // request.
  ASSERT_EQ(::link((folder + "/public").c_str(), served.c_str()), 0);
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    std::string const regular = folder + "/r.tmp";
    std::string const linked = folder + "/l.tmp";
    // Each new entry is made under a temporary name and renamed over the served one. A rename
    // replaces its target in one step, so the name never goes missing and a request meets either
    // the regular file or the link.
    while (!stop.load()) {
      if (::symlink((Folder() + "/secret-of-the-swap").c_str(), linked.c_str()) == 0) ::rename(linked.c_str(), served.c_str());
      if (::link((folder + "/public").c_str(), regular.c_str()) == 0) ::rename(regular.c_str(), served.c_str());
    }
  });
  WritingHTTPConnectionPool pool(configuration);
  int leaked = 0;
  // The window between check and opening is narrow, so many requests are needed to hit it. One
  // leak settles the matter and ends the loop.
  for (int i = 0; i < 3000 && leaked == 0; ++i) {
    Pair pair;
    auto request = legacy_test::Request(pair, configuration, HTTPMethod::GET, {});
    pool.SendFile(request, FileLocation(UTF8Ref(served)), false, false, false);
    request.reset();
    PumpUntilEmpty(pool);
    std::string const response = ReadToEnd(pair.peer);
    // Other answers are not judged: a request that meets the link may be refused, and one that
    // meets the file gets "public".
    if (legacy_test::BodyOf(response) == "secret") ++leaked;
  }
  // The swapper loops until told to stop, so the flag has to be set before the join or the test
  // would hang.
  stop.store(true);
  swapper.join();
  EXPECT_EQ(leaked, 0);
}

TEST(WritingHTTPConnectionPool, SecurityAndTypeFieldsFollowTheConfigurationAndTheFlags) {
  zn::HTTPServerConfiguration configuration = Closing();
  configuration.CrossOriginHeaders = true;
  WritingHTTPConnectionPool pool(configuration);
  FileLocation const file = File("typed.html", 10);
  struct Case {
    bool attachment;
    bool force;
    bool secure;
    char const* type;  // null: no Content-Type
  };
  // Without flags no type is sent. Forcing the secure set adds nosniff, and with it the type taken
  // from the .html name. An attachment gets the general binary type whatever its name says.
  for (Case const c : {Case{false, false, false, nullptr}, Case{false, true, true, "text/html"},
                       Case{true, false, false, "application/octet-stream"}}) {
    Pair pair;
    auto request = legacy_test::Request(pair, configuration, HTTPMethod::GET, {});
    pool.SendFile(request, file, c.attachment, false, c.force);
    request.reset();
    std::string const response = PumpAndRead(pool, pair.peer);
    EXPECT_EQ(legacy_test::HasField(response, "X-Content-Type-Options: nosniff"), c.secure);
    // Expected in all three cases, so it does not depend on the flags, unlike nosniff above.
    EXPECT_TRUE(legacy_test::HasField(response, "Content-Security-Policy: default-src 'self'; script-src 'self' "
                                                "'unsafe-inline'; style-src 'self' 'unsafe-inline'; frame-ancestors 'self'"));
    if (c.type != nullptr) {
      EXPECT_TRUE(legacy_test::HasField(response, std::string("Content-Type: ") + c.type)) << response.substr(0, 400);
    } else {
      EXPECT_EQ(response.find("Content-Type"), std::string::npos);
    }
    EXPECT_EQ(legacy_test::HasField(response, "Content-Disposition: attachment"), c.attachment);
  }
}

TEST(WritingHTTPConnectionPool, AResponseGetsItsLengthAndTheBackChannelLineWhenAskedFor) {
  zn::HTTPServerConfiguration configuration = Closing();
  configuration.SendBackChannel = true;
  WritingHTTPConnectionPool pool(configuration);
  Pair pair;
  // The line needs both sides: SendBackChannel in the configuration and this field from the
  // client.
  auto request = legacy_test::Request(pair, configuration, HTTPMethod::GET, {{"x-zln-dynamic-enabled", "1"}});
  pool.SendResponse(request, PlainTextHTTPResponse(UTF8Ref("hello")), false);
  SocketSet set;
  pool.AddSocketsForSelect(set);
  // Looked at before anything is sent. Reading has to be asked for already, as the client may
  // report while the response is still on its way.
  EXPECT_EQ(set.RequestedEvents(pool.Connections().front()->Descriptor()), POLLIN | POLLOUT)
      << "the back channel is read while the response goes out";
  set.Select(TimeInterval(10'000));
  pool.PumpSockets(set, TimeMark::Now());
  std::string const response = legacy_test::ReadAvailable(pair.peer, std::chrono::milliseconds(200));
  EXPECT_TRUE(legacy_test::HasField(response, "x-zln-sendbackchannel: 1"));
  EXPECT_TRUE(legacy_test::HasField(response, "Content-Length: 5"));
  EXPECT_EQ(legacy_test::BodyOf(response), "hello");
  // Keep-alive is off, yet the connection stays: with a back channel the end of the response is
  // not the end of the connection.
  EXPECT_EQ(pool.ConnectionCount(), 1u) << "finished writing, waiting for the client's reports";
  ::close(pair.peer);
  // The peer's close is what the next pumps notice as the end. The cleared number keeps Pair from
  // closing it again.
  pair.peer = -1;
  PumpUntilEmpty(pool);
  EXPECT_EQ(pool.ConnectionCount(), 0u) << "the client's close ends it";
}

TEST(ThrottleHeaders, FieldsAreReadAsNumbersAndClamped) {
  HTTPHeaders fields;
  fields.Add(UTF8Ref("x-zln-download-bytespersecond"), UTF8Ref("1000"));
  // "IPAddress" is a keyword and is replaced by the client's address as text, which gives every
  // client a group of its own. Another name, such as "mirrors" below, is kept as it stands and can
  // be shared by several clients.
  fields.Add(UTF8Ref("x-zln-download-throttlegroup"), UTF8Ref("IPAddress"));
  // A number other than 0 or 1, expected to count as enabled.
  fields.Add(UTF8Ref("x-zln-dynamic-enabled"), UTF8Ref("7"));
  fields.Add(UTF8Ref("x-zln-dynamic-maxbytespersecond"), UTF8Ref("5000"));
  fields.Add(UTF8Ref("x-zln-dynamic-minbytespersecond"), UTF8Ref("lots"));
  fields.Add(UTF8Ref("x-zln-dynamic-percentage"), UTF8Ref("250"));
  HTTPThrottleSettings const settings = LoadThrottleSettings(fields, legacy_test::OutsideAddress());
  EXPECT_EQ(settings.bytesPerSecond, 1000u);
  EXPECT_EQ(settings.throttleGroup, "192.0.2.7");
  EXPECT_TRUE(settings.dynamic.enabled);
  EXPECT_EQ(settings.dynamic.maximum, 5000u);
  EXPECT_EQ(settings.dynamic.minimum, 0u) << "not a number";
  // 250 is cut to 100; the 40 below lies within the range and passes unchanged.
  EXPECT_EQ(settings.dynamic.percentage, 100u);

  HTTPHeaders other;
  other.Add(UTF8Ref("x-zln-download-throttlegroup"), UTF8Ref("mirrors"));
  other.Add(UTF8Ref("x-zln-dynamic-percentage"), UTF8Ref("40"));
  HTTPThrottleSettings const plain = LoadThrottleSettings(other, legacy_test::OutsideAddress());
  EXPECT_EQ(plain.throttleGroup, "mirrors");
  EXPECT_EQ(plain.dynamic.percentage, 40u);
  EXPECT_FALSE(plain.dynamic.enabled);
  // A field that is absent reads as 0, just like one that is not a number, so callers cannot tell
  // the two apart.
  EXPECT_EQ(IntegerThrottleHeader(other, "x-zln-download-bytespersecond"), 0u);
}

// Connections queued for one client, throttled after one AddSocketsForSelect.
struct Queued {
  // Held by pointer because a Pair closes its peer in the destructor: copies made by a growing
  // vector would close descriptors still in use. The peers stay open as long as this object lives,
  // so a test has to keep the result even if it never reads it.
  std::vector<std::unique_ptr<Pair>> pairs;
};

Queued QueueResponses(WritingHTTPConnectionPool& pool, zn::HTTPServerConfiguration const& configuration, int count,
                      Fields const& fields, IPAddressUnified const& client) {
  Queued queued;
  for (int i = 0; i < count; ++i) {
    queued.pairs.push_back(std::make_unique<Pair>());
    // The bodies are never pumped by this function, so the connections are still in the pool when
    // their limits are checked.
    pool.SendResponse(legacy_test::Request(*queued.pairs.back(), configuration, HTTPMethod::GET, fields, client),
                      PlainTextHTTPResponse(UTF8Ref(std::string(100000, 'z'))), false);
  }
  SocketSet set;
  // Called for its effect on the connections: it works out their limits from those now in the
  // pool. The set itself is thrown away.
  pool.AddSocketsForSelect(set);
  return queued;
}

TEST(WritingHTTPConnectionPool, AGroupOfOneClientSharesItsLimit) {
  struct Case {
    char const* limit;
    std::uint64_t each;
  };
  // The group's limit is divided by its three members and rounded down: 1000 / 3 is 333. For 2 the
  // division gives 0, which is raised to 1, because 0 is also what an absent field gives. A limit
  // of 0 stays 0.
  for (Case const c : {Case{"1000", 333}, Case{"2", 1}, Case{"3", 1}, Case{"0", 0}}) {
    zn::HTTPServerConfiguration const configuration = Closing();
    WritingHTTPConnectionPool pool(configuration);
    Queued const queued = QueueResponses(
        pool, configuration, 3, {{"x-zln-download-bytespersecond", c.limit}, {"x-zln-download-throttlegroup", "IPAddress"}},
        legacy_test::OutsideAddress());
    // The group is named by the client's address, and its three connections count as one group.
    ASSERT_EQ(pool.GetThrottleGroupCountMap(), (std::map<std::string, std::uint64_t>{{"192.0.2.7", 3}}));
    for (auto const& connection : pool.Connections()) EXPECT_EQ(connection->BandwidthLimit(), c.each) << c.limit;
  }
}

TEST(WritingHTTPConnectionPool, AGroupGoesWithItsLastMember) {
  zn::HTTPServerConfiguration const configuration = Closing();
  WritingHTTPConnectionPool pool(configuration);
  Pair first, second;
  Fields const fields{{"x-zln-download-bytespersecond", "100000"}, {"x-zln-download-throttlegroup", "mirrors"}};
  pool.SendResponse(legacy_test::Request(first, configuration, HTTPMethod::GET, fields), PlainTextHTTPResponse(UTF8Ref("1")), false);
  SocketSet set;
  // The member is counted in this call, so the map is checked after it and not right after
  // SendResponse.
  pool.AddSocketsForSelect(set);
  EXPECT_EQ(pool.GetThrottleGroupCountMap(), (std::map<std::string, std::uint64_t>{{"mirrors", 1}}));
  PumpUntilEmpty(pool);
  // Not a count of 0 but no entry at all; otherwise each group name a client sent would stay in
  // the map.
  EXPECT_TRUE(pool.GetThrottleGroupCountMap().empty());
  pool.SendResponse(legacy_test::Request(second, configuration, HTTPMethod::GET, fields), PlainTextHTTPResponse(UTF8Ref("2")), false);
  pool.AddSocketsForSelect(set);
  EXPECT_EQ(pool.GetThrottleGroupCountMap(), (std::map<std::string, std::uint64_t>{{"mirrors", 1}}))
      << "the next member counts alone";
  // The whole 100,000. Had the first member still been counted, this would be half, 50,000.
  EXPECT_EQ(pool.Connections().front()->BandwidthLimit(), 100000u);
}

TEST(WritingHTTPConnectionPool, TheServerShareLeavesLoopbackClientsOut) {
  zn::HTTPServerConfiguration configuration = Closing();
  configuration.ThrottleKBPS = 3;
  WritingHTTPConnectionPool pool(configuration);
  Queued const outside = QueueResponses(pool, configuration, 1, {}, legacy_test::OutsideAddress());
  // Queued second, and its AddSocketsForSelect works out the first connection's limit anew.
  Queued const loopback = QueueResponses(pool, configuration, 1, {{"x-zln-download-bytespersecond", "500"}},
                                         legacy_test::LoopbackAddress());
  auto const& connections = pool.Connections();
  ASSERT_EQ(connections.size(), 2u);
  // 3 KiB are 3,072 bytes; divided by two connections that makes 1,536. The loopback client is
  // counted in the division although the share does not bind it.
  EXPECT_EQ(pool.ThrottleBPSPerConnection(3), 1536u);
  EXPECT_EQ(connections.front()->BandwidthLimit(), 1536u) << "3 KiB/s shared by two connections";
  EXPECT_EQ(connections.back()->BandwidthLimit(), 500u) << "a loopback client keeps only its own limit";

  // A client's own limit never lifts the server's share.
  Queued const greedy = QueueResponses(pool, configuration, 1, {{"x-zln-download-bytespersecond", "999999"}},
                                       legacy_test::OutsideAddress());
  // With a third connection the share is 3,072 / 3 = 1,024, and the smaller of it and the client's
  // 999,999 holds.
  EXPECT_EQ(pool.Connections().back()->BandwidthLimit(), 1024u);
}

TEST(WritingHTTPConnectionPool, TheDynamicFiguresStayWithinTheServersLimits) {
  zn::HTTPServerConfiguration configuration = Closing();
  configuration.SendBackChannel = true;
  configuration.ThrottleKBPS = 2;
  // Half the load is the server's figure; the client asks for 250 percent, taken as all of it, so
  // the smaller 0.5 becomes the target.
  configuration.DynamicThrottlePercentage = 0.5;
  WritingHTTPConnectionPool pool(configuration);
  Queued const queued = QueueResponses(pool, configuration, 1,
                                       {{"x-zln-dynamic-enabled", "1"},
                                        {"x-zln-dynamic-maxbytespersecond", "900000"},
                                        {"x-zln-dynamic-minbytespersecond", "800000"},
                                        {"x-zln-dynamic-percentage", "250"}},
                                       legacy_test::OutsideAddress());
  WritingHTTPConnection& connection = *pool.Connections().front();
  EXPECT_EQ(connection.Percentage(), 100u) << "a percentage above 100 is taken as 100";
  // One connection has the whole 2 KiB share, 2,048 bytes a second, so the 900,000 asked for is
  // cut to it. The minimum of 800,000 is then lowered to this maximum, which keeps the range from
  // turning upside down.
  EXPECT_EQ(connection.DynamicMaximum(), 2048u) << "held to the server's share";
  EXPECT_EQ(connection.DynamicMinimum(), 2048u) << "never above the maximum";
  EXPECT_DOUBLE_EQ(connection.TargetLoad(), 0.5) << "the smaller of the client's and the server's share";
  // The throttle's own policy is checked as well, since the limits have to reach the object that
  // does the pacing.
  EXPECT_DOUBLE_EQ(connection.Throttle().Policy().MaximumBandwidth().BytesPerSecond(), 2048.0);
}

TEST(WritingHTTPConnectionPool, AThirdDownloadBeyondALimitOfTwoIsAnswered503AndTheSlotComesBack) {
  zn::HTTPServerConfiguration configuration = Closing();
  configuration.MaxActiveFileDownloads = 2;
  WritingHTTPConnectionPool pool(configuration);
  FileLocation const file = File("limited.bin", 1000);
  Pair first, second, third, fourth;
  // The fourth argument marks this download as one to be recorded in the lists of started,
  // finished and failed peer downloads; the others pass false and do not appear there.
  pool.SendFile(legacy_test::Request(first, configuration, HTTPMethod::GET, {}), file, false, true, false);
  pool.SendFile(legacy_test::Request(second, configuration, HTTPMethod::GET, {}), file, false, false, false);
  EXPECT_EQ(pool.ActiveFileDownloads(), 2u);
  pool.SendFile(legacy_test::Request(third, configuration, HTTPMethod::GET, {}), file, false, false, false);
  // The third request is answered with a queued 503, which takes no slot, so the number stays at
  // the limit.
  EXPECT_EQ(pool.ActiveFileDownloads(), 2u);
  EXPECT_EQ(pool.StartedPeerDownloads().size(), 1u);
  // The recorded hash is the file's name without its extension: "limited.bin" gives "limited".
  EXPECT_EQ(pool.StartedPeerDownloads().front().hash, "limited");

  // The first download's connection ends: its slot is free for the next.
  ::close(first.peer);
  first.peer = -1;
  PumpUntilEmpty(pool, std::chrono::milliseconds(2000));
  // Read after the pool is done with it: the short answer waits in the socket's buffer even when
  // the other end is closed.
  EXPECT_EQ(legacy_test::StatusOf(legacy_test::ReadAvailable(third.peer)), 503);
  EXPECT_EQ(legacy_test::StatusOf(legacy_test::ReadAvailable(second.peer)), 200);
  EXPECT_EQ(pool.ActiveFileDownloads(), 0u);
  // The test leaves open which of the two lists gets the download, but it must be in exactly one,
  // exactly once.
  EXPECT_EQ(pool.FinishedPeerDownloads().size() + pool.FailedPeerDownloads().size(), 1u);
  pool.SendFile(legacy_test::Request(fourth, configuration, HTTPMethod::GET, {}), file, false, false, false);
  EXPECT_EQ(pool.ActiveFileDownloads(), 1u);
  pool.CloseAll();
  // Closing must give back the slot of a download that was never pumped; otherwise aborted
  // downloads would use up the limit for good.
  EXPECT_EQ(pool.ActiveFileDownloads(), 0u);
}

TEST(WritingHTTPConnection, AConnectionHeldBackByItsThrottleIsNotIdle) {
  zn::HTTPServerConfiguration configuration = Closing();
  // Short enough for the one-second loop below to last four time-outs.
  configuration.WriteTimeOut = std::chrono::milliseconds(250);
  WritingHTTPConnectionPool pool(configuration);
  Pair pair;
  // One byte a second against 100,000 bytes: after the first burst the connection does next to
  // nothing but wait for its throttle.
  pool.SendFile(legacy_test::Request(pair, configuration, HTTPMethod::GET, {{"x-zln-download-bytespersecond", "1"}}),
                File("slow.bin", 100000), false, false, false);
  auto const end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1000);
  while (std::chrono::steady_clock::now() < end) {
    SocketSet set;
    pool.AddSocketsForSelect(set);
    set.Select(TimeInterval(10'000));
    pool.PumpSockets(set, TimeMark::Now());
  }
  ASSERT_EQ(pool.ConnectionCount(), 1u) << "waiting for its throttle four times the write time-out";
  WritingHTTPConnection& connection = *pool.Connections().front();
  // Some but not all bytes went out, which shows that the throttle held the connection back and
  // not a finished or unstarted response.
  EXPECT_GT(connection.BytesWritten(), 0u);
  EXPECT_LT(connection.BytesWritten(), 100000u);
  // The time is passed in, so the test can pretend that 400 ms went by, more than the 250 ms
  // allowed, without sleeping or pumping.
  connection.CheckIdle(TimeMark::Now() + TimeInterval(400'000));
  EXPECT_TRUE(connection.IsClosed()) << "a connection that made no progress for longer is idle";
}

TEST(WritingHTTPConnection, CloseKeepsAKeepAliveGetAndResetsEverythingElse) {
  struct Case {
    HTTPMethod method;
    char const* connection;  // null: none
    bool keepAlive;
    bool open;
  };
  // Three conditions must hold together for the connection to stay: the method is GET, the client
  // did not ask for "close" and the configuration allows keep-alive. The last three rows each
  // break one of them.
  Case const cases[] = {{HTTPMethod::GET, nullptr, true, true},
                        {HTTPMethod::GET, "keep-alive", true, true},
                        {HTTPMethod::GET, "close", true, false},
                        {HTTPMethod::GET, nullptr, false, false},
                        {HTTPMethod::POST, nullptr, true, false}};
  for (Case const& c : cases) {
    zn::HTTPServerConfiguration configuration;
    configuration.UseKeepAlive = c.keepAlive;
    Pair pair;
    Fields fields;
    if (c.connection != nullptr) fields.emplace_back("Connection", c.connection);
    // Kept by the test on purpose of the checks: the record outlives the pool's share, so its
    // connection can be looked at after the pool has let go.
    auto request = legacy_test::Request(pair, configuration, c.method, fields);
    WritingHTTPConnectionPool pool(configuration);
    pool.SendResponse(request, PlainTextHTTPResponse(UTF8Ref("ok")), false);
    PumpUntilEmpty(pool);
    EXPECT_EQ(pool.ConnectionCount(), 0u);
    EXPECT_EQ(request->connection.IsOpen(), c.open) << static_cast<int>(c.method) << " " << (c.connection ? c.connection : "-")
                                                    << " keep-alive " << c.keepAlive;
    // The answer must arrive in every row: a reset connection may not lose what was written before
    // it.
    EXPECT_EQ(legacy_test::BodyOf(legacy_test::ReadAvailable(pair.peer, std::chrono::milliseconds(100))), "ok");
  }
}

TEST(WritingHTTPConnectionPool, ThePumpDropsAConnectionWhosePeerHasGone) {
  legacy_test::LogLines log;
  zn::HTTPServerConfiguration const configuration = Closing();
  WritingHTTPConnectionPool pool(configuration);
  Pair pair;
  // The fourth argument is true so that the failure is recorded as a peer download's. At four
  // million bytes the file cannot leave in a single burst.
  pool.SendFile(legacy_test::Request(pair, configuration, HTTPMethod::GET, {}), File("gone.bin", 4000000), false, true, false);
  ::close(pair.peer);
  pair.peer = -1;
  // The peer closed before the first round, so the pool meets the broken connection in its own
  // pumping and has to drop it there, not throw.
  PumpUntilEmpty(pool);
  EXPECT_EQ(pool.ConnectionCount(), 0u);
  EXPECT_EQ(pool.FailedPeerDownloads().size(), 1u);
  EXPECT_FALSE(log.With("debug|PumpSockets write error with client 192.0.2.7: ").empty());
}

}  // namespace connection_pool_test

namespace connection_pool_test {

// A writer that takes at most its allowance of each offer.
class Taker : public AsyncDataWriter {
 public:
  explicit Taker(std::uint64_t allowance) : allowance(allowance) {}
  std::uint64_t Write(ConstBuffer& bytes) override {
    // Advances the buffer by what it took and no more, as a socket does when it accepts part of an
    // offer. An allowance of 0 plays a socket that is full, so what the reader holds can be
    // watched without it shrinking.
    std::uint64_t const n = std::min(allowance, bytes.RemainingLength());
    taken.append(reinterpret_cast<char const*>(bytes.Cursor()), n);
    bytes.Advance(n);
    return n;
  }
  std::uint64_t allowance;
  std::string taken;
};

TEST(AsyncHTTPFileReader, ReadsTheFileOnlyAsFarAsTheNextBurstNeeds) {
  FileLocation const location = File("paced.bin", 1'000'000);
  auto file = std::make_unique<FileReadingPath>();
  file->OpenRegularFile(location);
  AsyncHTTPFileReader reader(std::move(file), LegacyByteRange{}, Instant::Now(), ConstData(), HTTPHeaders());
  // What is held before the first write is the response's head; its length varies with the fields,
  // so the figures below are relative to it.
  std::uint64_t const head = reader.Buffered();
  ASSERT_GT(head, 0u);
  Taker none(0);
  EXPECT_EQ(reader.Write(none, 10), 0u);
  EXPECT_EQ(reader.Buffered(), head) << "a burst smaller than the head reads nothing of the file";
  // The burst reaches 100 bytes past the head, so exactly that much of the file is read, though
  // the writer takes nothing.
  EXPECT_EQ(reader.Write(none, head + 100), 0u);
  EXPECT_EQ(reader.Buffered(), head + 100) << "the file is read up to the burst's size";
  // A smaller burst after a larger one must neither read on nor drop what is held, or a stalled
  // client would make the reader's memory grow or lose bytes.
  EXPECT_EQ(reader.Write(none, 50), 0u);
  EXPECT_EQ(reader.Buffered(), head + 100) << "what is held is not read again or beyond";
  // Takes whatever is offered, so the loop ends with the reader finished; a write that moves
  // nothing fails the test instead of looping for ever.
  Taker all(UINT64_MAX);
  while (!reader.Finished()) ASSERT_GT(reader.Write(all, 65536), 0u);
  EXPECT_EQ(reader.Buffered(), 0u);
  // The earlier refused offers must leave no gap and no repeat: the body is compared with the
  // whole file.
  EXPECT_EQ(BodyOf(all.taken), Content(0, 1'000'000));
}

TEST(WritingHTTPConnectionPool, TheServersTargetShareIsSplitBetweenTheConnections) {
  zn::HTTPServerConfiguration configuration = Closing();
  configuration.SendBackChannel = true;
  configuration.DynamicThrottlePercentage = 0.8;
  WritingHTTPConnectionPool pool(configuration);
  Queued const first = QueueResponses(pool, configuration, 2, {{"x-zln-dynamic-enabled", "1"}}, legacy_test::OutsideAddress());
  // 0.8 divided by the two queued connections. Their clients name no percentage, so the server's
  // part alone sets the target load.
  EXPECT_DOUBLE_EQ(pool.ThrottlePercentagePerConnection(), 0.4);
  for (auto const& connection : pool.Connections()) EXPECT_DOUBLE_EQ(connection->TargetLoad(), 0.4);
  WritingHTTPConnectionPool empty(configuration);
  // With no connections there is nothing to divide by, so the share is given undivided.
  EXPECT_DOUBLE_EQ(empty.ThrottlePercentagePerConnection(), 0.8) << "no connections: the whole share";
}

}  // namespace connection_pool_test
