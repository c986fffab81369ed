// Blocking plug-ins inside the server: the thread limit, the body reader, plain and chunked
// responses written in pieces, failures and aborts, and the request view's address and
// referer rules.

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <ostream>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/post.hpp>

#include "Core/Thread.h"
#include "Core/ThreadName.h"
#include "Network/Address/IPAddressText.h"
#include "Network/URL/URLInfo.h"
#include "Universe/HTTP/ZnHttp/HttpPluginRequestHandler.h"
#include "Universe/HTTP/ZnHttp/ThreadedHandlerList.h"
#include "tests/CaseText.h"
#include "tests/Shared/Portable/Platform/FakeSettingStore.h"
#include "tests/Shared/Portable/Universe/HTTP/ZnHttp/PlugInRequestView.h"
#include "tests/Shared/Portable/Universe/HTTP/ZnHttp/Server/ServerTestSupport.h"

namespace plugin_test {

using server_test::Client;
using server_test::LogLines;
using server_test::ServerRun;

// A gate the plug-ins wait at (at most 20 seconds) until the test opens it.
class Gate {
 public:
  void Enter() {
    std::unique_lock<std::mutex> lock(m_mutex);
    ++m_entered;
    m_changed.notify_all();
    m_changed.wait_for(lock, std::chrono::seconds(20), [this] { return m_open; });
  }
  void Open() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_open = true;
    m_changed.notify_all();
  }
  // Waits up to ten seconds for the count of plug-ins inside.
  bool WaitForEntered(int count) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_entered >= count; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  int m_entered = 0;
  bool m_open = false;
};

// Waits at the gate, then answers 200 "done". At its end (with the server's) it leaves its
// count of running threads in `finalCount`.
class HeldPlugIn : public HTTPPlugIn {
 public:
  HeldPlugIn(std::string const& path, Gate& gate, std::uint32_t* finalCount = nullptr)
      : HTTPPlugIn(UTF8Ref(path), ThreadPerRequest), m_gate(gate), m_finalCount(finalCount) {}
  ~HeldPlugIn() override {
    if (m_finalCount != nullptr) *m_finalCount = RunningThreads();
  }
  void Run(std::unique_ptr<HTTPPlugInInterface> request) override {
    m_gate.Enter();
    StartReceiveAndEnd(request->Response(), PlainTextHTTPResponse(UTF8Ref("done")));
  }

 private:
  Gate& m_gate;
  std::uint32_t* m_finalCount;
};

std::string AddressText(IPAddressUnified const& address) {
  IPAddressText const text = IPAddressToText(address, false, Compressed, 0, true);
  ConstData const bytes = text;
  return std::string(reinterpret_cast<char const*>(bytes.begin()), bytes.size());
}

