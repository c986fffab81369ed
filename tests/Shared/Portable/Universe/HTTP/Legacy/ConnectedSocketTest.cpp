// The older path's connections: plain or TLS decided by the first byte on one listener, a peer
// that closes at once, the poll set, and the keep-alive decision after a response.

#include <gtest/gtest.h>

#include <openssl/x509.h>

#include <chrono>
#include <fstream>
#include <string>

#include "Network/Sockets/SocketErrors.h"
#include "Universe/HTTP/Legacy/HTTPResponseWriter.h"
#include "tests/Shared/Portable/Universe/HTTP/Legacy/LegacyTestSupport.h"
#include "tests/support/LegacyHttpHost.h"

namespace connected_socket_test {

using legacy_test::Pair;

// Exercises the older path's connections over real sockets. The listener tests build a host,
// assert that it listens, start it with a handler, run curl or openssl against it and stop it
// before reading the request count. The socket tests hand one end of a Pair to a ConnectedSocket
// and then set that end to -1 in the Pair, so the descriptor keeps a single owner. Keep-alive is
// off here, so a connection ends with its response and the tools see the end of the stream.
zn::HTTPServerConfiguration Configuration(bool detect) {
  zn::HTTPServerConfiguration configuration;
  configuration.DetectTls = detect;
  configuration.UseKeepAlive = false;
  return configuration;
}

TEST(ConnectedSocket, WithDetectionOnePortServesCurlsPlainRequestAndATlsClient) {
  zn::HTTPServerConfiguration const configuration = Configuration(true);
  legacy_host::Host host(configuration, "127.0.0.1", legacy_test::TlsContext());
  ASSERT_TRUE(host.Listening());
  host.Start([](std::shared_ptr<HTTPRequestParameters> const& request, WritingHTTPConnectionPool& pool) {
    // The answer carries the listener's own decision back to the client, so each tool's output
    // shows how its connection was taken.
    std::string const kind = request->connection.UsingSSL() ? "tls" : "plain";
    pool.SendResponse(request, PlainTextHTTPResponse(UTF8Ref("served over " + kind)), false);
  });
  std::string const port = std::to_string(host.Port());

  std::string plain;
  // The time limit turns a listener that waits for a TLS handshake into a failure instead of a
  // hang.
  ASSERT_EQ(legacy_test::RunTool("curl -sS --http1.1 --max-time 10 http://127.0.0.1:" + port + "/", plain), 0) << plain;
  EXPECT_EQ(plain, "served over plain");

  std::string tls;
  // With -ign_eof the client keeps reading after printf's input has ended. It stops when the
  // server closes, which depends on keep-alive being off.
  legacy_test::RunTool("printf 'GET / HTTP/1.1\\r\\nHost: x\\r\\n\\r\\n' | openssl s_client -quiet -ign_eof -connect 127.0.0.1:" +
                           port,
                       tls);
  // Searched for, not compared, since s_client prints the status line and header fields along with
  // the body.
  EXPECT_NE(tls.find("served over tls"), std::string::npos) << tls;
  host.Stop();
  EXPECT_EQ(host.RequestCount(), 2u);
}

TEST(ConnectedSocket, AClientCertificateIsTakenFromTheTlsSession) {
  zn::HTTPServerConfiguration const configuration = Configuration(false);
  // The array's size includes the terminating zero, so the reference below ends one unit earlier:
  // 5 - 1 = 4 for "HIGH".
  static constexpr char kCiphers[] = "HIGH";
  SharedSslContext const context =
      MakeSharedSslContext(server_test::PKI().ServerTLS().certificate.Get(), server_test::PKI().ServerTLS().key.Get(),
                           UStringRef<Local8Bit>(kCiphers, kCiphers + sizeof kCiphers - 1), false, true);
  legacy_host::Host host(configuration, "127.0.0.1", context);
  ASSERT_TRUE(host.Listening());
  host.Start([](std::shared_ptr<HTTPRequestParameters> const& request, WritingHTTPConnectionPool& pool) {
    AutoX509 const certificate = request->connection.GetClientCertificate();
    AutoX509Stack const chain = request->connection.GetClientCertificateChain();
    std::string text = request->connection.UsingSSL() ? "tls" : "plain";
    text += certificate.IsEmpty() ? " without" : " with";
    // An empty chain is counted as 0 here because sk_X509_num returns -1 for a null stack.
    text += " chain " + std::to_string(chain.IsEmpty() ? 0 : sk_X509_num(chain.Get()));
    pool.SendResponse(request, PlainTextHTTPResponse(UTF8Ref(text)), false);
  });
  legacy_test::TemporaryFolder const temporary;
  std::string const& folder = temporary.Path();
  // A leaf and the intermediate that issued it.
  std::ofstream(folder + "/client.pem") << test_relay::CertificatePEM(server_test::PKI().ServerTLS().certificate.Get())
                                        << test_relay::CertificatePEM(server_test::PKI().ServerSigning().certificate.Get());
  // As with the certificates above, the temporary stream is closed when the statement ends, so
  // curl finds complete files.
  std::ofstream(folder + "/client.key") << test_relay::PrivateKeyPEM(server_test::PKI().ServerTLS().key.Get());
  std::string const url = " https://127.0.0.1:" + std::to_string(host.Port()) + "/";
  std::string with;
  // The -k option makes curl accept the test server's certificate; the client certificate is what
  // matters here.
  legacy_test::RunTool("curl -sS -k --http1.1 --max-time 10 --cert " + folder + "/client.pem --key " + folder + "/client.key" + url, with);
  std::string without;
  // Without a certificate the request is still answered, so this listener asks for one but does
  // not demand it.
  legacy_test::RunTool("curl -sS -k --http1.1 --max-time 10" + url, without);
  host.Stop();
  // Two certificates are sent but the chain counts 1: on the server side OpenSSL leaves the peer's
  // own certificate out of the chain, and only the intermediate remains.
  EXPECT_EQ(with, "tls with chain 1");
  EXPECT_EQ(without, "tls without chain 0");
}

TEST(ConnectedSocket, WithoutDetectionATlsListenerRefusesAPlainRequest) {
  zn::HTTPServerConfiguration const configuration = Configuration(false);
  legacy_host::Host host(configuration, "127.0.0.1", legacy_test::TlsContext());
  ASSERT_TRUE(host.Listening());
  host.Start([](std::shared_ptr<HTTPRequestParameters> const& request, WritingHTTPConnectionPool& pool) {
    pool.SendResponse(request, PlainTextHTTPResponse(UTF8Ref("served")), false);
  });
  std::string output;
  // curl's exit status is not looked at; what counts is that no answer came and, below, that no
  // request reached the handler.
  legacy_test::RunTool("curl -sS --http1.1 --max-time 5 http://127.0.0.1:" + std::to_string(host.Port()) + "/", output);
  EXPECT_EQ(output.find("served"), std::string::npos) << output;
  host.Stop();
  EXPECT_EQ(host.RequestCount(), 0u);
}

TEST(ConnectedSocket, APeerThatClosesBeforeItsFirstByteRaisesSocketClosed) {
  zn::HTTPServerConfiguration const configuration = Configuration(true);
  // Detection is on in both rounds, so the outcome must not depend on whether there is a TLS
  // context to choose.
  for (bool tls : {false, true}) {
    Pair pair;
    ConnectedSocket socket(pair.server, tls ? legacy_test::TlsContext() : SharedSslContext(),
                           legacy_test::LoopbackAddress(), configuration);
    pair.server = -1;
    ::close(pair.peer);
    pair.peer = -1;
    unsigned char storage[16];
    Buffer buffer{Data(storage, storage + sizeof storage)};
    // The end of the stream before the first byte is reported by an exception, not by a count of
    // 0.
    EXPECT_THROW(socket.Read(buffer), SocketClosedError) << (tls ? "with a TLS context" : "plain");
  }
}

TEST(ConnectedSocket, ReadsPeeksAndWritesAPlainConnection) {
  zn::HTTPServerConfiguration const configuration = Configuration(true);
  Pair pair;
  ConnectedSocket socket(pair.server, legacy_test::TlsContext(), legacy_test::LoopbackAddress(), configuration);
  pair.server = -1;
  ASSERT_TRUE(legacy_test::SendAll(pair.peer, "GET / HTTP/1.1\r\n"));
  unsigned char storage[64];
  Buffer peek{Data(storage, storage + 3)};
  // The peeked bytes stay in the socket: the read below still gets all 16 bytes of the request
  // line.
  EXPECT_EQ(socket.Peek(peek), 3u);
  EXPECT_FALSE(socket.IsInitialized()) << "a peek decides nothing";
  // A buffer without room gives 0 and consumes nothing, so a count of 0 from such a read does not
  // mean that the peer has closed.
  Buffer none{Data(storage, storage)};
  EXPECT_EQ(socket.Read(none), 0u);
  Buffer buffer{Data(storage, storage + sizeof storage)};
  EXPECT_EQ(socket.Read(buffer), 16u);
  EXPECT_TRUE(socket.IsInitialized());
  // 'G' is 0x47, while a TLS connection opens with a handshake record whose first byte is 0x16.
  EXPECT_FALSE(socket.UsingSSL()) << "a method's first letter means plain HTTP";
  EXPECT_TRUE(socket.GetClientCertificate().IsEmpty());
  EXPECT_TRUE(socket.GetClientCertificateChain().IsEmpty());

  std::string const answer = "HTTP/1.1 200 OK\r\n";
  ConstBuffer out{ConstData(std::string_view(answer))};
  EXPECT_EQ(socket.Write(out), answer.size());
  // Write moves the buffer's position past what it sent, so a caller can go on with the rest after
  // a partial write.
  EXPECT_TRUE(out.AtEnd());
  EXPECT_EQ(legacy_test::ReadAvailable(pair.peer, std::chrono::milliseconds(100)), answer);

  ConnectedSocket moved(std::move(socket));
  // Reading the moved-from socket is intended: it must have given up the descriptor, or two
  // objects would close the same one.
  EXPECT_FALSE(socket.IsOpen());
  EXPECT_TRUE(moved.IsOpen());
  moved.Reset();
  EXPECT_FALSE(moved.IsOpen());
  EXPECT_TRUE(legacy_test::PeerClosed(pair.peer));
}

TEST(SocketSet, AnEmptySetSleepsTheWholeMillisecondsOfItsWait) {
  struct Case {
    std::int64_t microseconds;
    std::int64_t atLeast;
    std::int64_t below;
  };
  // The wait is cut down to whole milliseconds: 50,000 microseconds sleep 50 ms, but 999 become 0
  // and return at once. Rounding up to 1 ms would take at least 1,000 microseconds and break the
  // limit of 900.
  for (Case const c : {Case{50'000, 50'000, 1'000'000}, Case{999, 0, 900}, Case{0, 0, 900}}) {
    // The shortest of a few tries, so that a busy machine's scheduling does not count as a wait.
    std::int64_t shortest = INT64_MAX;
    for (int attempt = 0; attempt < 5; ++attempt) {
      SocketSet set;
      auto const start = std::chrono::steady_clock::now();
      set.Select(TimeInterval(c.microseconds));
      std::int64_t const took =
          std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
      // The lower limit holds for each attempt, since a busy machine can lengthen a wait but not
      // shorten it. The upper limit is therefore checked on the shortest attempt alone.
      EXPECT_GE(took, c.atLeast) << c.microseconds;
      shortest = std::min(shortest, took);
    }
    EXPECT_LT(shortest, c.below) << c.microseconds;
  }
}

TEST(SocketSet, OneSocketForReadingAndWritingIsOneEntryAskingForBoth) {
  Pair pair;
  SocketSet set;
  set.AddReadSocket(pair.server);
  set.AddWriteSocket(pair.server);
  // A descriptor of -1 is ignored, so a caller may add a closed socket without checking it first.
  set.AddReadSocket(-1);
  set.AddWriteSocket(-1);
  EXPECT_EQ(set.Size(), 1u);
  EXPECT_EQ(set.RequestedEvents(pair.server), POLLIN | POLLOUT);
  // Insert returns the number of entries it added: 1 for the new peer, 0 for the server's
  // descriptor, which is already in the set.
  EXPECT_EQ(set.Insert(pollfd{pair.peer, POLLIN, 0}), 1u);
  EXPECT_EQ(set.Insert(pollfd{pair.server, POLLIN, 0}), 0u);

  // The server's end can be written to immediately, so this returns without using up its 100 ms.
  set.Select(TimeInterval(100'000));
  EXPECT_TRUE(set.ReadyForWrite(pair.server));
  EXPECT_FALSE(set.ReadyForRead(pair.server)) << "nothing was sent";
  // The peer's end could take data too, but poll reports only the events that were asked for.
  EXPECT_FALSE(set.ReadyForWrite(pair.peer)) << "asked only for reading";
  EXPECT_FALSE(set.ReadyForRead(-1));
  EXPECT_FALSE(set.ReadyForWrite(12345)) << "not in the set";

  ASSERT_TRUE(legacy_test::SendAll(pair.peer, "x"));
  EXPECT_TRUE(SelectReadSocket(pair.server, TimeInterval(1'000'000)));
  EXPECT_FALSE(SelectReadSocket(pair.peer, TimeInterval(20'000)));
  EXPECT_TRUE(SelectWriteSocket(pair.peer, TimeInterval(20'000)));
  ::close(pair.server);
}

TEST(CloseSocketIfNecessary, KeepsAFinishedResponseUnlessTheRequestOrTheServerSaysClose) {
  struct Case {
    char const* connection;  // null: no field
    bool keepAlive;
    bool finishResponse;
    // Whether the connection is still open after the call.
    bool kept;
  };
  // The value "close" counts in any of the three spellings. Without the field the server's setting
  // decides, and an unfinished response closes the connection even where both sides would keep it.
  Case const cases[] = {{"keep-alive", true, true, true}, {nullptr, true, true, true},  {"close", true, true, false},
                        {"Close", true, true, false},     {"CLOSE", true, true, false}, {nullptr, false, true, false},
                        {nullptr, true, false, false}};
  for (Case const& c : cases) {
    zn::HTTPServerConfiguration configuration;
    configuration.UseKeepAlive = c.keepAlive;
    Pair pair;
    std::vector<std::pair<std::string, std::string>> fields;
    if (c.connection != nullptr) fields.emplace_back("Connection", c.connection);
    auto request = legacy_test::Request(pair, configuration, HTTPMethod::GET, fields);
    StringReceiver sink;
    std::string text;
    sink(text);
    HTTPResponseWriter writer;
    writer(sink).Start(200, UTF8Ref("OK"));
    writer.InsertField(UTF8Ref("Content-Length"), UTF8Ref("2"));
    // The head promises 2 bytes. With only "o" sent, a client on a kept connection would take the
    // first byte of the next response as the missing one.
    writer.StartBody().Receive(ConstData(std::string_view(c.finishResponse ? "ok" : "o")));
    // The writer decides whether the response is finished at this call, so it must come before the
    // decision below.
    writer.ReceiveEnd();
    CloseSocketIfNecessary(*request, configuration, writer);
    EXPECT_EQ(request->connection.IsOpen(), c.kept)
        << (c.connection ? c.connection : "(none)") << " keep-alive " << c.keepAlive << " finished " << c.finishResponse;
  }
}

TEST(HTTPRequestParameters, TheForwardedAddressIsReadOnceAndKept) {
  zn::HTTPServerConfiguration const configuration;
  Pair pair;
  // The first address of the list is the one taken.
  auto request = legacy_test::Request(pair, configuration, HTTPMethod::GET, {{"X-Forwarded-For", "10.1.2.3, 10.9.9.9"}});
  EXPECT_EQ(request->GetForwardedOrClientIPAddress(), IPAddressUnified::IPv4(10, 1, 2, 3));
  request->headers.clear();
  request->headers.Add(UTF8Ref("X-Forwarded-For"), UTF8Ref("10.4.4.4"));
  EXPECT_EQ(request->GetForwardedOrClientIPAddress(), IPAddressUnified::IPv4(10, 1, 2, 3)) << "computed once";

  Pair other;
  // Text that is no address is passed over, and the connection's own client address is used
  // instead.
  auto plain = legacy_test::Request(other, configuration, HTTPMethod::GET, {{"X-Forwarded-For", "not an address"}});
  EXPECT_EQ(plain->GetForwardedOrClientIPAddress(), legacy_test::OutsideAddress());
}

}  // namespace connected_socket_test
