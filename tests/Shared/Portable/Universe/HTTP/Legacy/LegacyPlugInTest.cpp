// The plug-ins' older entry: the stop flag, the time-out, the body that came with the head and
// the rest that is drained, the thread limit, and whole requests from curl through the host.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "Core/ThreadGroup.h"
#include "Network/Sockets/SocketErrors.h"
#include "Universe/HTTP/Legacy/LegacyPlugIn.h"
#include "Universe/HTTP/Legacy/WritingHTTPConnectionPool.h"
#include "tests/Shared/Portable/Platform/FakeSettingStore.h"
#include "tests/Shared/Portable/Universe/HTTP/Legacy/LegacyTestSupport.h"
#include "tests/support/LegacyHttpHost.h"

namespace legacy_plugin_test {

using legacy_test::Pair;
using Script = std::function<void(HTTPPlugInInterface&)>;

// The plug-in reads its thread limit from the settings when it is made: a limit of 4.
struct LimitSettings {
  // The key ends in the name that ScriptedPlugIn hands to its base, so the two must change
  // together for the limit of 4 to be found.
  LimitSettings() { store.values[{"Client", "_HTTPServer_ThreadLimit_legacy"}] = "4"; }
  zln_test::FakeSettingStore store;
};

// LimitSettings stands first among the bases because bases are constructed in the order they are
// declared: the store already holds the limit when the LegacyHTTPPlugIn constructor runs. With the
// two swapped, the plug-in would be made before its setting exists.
class ScriptedPlugIn : private LimitSettings, public LegacyHTTPPlugIn {
 public:
  ScriptedPlugIn(ThreadingModel model, Script script) : LegacyHTTPPlugIn(UTF8Ref("legacy"), model), m_script(std::move(script)) {}
  void Run(std::unique_ptr<HTTPPlugInInterface> request) override {
    // Counted before the script runs, so a script that throws still counts as a run. The script
    // borrows the request; its owner is the parameter, which is destroyed when Run returns or
    // unwinds.
    ++runs;
    m_script(*request);
  }
  // Atomic because a ThreadPerRequest plug-in raises it on another thread than the test that reads
  // it.
  std::atomic<int> runs{0};

 private:
  Script m_script;
};

// Reads the body to its end into the text.
std::string ReadBody(HTTPPlugInInterface& request) {
  // Three bytes at a time make even a short body take several reads: "hello" needs at least two.
  std::string body;
  // The ten seconds are looked at between reads, not during one. A read that waits is ended by
  // data, by the connection's end or by the plug-in's own time-out.
  auto const end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!request.Body().Finished() && std::chrono::steady_clock::now() < end) {
    unsigned char storage[3];
    Buffer buffer{Data(storage, storage + sizeof storage)};
    request.Body() >> buffer;
    // A read may fill less than the storage, so the filled length decides how much is appended,
    // never the storage's size.
    body.append(reinterpret_cast<char const*>(storage), buffer.FilledLength());
  }
  return body;
}

// Sends a complete response, its end included, which a kept connection depends on. Tests that need
// an incomplete or chunked response drive Response() step by step instead.
void Answer(HTTPPlugInInterface& request, std::string const& text) {
  StartReceiveAndEnd(request.Response(), PlainTextHTTPResponse(UTF8Ref(text)));
}