std::string Get(std::string const& target) { return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"; }

struct LimitCase {
  char const* path;
  bool logsNinetyPerCent;
};
void PrintTo(LimitCase const& c, std::ostream* out) { *out << c.path; }

class ThreadLimit : public ::testing::TestWithParam<LimitCase> {};

TEST_P(ThreadLimit, TheRequestBeyondTheLimitIsAnsweredBusyAndOnlyApiWarnsAtNinetyPerCent) {
  LimitCase const c = GetParam();
  zln_test::FakeSettingStore store;
  store.values[{"Client", std::string("_HTTPServer_ThreadLimit_") + c.path}] = "10";
  LogLines log;
  Gate gate;
  ServerRun run(2);
  std::uint32_t finalCount = 99;
  auto plugIn = std::make_unique<HeldPlugIn>(c.path, gate, &finalCount);
  HTTPPlugIn& kept = *plugIn;
  EXPECT_EQ(kept.ThreadLimit(), 10u);
  run.plugIns.emplace_back(HTTPMethod::GET, std::move(plugIn));
  run.Start(false);
  ASSERT_FALSE(run.bindError);

  std::vector<Client> held;
  for (int i = 0; i < 10; ++i) {
    held.push_back(Client::Tcp(run.Port()));
    ASSERT_TRUE(held.back().Send(Get(std::string("/") + c.path + "/x")));
    ASSERT_TRUE(gate.WaitForEntered(i + 1)) << i;
    if (i == 8) {
      EXPECT_TRUE(log.With("Thread pool is going over 90%").empty()) << "1 to 9 are silent";
    }
  }
  EXPECT_EQ(kept.RunningThreads(), 10u);
  std::vector<std::string> const warned = log.With("Thread pool is going over 90%. ");
  if (c.logsNinetyPerCent) {
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_NE(warned[0].find("critical|Thread pool is going over 90%. The number of running HTTP threads is 10. "
                             "The internal 'api' service limit for HTTP threads is 10. "),
              std::string::npos)
        << warned[0];
  } else {
    EXPECT_TRUE(warned.empty());
  }

  Client eleventh = Client::Tcp(run.Port());
  ASSERT_TRUE(eleventh.Send(Get(std::string("/") + c.path + "/x")));
  std::string const refused = eleventh.Response();
  EXPECT_EQ(refused.rfind("HTTP/1.1 503 ", 0), 0u) << refused;
  EXPECT_EQ(refused.substr(refused.size() - 15), "Server too busy");
  EXPECT_EQ(log.With(std::string("critical|Server could be busy. The HTTP threads limit of 10 for the internal '") +
                     c.path + "' service has been reached. ")
                .size(),
            1u);

  gate.Open();
  for (Client& client : held) {
    std::string const answer = client.Response();
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 ", 0), 0u) << answer;
    EXPECT_EQ(answer.substr(answer.size() - 4), "done");
  }
  run.Stop();
  EXPECT_EQ(finalCount, 0u);
}

INSTANTIATE_TEST_SUITE_P(Paths, ThreadLimit, ::testing::Values(LimitCase{"api", true}, LimitCase{"site", false}));

struct StoredLimitCase {
  char const* stored;  // null: nothing stored
  std::uint32_t limit;
};
void PrintTo(StoredLimitCase const& c, std::ostream* out) { *out << zln_test::CaseText(c.stored ? c.stored : "(none)"); }

class StoredThreadLimit : public ::testing::TestWithParam<StoredLimitCase> {};

TEST_P(StoredThreadLimit, OnlyADecimalNumberWithin32BitsReplacesTheDefault) {
  StoredLimitCase const c = GetParam();
  zln_test::FakeSettingStore store;
  if (c.stored != nullptr) store.values[{"Client", "_HTTPServer_ThreadLimit_site"}] = c.stored;
  Gate gate;
  HeldPlugIn plugIn("site", gate);
  EXPECT_EQ(plugIn.ThreadLimit(), c.limit);
  HeldPlugIn other("api", gate);
  EXPECT_EQ(other.ThreadLimit(), 250u) << "the setting is the first path's";
}

INSTANTIATE_TEST_SUITE_P(Values, StoredThreadLimit,
                         ::testing::Values(StoredLimitCase{nullptr, 250}, StoredLimitCase{"12a", 250},
                                           StoredLimitCase{"", 250}, StoredLimitCase{" 12 ", 12},
                                           StoredLimitCase{"4294967296", 250}, StoredLimitCase{"3", 3}));

TEST(ThreadCount, TheLimitRefusesAndADecrementFreesASlot) {
  zln_test::FakeSettingStore store;
  store.values[{"Client", "_HTTPServer_ThreadLimit_api"}] = "2";
  LogLines log;
  Gate gate;
  HeldPlugIn plugIn("api", gate);
  EXPECT_TRUE(plugIn.TryIncrementThreadCount());
  EXPECT_TRUE(plugIn.TryIncrementThreadCount());
  EXPECT_FALSE(plugIn.TryIncrementThreadCount());
  EXPECT_EQ(plugIn.RunningThreads(), 2u);
  plugIn.DecrementThreadCount();
  EXPECT_TRUE(plugIn.TryIncrementThreadCount());
  // 0 of limit 2: 2 x 90 / 100 = 1, so the first is below and the second warns.
  EXPECT_EQ(log.With("Thread pool is going over 90%").size(), 2u);
  struct Unnamed : HTTPPlugIn {
    void Run(std::unique_ptr<HTTPPlugInInterface>) override {}
  } none;
  EXPECT_EQ(none.ThreadLimit(), 0u);
  EXPECT_FALSE(none.TryIncrementThreadCount());
}

struct MatchCase {
  char const* path;
  char const* expected;
};
void PrintTo(MatchCase const& c, std::ostream* out) { *out << c.path; }

class PathMatching : public ::testing::TestWithParam<MatchCase> {};

TEST_P(PathMatching, TheFirstStoredPathThatBeginsTheRequestPathWins) {
  zln_test::FakeSettingStore store;
  Gate gate;
  HeldPlugIn plugIn("site", gate);
  plugIn.AddPath(UTF8Ref("site/file"));
  plugIn.AddPath(UTF8Ref("other"));
  URL const url(UTF8Ref(std::string("http://127.0.0.1") + GetParam().path));
  URLInfo const info(url.UText());
  EXPECT_EQ(plugIn.PathMatchingTarget(info.Path()), GetParam().expected);
  EXPECT_EQ(plugIn.MetricRoute(info), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Paths, PathMatching,
                         ::testing::Values(MatchCase{"/SITE/file", "site"}, MatchCase{"/site", "site"},
                                           MatchCase{"/Other/x", "other"}, MatchCase{"/sit", ""},
                                           MatchCase{"/api/site", ""}));

// Starts the plug-in's thread the first `refusals` times with a refusal, as a system out of
// threads does.
class RefusingStarter {
 public:
  explicit RefusingStarter(int refusals) : m_refusals(refusals) {}
  zn::HttpPluginRequestHandler::ThreadStarter Starter() {
    return [this](SharingPtr<Callable<void (*)()>> const& work) {
      if (m_refusals-- > 0) throw MacintoshPlatform::ThreadError(EAGAIN);
      return MacintoshPlatform::CreateThread(work);
    };
  }

 private:
  int m_refusals;
};

std::size_t HandlerThreadsOn(boost::asio::io_context& context) {
  std::promise<std::size_t> size;
  boost::asio::post(context, [&] { size.set_value(zn::ThreadedHandlerList::ForThisThread().size()); });
  auto future = size.get_future();
  if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return ~std::size_t(0);
  return future.get();
}

TEST(PlugInThread, ARefusedThreadGivesBackItsCountAndSlotAndAnswers503) {
  zln_test::FakeSettingStore store;
  store.values[{"Client", "_HTTPServer_ThreadLimit_api"}] = "1";
  LogLines log;
  Gate gate;
  gate.Open();
  ServerRun run(1);
  std::uint32_t finalCount = 99;
  auto plugIn = std::make_unique<HeldPlugIn>("api", gate, &finalCount);
  HTTPPlugIn& kept = *plugIn;
  RefusingStarter starter(1);
  run.Route(HTTPMethod::GET, "api", std::make_unique<zn::HttpPluginRequestHandler>(std::move(plugIn), starter.Starter()));
  run.Start(false);
  ASSERT_FALSE(run.bindError);

  Client first = Client::Tcp(run.Port());
  ASSERT_TRUE(first.Send(Get("/api/a")));
  std::string const refused = first.Response();
  EXPECT_EQ(refused.rfind("HTTP/1.1 503 ", 0), 0u) << refused;
  EXPECT_EQ(refused.find("Server too busy"), std::string::npos) << "the standard error page";
  EXPECT_EQ(kept.RunningThreads(), 0u);
  EXPECT_EQ(HandlerThreadsOn(run.pool.At(0)), 0u);
  std::vector<std::string> const logged = log.With("critical|Could not start a thread for plugin api with client 127.0.0.1: ");
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("EAGAIN"), std::string::npos) << logged[0];

  // With the limit of 1 given back, the next request runs.
  Client second = Client::Tcp(run.Port());
  ASSERT_TRUE(second.Send(Get("/api/b")));
  std::string const answered = second.Response();
  EXPECT_EQ(answered.rfind("HTTP/1.1 200 ", 0), 0u) << answered;
  run.Stop();
  EXPECT_EQ(finalCount, 0u);
}

// ---------------------------------------------------------------------------------------------
// The bridge: body reads and response writes.

// What one run of the recording plug-in saw.
struct Seen {
  std::mutex mutex;
  bool finishedAtStart = false;
  std::string body;
  std::vector<bool> started;  // ResponseStarted before Start, after Start, after StartBody
  bool aborted = false;
  std::string client;
  std::promise<void> entered;
};

enum class Answer { WithLength, Chunked, ThrowAfterStartBody, ReadOnly };

// Reads the body to its end, then answers as told: a complete response, `pieces` pieces of
// `pieceSize` bytes (byte i is i % 251) without a length, or a throw after the head.
class RecordingPlugIn : public HTTPPlugIn {
 public:
  RecordingPlugIn(Seen& seen, Answer answer, std::size_t pieces = 0, std::size_t pieceSize = 0)
      : HTTPPlugIn(UTF8Ref("api"), ThreadPerRequest), m_seen(seen), m_answer(answer), m_pieces(pieces), m_pieceSize(pieceSize) {}

  void Run(std::unique_ptr<HTTPPlugInInterface> request) override {
    {
      std::lock_guard<std::mutex> lock(m_seen.mutex);
      m_seen.finishedAtStart = request->Body().Finished();
      m_seen.client = AddressText(request->GetClientIPAddress());
    }
    m_seen.entered.set_value();
    std::string body;
    try {
      while (!request->Body().Finished()) {
        unsigned char bytes[1000];
        Buffer buffer{Data(bytes, bytes + sizeof bytes)};
        request->Body() >> buffer;
        body.append(reinterpret_cast<char const*>(bytes), buffer.FilledLength());
      }
    } catch (HTTPPlugInAbortException const&) {
      std::lock_guard<std::mutex> lock(m_seen.mutex);
      m_seen.aborted = true;
      throw;
    }
    {
      std::lock_guard<std::mutex> lock(m_seen.mutex);
      m_seen.body = body;
    }
    HTTPResponseReceiver& response = request->Response();
    if (m_answer == Answer::WithLength) {
      return StartReceiveAndEnd(response, PlainTextHTTPResponse(UTF8Ref("got " + body)));
    }
    std::vector<bool> started{request->ResponseStarted()};
    response.Start(200, UTF8Ref("OK"));
    response.InsertField(UTF8Ref("X-Plug-In"), UTF8Ref("yes"));
    started.push_back(request->ResponseStarted());
    DataReceiver& out = response.StartBody();
    started.push_back(request->ResponseStarted());
    {
      std::lock_guard<std::mutex> lock(m_seen.mutex);
      m_seen.started = started;
    }
    if (m_answer == Answer::ThrowAfterStartBody) throw std::runtime_error("the plug-in failed half way");
    std::string piece(m_pieceSize, '\0');
    std::size_t index = 0;
    for (std::size_t p = 0; p < m_pieces; ++p) {
      for (char& c : piece) c = static_cast<char>(index++ % 251);
      out.Receive(ConstData(std::string_view(piece)));
    }
    response.ReceiveEnd();
  }

 private:
  Seen& m_seen;
  Answer m_answer;
  std::size_t m_pieces;
  std::size_t m_pieceSize;
};

class PlugInBridge : public ::testing::Test {
 protected:
  void Start(std::unique_ptr<HTTPPlugIn> plugIn, HTTPMethod method = HTTPMethod::GET) {
    m_run.plugIns.emplace_back(method, std::move(plugIn));
    m_run.Start(false);
    ASSERT_FALSE(m_run.bindError);
  }
  bool WaitEntered() {
    return m_seen.entered.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  }

  zln_test::FakeSettingStore m_store;
  LogLines m_log;
  Seen m_seen;
  ServerRun m_run{1};
};

std::string Bytes(std::size_t count, std::size_t offset = 0) {
  std::string bytes(count, '\0');
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>((offset + i) % 251);
  return bytes;
}

std::string Hex(std::size_t size) {
  char text[32];
  std::snprintf(text, sizeof text, "%zx", size);
  return text;
}

struct BodyCase {
  std::size_t length;
  bool withHead;  // the body in the same send as the head
};
void PrintTo(BodyCase const& c, std::ostream* out) { *out << c.length << (c.withHead ? " with the head" : " later"); }

class PlugInBody : public PlugInBridge, public ::testing::WithParamInterface<BodyCase> {};

TEST_P(PlugInBody, TheWholeBodyIsReadWhetherItCameWithTheHeadOrLater) {
  BodyCase const c = GetParam();
  Start(std::make_unique<RecordingPlugIn>(m_seen, Answer::WithLength));
  std::string const body = Bytes(c.length);
  std::string const head = "GET /api/body HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Length: " +
                           std::to_string(c.length) + "\r\n\r\n";
  Client client = Client::Tcp(m_run.Port());
  if (c.withHead) {
    // Were these bytes read from the connection instead of the session's buffer, the plug-in
    // would wait for bytes that never come.
    ASSERT_TRUE(client.Send(head + body));
  } else {
    ASSERT_TRUE(client.Send(head));
    ASSERT_TRUE(WaitEntered());
    for (std::size_t at = 0; at < body.size(); at += 4096) ASSERT_TRUE(client.Send(body.substr(at, 4096)));
  }
  std::string const answer = client.Response();
  EXPECT_EQ(answer.rfind("HTTP/1.1 200 ", 0), 0u) << answer.substr(0, 200);
  std::lock_guard<std::mutex> lock(m_seen.mutex);
  EXPECT_FALSE(m_seen.finishedAtStart);
  EXPECT_EQ(m_seen.body, body);
  EXPECT_EQ(m_seen.client, "127.0.0.1");
}

INSTANTIATE_TEST_SUITE_P(Bodies, PlugInBody,
                         ::testing::Values(BodyCase{10, true}, BodyCase{3000, true}, BodyCase{10, false},
                                           BodyCase{20000, false}));

TEST_F(PlugInBridge, ABodyWithoutAContentLengthIsFinishedAtOnce) {
  Start(std::make_unique<RecordingPlugIn>(m_seen, Answer::WithLength));
  Client client = Client::Tcp(m_run.Port());
  ASSERT_TRUE(client.Send("GET /api/none HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
  std::string const answer = client.Response();
  EXPECT_EQ(answer.rfind("HTTP/1.1 200 ", 0), 0u) << answer;
  EXPECT_EQ(answer.substr(answer.size() - 4), "got ");
  std::lock_guard<std::mutex> lock(m_seen.mutex);
  EXPECT_TRUE(m_seen.finishedAtStart);
}

TEST_F(PlugInBridge, AResponseWithALengthGoesOutPlain) {
  Start(std::make_unique<RecordingPlugIn>(m_seen, Answer::WithLength));
  Client client = Client::Tcp(m_run.Port());
  ASSERT_TRUE(client.Send("GET /api/plain HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Length: 3\r\n\r\nabc"));
  std::string const answer = client.ReadFor(10000);
  std::size_t const end = answer.find("\r\n\r\n");
  ASSERT_NE(end, std::string::npos) << answer;
  std::string const head = answer.substr(0, end + 4);
  EXPECT_NE(head.find("Content-Length: 7\r\n"), std::string::npos) << head;
  EXPECT_EQ(head.find("Transfer-Encoding"), std::string::npos) << head;
  EXPECT_EQ(answer.substr(end + 4), "got abc");
}

struct ChunkCase {
  std::size_t pieces;
  std::size_t pieceSize;
};
void PrintTo(ChunkCase const& c, std::ostream* out) { *out << c.pieces << " x " << c.pieceSize; }

class PlugInChunks : public PlugInBridge, public ::testing::WithParamInterface<ChunkCase> {};

TEST_P(PlugInChunks, ABodyWithoutALengthGoesOutInChunksOfWholeBuffers) {
  ChunkCase const c = GetParam();
  Start(std::make_unique<RecordingPlugIn>(m_seen, Answer::Chunked, c.pieces, c.pieceSize));
  Client client = Client::Tcp(m_run.Port());
  ASSERT_TRUE(client.Send("GET /api/chunks HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n"));
  std::string const answer = client.ReadFor(10000);
  std::size_t const end = answer.find("\r\n\r\n");
  ASSERT_NE(end, std::string::npos) << answer;
  std::string const head = answer.substr(0, end + 4);
  EXPECT_EQ(head.rfind("HTTP/1.1 200 ", 0), 0u) << head;
  EXPECT_NE(head.find("Transfer-Encoding: chunked\r\n"), std::string::npos) << head;
  EXPECT_NE(head.find("X-Plug-In: yes\r\n"), std::string::npos) << head;
  EXPECT_EQ(head.find("Content-Length"), std::string::npos) << head;

  std::size_t const total = c.pieces * c.pieceSize;
  std::string expected;
  std::size_t at = 0;
  for (; total - at > 8192; at += 8192) {
    expected += "2000\r\n" + Bytes(8192, at) + "\r\n";
  }
  if (total > at) expected += Hex(total - at) + "\r\n" + Bytes(total - at, at) + "\r\n";
  expected += "0\r\n\r\n";
  std::string const body = answer.substr(end + 4);
  EXPECT_EQ(body.size(), expected.size());
  EXPECT_TRUE(body == expected) << "the chunks differ from the first at "
                                << std::mismatch(body.begin(), body.end(), expected.begin(), expected.end()).first -
                                       body.begin();
  std::lock_guard<std::mutex> lock(m_seen.mutex);
  EXPECT_EQ(m_seen.started, (std::vector<bool>{false, true, false}));
}

INSTANTIATE_TEST_SUITE_P(Pieces, PlugInChunks,
                         ::testing::Values(ChunkCase{200, 100}, ChunkCase{0, 0}, ChunkCase{2, 8192},
                                           ChunkCase{1, 8193}, ChunkCase{3, 10000}));

TEST_F(PlugInBridge, AThrowAfterTheHeadEndsTheRequestWithACriticalLine) {
  Start(std::make_unique<RecordingPlugIn>(m_seen, Answer::ThrowAfterStartBody));
  Client client = Client::Tcp(m_run.Port());
  ASSERT_TRUE(client.Send(Get("/api/throw")));
  std::string const answer = client.ReadFor(10000);
  EXPECT_EQ(answer.rfind("HTTP/1.1 200 ", 0), 0u) << answer;
  EXPECT_TRUE(client.Eof()) << "the failed request closes the connection";
  ASSERT_TRUE(m_log.WaitFor("Uncaught exception"));
  EXPECT_EQ(m_log.With("critical|Uncaught exception in plugin api with client 127.0.0.1: the plug-in failed half way")
                .size(),
            1u);
  std::lock_guard<std::mutex> lock(m_seen.mutex);
  EXPECT_EQ(m_seen.started, (std::vector<bool>{false, true, false}));
}

TEST_F(PlugInBridge, StoppingTheServerDuringABlockingReadAbortsThePlugIn) {
  Start(std::make_unique<RecordingPlugIn>(m_seen, Answer::ReadOnly));
  Client client = Client::Tcp(m_run.Port());
  ASSERT_TRUE(client.Send("GET /api/wait HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100\r\n\r\nonly part"));
  ASSERT_TRUE(WaitEntered());
  auto stopped = std::async(std::launch::async, [this] { m_run.Stop(); });
  ASSERT_EQ(stopped.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "the plug-in never ended";
  EXPECT_EQ(m_log.With("debug|HTTPPlugInAbortException in plugin api with client 127.0.0.1").size(), 1u);
  EXPECT_TRUE(m_log.With("Uncaught exception").empty());
  std::lock_guard<std::mutex> lock(m_seen.mutex);
  EXPECT_TRUE(m_seen.aborted);
}

TEST_F(PlugInBridge, APostToAGetPlugInIsAnswered405WithoutRunningIt) {
  Start(std::make_unique<RecordingPlugIn>(m_seen, Answer::WithLength));
  Client client = Client::Tcp(m_run.Port());
  ASSERT_TRUE(client.Send("POST /api/x HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n"));
  std::string const answer = client.Response();
  EXPECT_EQ(answer.rfind("HTTP/1.1 405 ", 0), 0u) << answer;
  EXPECT_EQ(m_seen.entered.get_future().wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
}

// Answers with its thread's stack size and name.
class ThreadReportingPlugIn : public HTTPPlugIn {
 public:
  ThreadReportingPlugIn() : HTTPPlugIn(UTF8Ref("api"), ThreadPerRequest) {}
  void Run(std::unique_ptr<HTTPPlugInInterface> request) override {
    pthread_attr_t attributes;
    std::size_t stack = 0;
    if (::pthread_getattr_np(::pthread_self(), &attributes) == 0) {
      ::pthread_attr_getstacksize(&attributes, &stack);
      ::pthread_attr_destroy(&attributes);
    }
    std::string const text = std::to_string(stack) + "|" + std::string(AsStringView(GetThreadName()));
    StartReceiveAndEnd(request->Response(), PlainTextHTTPResponse(UTF8Ref(text)));
  }
};

TEST_F(PlugInBridge, APlugInRunsOnAThreadOfTheLibrarysStackNamedAfterThePath) {
  Start(std::make_unique<ThreadReportingPlugIn>());
  Client client = Client::Tcp(m_run.Port());
  ASSERT_TRUE(client.Send(Get("/api/stack")));
  std::string const answer = client.Response();
  std::string const body = answer.substr(answer.find("\r\n\r\n") + 4);
  std::size_t const bar = body.find('|');
  ASSERT_NE(bar, std::string::npos) << answer;
  EXPECT_GE(std::stoull(body.substr(0, bar)), MacintoshPlatform::kMinimumThreadStack);
  EXPECT_EQ(body.substr(bar + 1).rfind("/api/stack (", 0), 0u) << body;
}

// ---------------------------------------------------------------------------------------------
// The request view's rules, over a view with fields and a client address only.

// A view with the fields given and a client address.
zln_test::PlugInRequestView FieldsView(std::vector<std::pair<std::string, std::string>> const& fields,
                                       IPAddressUnified client = {}) {
  zn::HttpRequest request;
  for (auto const& [name, value] : fields) request.headers.Add(UTF8Ref(name), UTF8Ref(value));
  return zln_test::PlugInRequestView(std::move(request), client);
}

struct ForwardedCase {
  char const* forwarded;  // null: no field
  char const* expected;
};
void PrintTo(ForwardedCase const& c, std::ostream* out) { *out << zln_test::CaseText(c.forwarded ? c.forwarded : "(none)"); }

class ForwardedAddress : public ::testing::TestWithParam<ForwardedCase> {};

TEST_P(ForwardedAddress, TheFirstEntryCountsWhenItIsAnAddress) {
  ForwardedCase const c = GetParam();
  std::vector<std::pair<std::string, std::string>> fields;
  if (c.forwarded != nullptr) fields.emplace_back("X-Forwarded-For", c.forwarded);
  zln_test::PlugInRequestView const view = FieldsView(fields, IPAddressUnified::IPv4(192, 0, 2, 50));
  EXPECT_EQ(AddressText(view.GetForwardedOrClientIPAddress()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Fields, ForwardedAddress,
                         ::testing::Values(ForwardedCase{"10.1.2.3, 10.0.0.1", "10.1.2.3"},
                                           ForwardedCase{"10.1.2.3", "10.1.2.3"},
                                           ForwardedCase{"proxy.example, 10.0.0.1", "192.0.2.50"},
                                           ForwardedCase{" 10.1.2.3", "192.0.2.50"},
                                           ForwardedCase{"", "192.0.2.50"}, ForwardedCase{nullptr, "192.0.2.50"},
                                           ForwardedCase{"2001:db8::5,10.0.0.1", "2001:db8::5"}));

struct RefererCase {
  char const* name;
  char const* referer;  // null: no field
  char const* origin;
  bool valid;
};
void PrintTo(RefererCase const& c, std::ostream* out) { *out << c.name; }

class RefererRule : public ::testing::TestWithParam<RefererCase> {};

TEST_P(RefererRule, TheRefererOrElseTheOriginMustContainTheHost) {
  RefererCase const c = GetParam();
  std::vector<std::pair<std::string, std::string>> fields{{"Host", "agent.local:52311"}};
  if (c.referer != nullptr) fields.emplace_back("Referer", c.referer);
  if (c.origin != nullptr) fields.emplace_back("Origin", c.origin);
  EXPECT_EQ(IsRefererValid(FieldsView(fields)), c.valid);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, RefererRule,
    ::testing::Values(RefererCase{"neither", nullptr, nullptr, true},
                      RefererCase{"same host", "https://agent.local:52311/page", nullptr, true},
                      RefererCase{"host inside the query", "https://other/?from=agent.local:52311", nullptr, true},
                      RefererCase{"other host", "https://other:52311/", nullptr, false},
                      RefererCase{"host in other case", "https://AGENT.LOCAL:52311/", nullptr, false},
                      RefererCase{"origin of another host", nullptr, "https://other", false},
                      RefererCase{"origin of the host", nullptr, "https://agent.local:52311", true},
                      RefererCase{"referer counts over origin", "https://agent.local:52311/", "https://other", true},
                      RefererCase{"referer refuses over origin", "https://other/", "https://agent.local:52311", false}));

struct MappedCase {
  char const* address;
  char const* expected;
  bool ipv4;
};
void PrintTo(MappedCase const& c, std::ostream* out) { *out << c.address; }

class ClientAddress : public ::testing::TestWithParam<MappedCase> {};

TEST_P(ClientAddress, MappedAddressesBecomeIPv4AndLinkLocalOnesKeepTheirScope) {
  MappedCase const c = GetParam();
  IPAddressUnified const address = zn::MakeIpAddress(boost::asio::ip::make_address(c.address));
  EXPECT_EQ(address.IsIPv4(), c.ipv4);
  EXPECT_EQ(AddressText(address), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Addresses, ClientAddress,
                         ::testing::Values(MappedCase{"::ffff:192.0.2.7", "192.0.2.7", true},
                                           MappedCase{"192.0.2.9", "192.0.2.9", true},
                                           MappedCase{"2001:db8::1", "2001:db8::1", false},
                                           MappedCase{"fe80::1%3", "fe80::1%3", false}));

TEST(ClientAddress, ALinkLocalScopeIsTheZoneText) {
  IPAddressUnified const address = zn::MakeIpAddress(boost::asio::ip::make_address("fe80::1%42"));
  ConstData const zone = address.Zone();
  EXPECT_EQ(std::string(reinterpret_cast<char const*>(zone.begin()), zone.size()), "42");
  IPAddressUnified const global = zn::MakeIpAddress(boost::asio::ip::make_address("2001:db8::1"));
  EXPECT_EQ(global.Zone().size(), 0u);
}

TEST(PlugInErrors, TheCategoryNamesItsCodes) {
  EXPECT_EQ(std::string(zn::GetHTTPPlugInErrorCategory().name()), "HTTPPlugIn");
  EXPECT_EQ(make_error_code(zn::HTTPPlugInError::abort).message(), "Abort");
  EXPECT_EQ(make_error_code(zn::HTTPPlugInError::generic).message(), "Generic HTTPPlugIn error");
}

}  // namespace plugin_test