TEST(LegacyPlugIn, TheStopFlagAbandonsTheNextOperationAndResetsTheConnection) {
  struct Case {
    char const* name;
    Script operation;
  };
  // Four ways for a plug-in to touch its request; in each the flag must be noticed by the
  // operation itself, as the scripts never look at it.
  Case const cases[] = {
      {"body read",
       [](HTTPPlugInInterface& r) {
         unsigned char storage[8];
         Buffer buffer{Data(storage, storage + sizeof storage)};
         r.Body() >> buffer;
       }},
      {"response write", [](HTTPPlugInInterface& r) { Answer(r, "late"); }},
      {"client address", [](HTTPPlugInInterface& r) { r.GetClientIPAddress(); }},
      {"forwarded address", [](HTTPPlugInInterface& r) { r.GetForwardedOrClientIPAddress(); }},
  };
  for (Case const& c : cases) {
    legacy_test::LogLines log;
    zn::HTTPServerConfiguration const configuration;
    Pair pair;
    auto request = legacy_test::Request(pair, configuration, HTTPMethod::POST, {{"Content-Length", "4"}});
    // Set before the plug-in starts, so the very first operation of the script meets it.
    HTTPStopFlag stop{true};
    bool aborted = false;
    // The script notes the exception and throws it on, because the closed connection and the log
    // line checked below come from how RunPlugIn handles it. RunPlugIn must not let it out, or the
    // test would end here.
    ScriptedPlugIn plugIn(HTTPPlugIn::Inline, [&](HTTPPlugInInterface& r) {
      try {
        c.operation(r);
      } catch (HTTPPlugInAbortException const&) {
        aborted = true;
        throw;
      }
    });
    plugIn.RunPlugIn(request, stop, configuration);
    EXPECT_TRUE(aborted) << c.name;
    EXPECT_FALSE(request->connection.IsOpen()) << c.name;
    // The peer's view is checked as well as the record's: the descriptor must really be closed,
    // not just marked so.
    EXPECT_TRUE(legacy_test::PeerClosed(pair.peer)) << c.name;
    // "/file" and the client's address are the defaults of legacy_test::Request.
    EXPECT_FALSE(log.With("debug|HTTPPlugInAbortException in plugin /file with client 192.0.2.7").empty()) << c.name;
  }
}

TEST(LegacyPlugIn, AConnectionThatEndedEndsThePlugInAsClosed) {
  struct Case {
    char const* name;
    bool peerCloses;  // else the connection was let go on this side
    bool write;       // else a body read
  };
  // Covers an end seen from outside, where the peer closes, and one made on this side, where the
  // connection is reset under a running plug-in. Both must surface as SocketClosedError.
  for (Case const c : {Case{"peer closed, read", true, false}, Case{"let go, read", false, false},
                       Case{"let go, write", false, true}}) {
    legacy_test::LogLines log;
    zn::HTTPServerConfiguration const configuration;
    Pair pair;
    auto request = legacy_test::Request(pair, configuration, HTTPMethod::POST, {{"Content-Length", "4"}});
    if (c.peerCloses) {
      ::close(pair.peer);
      // Cleared so that Pair's destructor does not close the number a second time; by then it
      // could belong to another descriptor.
      pair.peer = -1;
    }
    HTTPStopFlag stop{false};
    bool closed = false;
    ScriptedPlugIn plugIn(HTTPPlugIn::Inline, [&](HTTPPlugInInterface& r) {
      // Done inside the script, so the connection goes after the plug-in was given its interface
      // and not before RunPlugIn starts.
      if (!c.peerCloses) request->connection.Reset();
      // Zero switches the time-out off, so the closed connection is what has to end the operation
      // and no time-out exception can take its place.
      r.SetPluginTimeout(TimeInterval(0));
      try {
        if (c.write) {
          Answer(r, "never sent");
        } else {
          // Four bytes were announced and none were sent, so the body is unfinished and the read
          // has to go to the connection.
          ReadBody(r);
        }
      } catch (SocketClosedError const&) {
        closed = true;
        throw;
      }
    });
    plugIn.RunPlugIn(request, stop, configuration);
    EXPECT_TRUE(closed) << c.name;
    EXPECT_FALSE(log.With("debug|Connection closed by remote host in plugin /file with client 192.0.2.7").empty()) << c.name;
  }
}

TEST(LegacyPlugIn, ABodyThatDoesNotComeWithinTheTimeOutRaisesTheTimeOut) {
  legacy_test::LogLines log;
  zn::HTTPServerConfiguration const configuration;
  Pair pair;
  auto request = legacy_test::Request(pair, configuration, HTTPMethod::POST, {{"Content-Length", "10"}});
  HTTPStopFlag stop{false};
  bool timedOut = false;
  bool defaultTimeout = false;
  auto const start = std::chrono::steady_clock::now();
  ScriptedPlugIn plugIn(HTTPPlugIn::Inline, [&](HTTPPlugInInterface& r) {
    // The time-out queries belong to the legacy interface, not the common one. A cast to a
    // reference throws std::bad_cast if the object is of another type, so the test cannot go on
    // with a wrong one.
    auto& legacy = dynamic_cast<legacy::HTTPPlugInInterface&>(r);
    // Read before SetPluginTimeout replaces it, as this is the one moment when the default is in
    // force.
    defaultTimeout = legacy.HasTimeout() && !legacy.TimedOut();
    // Intervals are given in microseconds: 200'000 is the 200 ms that the lower bound below
    // expects.
    r.SetPluginTimeout(TimeInterval(200'000));
    try {
      ReadBody(r);
    } catch (HTTPPlugInTimeoutException const&) {
      timedOut = true;
      throw;
    }
  });
  plugIn.RunPlugIn(request, stop, configuration);
  auto const took = std::chrono::steady_clock::now() - start;
  EXPECT_TRUE(defaultTimeout);
  EXPECT_EQ(legacy::HTTPPlugInInterface::kDefaultTimeout.Microseconds(), 60'000'000);
  EXPECT_TRUE(timedOut);
  EXPECT_GE(took, std::chrono::milliseconds(200));
  // Three seconds lie well under both the default of 60 s and ReadBody's own 10 s, so passing
  // shows that the 200 ms setting ended the wait.
  EXPECT_LT(took, std::chrono::seconds(3));
  EXPECT_FALSE(request->connection.IsOpen());
  // A time-out is logged as critical and under the plug-in's name, while an abort or a closed
  // connection is a debug line with the request's path.
  EXPECT_FALSE(log.With("critical|Uncaught exception in plugin legacy with client 192.0.2.7: The client sent or took "
                        "nothing within the plug-in's time-out")
                   .empty());
}

TEST(LegacyPlugIn, WithTheTimeOutOffTheBodyIsAwaited) {
  zn::HTTPServerConfiguration const configuration;
  Pair pair;
  auto request = legacy_test::Request(pair, configuration, HTTPMethod::POST, {{"Content-Length", "5"}});
  HTTPStopFlag stop{false};
  std::string body;
  ScriptedPlugIn plugIn(HTTPPlugIn::Inline, [&](HTTPPlugInInterface& r) {
    r.SetPluginTimeout(TimeInterval(0));
    body = ReadBody(r);
    Answer(r, "got it");
  });
  // The thread gets a copy of the descriptor's number; the pair keeps the ownership and outlives
  // the thread, which is joined below.
  int const peer = pair.peer;
  std::thread late([peer] {
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    legacy_test::SendAll(peer, "hello");
  });
  auto const start = std::chrono::steady_clock::now();
  plugIn.RunPlugIn(request, stop, configuration);
  // Joined before the checks: destroying a std::thread that is still joinable would end the
  // program.
  late.join();
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));
  EXPECT_EQ(body, "hello");
  EXPECT_EQ(legacy_test::BodyOf(legacy_test::ReadAvailable(pair.peer, std::chrono::milliseconds(100))), "got it");
}

TEST(LegacyPlugIn, TheBodyStartsWithTheHeadsLeftoverAndEndsAtItsLength) {
  zn::HTTPServerConfiguration const configuration;
  Pair pair;
  auto request = legacy_test::Request(pair, configuration, HTTPMethod::POST, {{"Content-Length", "5"}});
  // Stands for body bytes that arrived in the same read as the head. The body must give these
  // first and then take 5 - 2 = 3 bytes from the socket.
  request->leftover = "he";
  // Twelve bytes wait in the socket: "llo" completes the body and the nine of "GET /next" belong
  // to the following request. Reading past Content-Length would swallow part of them.
  ASSERT_TRUE(legacy_test::SendAll(pair.peer, "lloGET /next"));
  HTTPStopFlag stop{false};
  std::string body;
  ScriptedPlugIn plugIn(HTTPPlugIn::Inline, [&](HTTPPlugInInterface& r) {
    body = ReadBody(r);
    Answer(r, body);
  });
  plugIn.RunPlugIn(request, stop, configuration);
  EXPECT_EQ(body, "hello");
  ASSERT_TRUE(request->connection.IsOpen()) << "a whole response with keep-alive keeps the connection";
  char next[32];
  // MSG_DONTWAIT makes a wrongly emptied socket fail the check with -1 instead of hanging the
  // test.
  EXPECT_EQ(::recv(request->connection.Descriptor(), next, sizeof next, MSG_DONTWAIT), 9) << "the next request stays";
}

TEST(LegacyPlugIn, APlugInThatLeavesItsBodyUnreadLeavesTheConnectionUsable) {
  struct Case {
    char const* name;
    bool finishResponse;
    bool open;
  };
  // An unread body must not be taken for the next request, so after a whole answer the rest is
  // drained and the connection kept. After an unfinished answer keeping it is impossible: the
  // client would count the next response as part of this one.
  for (Case const c : {Case{"answered", true, true}, Case{"answer unfinished", false, false}}) {
    zn::HTTPServerConfiguration const configuration;
    Pair pair;
    auto request = legacy_test::Request(pair, configuration, HTTPMethod::POST, {{"Content-Length", "6"}});
    // Of the six bytes announced, two came with the head and four wait in the socket, so draining
    // has to count both sources.
    request->leftover = "ab";
    ASSERT_TRUE(legacy_test::SendAll(pair.peer, "cdef"));
    HTTPStopFlag stop{false};
    ScriptedPlugIn plugIn(HTTPPlugIn::Inline, [&](HTTPPlugInInterface& r) {
      if (c.finishResponse) {
        Answer(r, "ignored your body");
      } else {
        r.Response().Start(200, UTF8Ref("OK"));
        // Announces 100 bytes and sends five, so the client still waits for 95 when the plug-in
        // ends.
        r.Response().InsertField(UTF8Ref("Content-Length"), UTF8Ref("100"));
        r.Response().StartBody().Receive(ConstData(std::string_view("short")));
        r.Response().ReceiveEnd();
      }
    });
    plugIn.RunPlugIn(request, stop, configuration);
    EXPECT_EQ(request->connection.IsOpen(), c.open) << c.name;
    if (c.open) {
      char rest[8];
      // On an open connection -1 means that nothing is waiting. A positive result would be body
      // bytes left for the next request to trip over.
      EXPECT_EQ(::recv(request->connection.Descriptor(), rest, sizeof rest, MSG_DONTWAIT), -1)
          << "the rest of the body was read and dropped";
    }
    std::string const response = legacy_test::ReadAvailable(pair.peer, std::chrono::milliseconds(100));
    EXPECT_EQ(legacy_test::StatusOf(response), 200) << c.name;
    EXPECT_TRUE(legacy_test::HasField(response, "Strict-Transport-Security: max-age=31536000; includeSubDomains"));
  }
}

TEST(LegacyPlugIn, TheThreadLimitRefusesOnlyThreadedPlugIns) {
  // Both models start with the limit used up; the inline one runs on the caller's thread and needs
  // no count.
  for (HTTPPlugIn::ThreadingModel model : {HTTPPlugIn::Inline, HTTPPlugIn::ThreadPerRequest}) {
    zn::HTTPServerConfiguration const configuration;
    WritingHTTPConnectionPool pool(configuration);
    ThreadGroup threads;
    Pair pair;
    auto request = legacy_test::Request(pair, configuration, HTTPMethod::GET, {});
    HTTPStopFlag stop{false};
    ScriptedPlugIn plugIn(model, [](HTTPPlugInInterface& r) { Answer(r, "ran"); });
    ASSERT_EQ(plugIn.ThreadLimit(), 4u);
    // Takes all four counts and stops at the first refusal, so ProcessRequest finds none free.
    while (plugIn.TryIncrementThreadCount()) {
    }
    plugIn.ProcessRequest(request, pool, stop, configuration, threads);
    // Waits for a thread that may have been started, so the number of runs is final when it is
    // read.
    threads.JoinAll();
    bool const inline_ = model == HTTPPlugIn::Inline;
    EXPECT_EQ(plugIn.runs.load(), inline_ ? 1 : 0);
    // A refused request goes to the pool as a connection with its 503 queued; an inline one was
    // answered by the plug-in and leaves the pool empty.
    EXPECT_EQ(pool.ConnectionCount(), inline_ ? 0u : 1u);
    if (!inline_) {
      // The test gives up its share of the record, so it no longer keeps the connection alive
      // beyond the pool's use of it.
      request.reset();
      SocketSet set;
      pool.AddSocketsForSelect(set);
      set.Select(TimeInterval(10'000));
      // One round is enough for so short a response: it fits into the socket's buffer in a single
      // write.
      pool.PumpSockets(set, TimeMark::Now());
      std::string const response = legacy_test::ReadAvailable(pair.peer, std::chrono::milliseconds(100));
      EXPECT_EQ(legacy_test::StatusOf(response), 503);
      EXPECT_EQ(legacy_test::BodyOf(response), "Server too busy");
      EXPECT_EQ(response.find("X-Frame-Options"), std::string::npos) << "the refusal does not force the secure set";
    }
  }
}

TEST(LegacyPlugIn, AThreadedPlugInRunsOnItsOwnThreadAndGivesItsCountBack) {
  zn::HTTPServerConfiguration const configuration;
  WritingHTTPConnectionPool pool(configuration);
  ThreadGroup threads;
  Pair pair;
  // The path doubles as the expected name of the thread. At nine characters it fits the 15 that
  // Linux allows, so it comes back uncut.
  auto request = legacy_test::Request(pair, configuration, HTTPMethod::GET, {}, legacy_test::OutsideAddress(), "/legacy/x");
  HTTPStopFlag stop{false};
  std::thread::id ranOn;
  std::string name;
  // The script refers to the plug-in it is passed to. That works because it is called after the
  // constructor has finished.
  ScriptedPlugIn plugIn(HTTPPlugIn::ThreadPerRequest, [&](HTTPPlugInInterface& r) {
    ranOn = std::this_thread::get_id();
    char buffer[32] = {};
    ::pthread_getname_np(::pthread_self(), buffer, sizeof buffer);
    name = buffer;
    // The count is held while the script runs and is given back by the time the threads are
    // joined.
    EXPECT_EQ(plugIn.RunningThreads(), 1u);
    Answer(r, "threaded");
  });
  plugIn.ProcessRequest(request, pool, stop, configuration, threads);
  // Must come before the checks: ranOn and name are plain variables written by the other thread,
  // and the join orders those writes before the reads.
  threads.JoinAll();
  EXPECT_NE(ranOn, std::this_thread::get_id());
  EXPECT_EQ(name, "/legacy/x");
  EXPECT_EQ(plugIn.RunningThreads(), 0u);
  EXPECT_EQ(legacy_test::BodyOf(legacy_test::ReadAvailable(pair.peer, std::chrono::milliseconds(100))), "threaded");
  EXPECT_GT(request->processingTime.Microseconds(), 0);
}

TEST(LegacyPlugIn, TheInterfaceAnswersFromTheRequestAndItsConnection) {
  legacy_test::LogLines log;
  zn::HTTPServerConfiguration configuration;
  // Changes the scheme of the URL given out and nothing about the connection: GetHostURL says
  // https below while UsingSSL stays false, as the record has no TLS context.
  configuration.UseHttpsUrls = true;
  Pair pair;
  auto request = legacy_test::Request(pair, configuration, HTTPMethod::GET,
                                      {{"Host", "peer.example:52311"}, {"X-Forwarded-For", "10.0.0.9"}},
                                      legacy_test::OutsideAddress(), "/legacy?password=secret");
  HTTPStopFlag stop{false};
  ScriptedPlugIn plugIn(HTTPPlugIn::Inline, [&](HTTPPlugInInterface& r) {
    auto& legacy = dynamic_cast<legacy::HTTPPlugInInterface&>(r);
    EXPECT_EQ(r.Method(), HTTPMethod::GET);
    EXPECT_TRUE(r.Body().Finished()) << "no Content-Length: no body";
    EXPECT_EQ(r.GetClientIPAddress(), legacy_test::OutsideAddress());
    // Comes from X-Forwarded-For, while GetClientIPAddress above keeps to the address of the
    // connection.
    EXPECT_EQ(r.GetForwardedOrClientIPAddress(), IPAddressUnified::IPv4(10, 0, 0, 9));
    EXPECT_FALSE(r.UsingSSL());
    EXPECT_FALSE(r.HasValidCertificate());
    EXPECT_TRUE(r.PeerCertificate().IsEmpty());
    EXPECT_EQ(std::string(reinterpret_cast<char const*>(legacy.GetHostURL().Bytes().begin()), legacy.GetHostURL().Bytes().size()),
              "https://peer.example:52311");
    // Receivers are compared by address: before Start there is no response to resume, so the
    // receiver that ignores its input is given.
    EXPECT_EQ(&legacy.ResumeResponse(), &DataReceiver::Ignore());
    EXPECT_FALSE(r.ResponseStarted());
    r.Response().Start(200, UTF8Ref("OK"));
    EXPECT_TRUE(r.ResponseStarted());
    EXPECT_NE(&legacy.ResumeResponse(), &DataReceiver::Ignore());
    DataReceiver& body = r.Response().StartBody();
    body.Start();
    // No Content-Length was set, so the body goes out chunked. The 3,000 bytes form one chunk,
    // whose size in hexadecimal is bb8 (11 * 256 + 11 * 16 + 8). The temporary string lives until
    // this statement ends, so the bytes must be taken during the call.
    body.Receive(ConstData(std::string_view(std::string(3000, 'q'))));
    body.ReceiveEnd();
    r.Response().ReceiveEnd();
    r.LogError(UTF8Ref("Gather"), UTF8Ref("failed"));
  });
  std::string response;
  // Reads while the plug-in writes, so a full socket buffer cannot block the writer. The join
  // comes before response is looked at.
  std::thread reader([&] { response = legacy_test::ReadAvailable(pair.peer, std::chrono::milliseconds(300)); });
  plugIn.RunPlugIn(request, stop, configuration);
  reader.join();
  EXPECT_TRUE(legacy_test::HasField(response, "Transfer-Encoding: chunked"));
  EXPECT_NE(response.find("bb8\r\n" + std::string(3000, 'q') + "\r\n0\r\n\r\n"), std::string::npos);
  EXPECT_TRUE(request->connection.IsOpen());
  auto const lines = log.With("debug|(192.0.2.7)Gather(");
  ASSERT_EQ(lines.size(), 1u);
  // The request's URL carries a password in its query, and its value must not reach the log.
  EXPECT_EQ(lines.front().find("secret"), std::string::npos) << "the URL is sanitised: " << lines.front();
  EXPECT_NE(lines.front().find(")failed"), std::string::npos);
}

TEST(LegacyPlugIn, CurlIsServedThroughTheHostEndToEnd) {
  zn::HTTPServerConfiguration configuration;
  configuration.UseKeepAlive = false;
  legacy_host::Host host(configuration);
  ASSERT_TRUE(host.Listening());
  // The body is read to its end while the argument is built, so nothing of the answer is sent
  // before the request has arrived.
  ScriptedPlugIn plugIn(HTTPPlugIn::ThreadPerRequest, [](HTTPPlugInInterface& r) { Answer(r, "echo:" + ReadBody(r)); });
  host.Start([&](std::shared_ptr<HTTPRequestParameters> const& request, WritingHTTPConnectionPool& pool) {
    plugIn.ProcessRequest(request, pool, host.StopFlag(), configuration, host.Threads());
  });
  std::string output;
  ASSERT_EQ(legacy_test::RunTool("curl -sS --http1.1 --max-time 10 --data-binary 'one two' http://127.0.0.1:" +
                                     std::to_string(host.Port()) + "/legacy",
                                 output),
            0)
      << output;
  EXPECT_EQ(output, "echo:one two");
  // Stopped explicitly because the callback refers to plugIn, which is declared after host and
  // therefore destroyed before it.
  host.Stop();
  EXPECT_EQ(plugIn.runs.load(), 1);
}

TEST(CreateThread, SwallowsWhatTheFunctionThrowsAndReapsFinishedThreads) {
  ThreadGroup group;
  std::atomic<int> ran{0};
  // An exception that left a thread's function would end the whole program, so merely reaching the
  // JoinAll below shows that CreateThread caught it.
  CreateThread(group, [&] {
    ++ran;
    throw SocketClosedError();
  });
  group.JoinAll();
  // This thread is left to finish without a join: it no longer counts as active but stays in the
  // group until something reaps it.
  CreateThread(group, [&] { ++ran; });
  while (group.NumberOfActiveThreads() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  CreateThread(group, [&] { ++ran; });
  // Without the reaping the group would hold two, the finished thread and the new one. The first
  // thread does not count, as JoinAll already took it out.
  EXPECT_EQ(group.NumberOfThreads(), 1u) << "the finished thread was reaped first";
  group.JoinAll();
  EXPECT_EQ(ran.load(), 3);
}

}  // namespace legacy_plugin_test
