// What a peer sends to the server over a connection, fed to a real session over a socket pair:
// heads, bodies, several requests in a row, the agent's User-Agent words. Whatever comes, the
// session answers only complete heads of the server's form ("HTTP/1.1 ", a Date line, an empty
// line), ends when the peer has nothing more to say, and gives its connection slot back.

#include <sys/socket.h>

#include <string>
#include <string_view>

#include <boost/asio/local/connect_pair.hpp>

#include "Universe/HTTP/Metrics/Metrics.h"
#include "Universe/HTTP/ZnHttp/HTTPResponse.h"
#include "Universe/HTTP/ZnHttp/Server/HttpServer.h"
#include "Universe/HTTP/ZnHttp/Server/HttpServerSession.h"
#include "fuzz/FuzzInput.h"

namespace {

class Answer : public zn::HttpRequestHandler {
 public:
  explicit Answer(bool httpsOnly) : m_httpsOnly(httpsOnly) {}
  bool AcceptOnlyHttpsConnections() const override { return m_httpsOnly; }
  std::string MetricRoute(URLInfo const&) override { return "/r"; }
  void AsyncProcessRequestImpl(std::shared_ptr<zn::HttpSession> session, zn::HttpRequest const& request,
                               zn::HttpCompletion completion) override {
    HTTPResponse response(200, UTF8Ref("ok"));
    zn::ZelnorVersionOf(request.headers.ValueOrEmpty(UTF8Ref("User-Agent")));
    session->AsyncSendResponse(std::move(response), std::move(completion));
  }

 private:
  bool m_httpsOnly;
};

struct Harness {
  Harness() : pool(1), server(pool, SharedSslContext(), configuration, 2, registry) {
    configuration.ReadTimeOut = std::chrono::seconds(2);
    configuration.KeepAliveTimeOut = std::chrono::seconds(2);
    server.Router().Add(HTTPMethod::GET, "/r", std::make_unique<Answer>(false));
    server.Router().Add(HTTPMethod::POST, "/r", std::make_unique<Answer>(false));
    server.Router().Add(HTTPMethod::GET, "/secure", std::make_unique<Answer>(true));
  }
  zn::HTTPServerConfiguration configuration;
  MetricsCollectorRegistry registry;
  zn::io_context_pool pool;
  zn::HttpServer server;
};

Harness& TheHarness() {
  static Harness* const harness = new Harness;
  return *harness;
}

void CheckAnswers(std::string_view answers) {
  while (!answers.empty()) {
    fuzz::Check(answers.substr(0, 9) == "HTTP/1.1 ", "an answer that is no status line");
    std::size_t const end = answers.find("\r\n\r\n");
    fuzz::Check(end != std::string_view::npos, "an answer without the end of its head");
    std::string_view const head = answers.substr(0, end + 4);
    fuzz::Check(head.find("\r\nDate: ") != std::string_view::npos, "a head without its date");
    std::size_t const field = head.find("\r\nContent-Length: ");
    fuzz::Check(field != std::string_view::npos, "a head without its length");
    std::size_t const length = std::stoul(std::string(head.substr(field + 18, 6)));
    fuzz::Check(answers.size() >= head.size() + length, "a body shorter than its length");
    answers.remove_prefix(head.size() + length);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  if (fuzz::OverCap(size, 3 * zn::kHeaderSectionLimit)) return 0;
  Harness& harness = TheHarness();
  boost::asio::io_context& context = harness.pool.At(0);
  boost::asio::local::stream_protocol::socket ours(context), theirs(context);
  boost::asio::local::connect_pair(ours, theirs);
  std::string const input(reinterpret_cast<char const*>(data), size);
  boost::asio::write(theirs, boost::asio::buffer(input));
  theirs.shutdown(boost::asio::socket_base::shutdown_send);
  harness.server.Metrics().activeConnections.Increment();
  {
    auto session = std::make_shared<zn::HttpServerSession>(
        zn::AnyStream(std::move(ours), std::chrono::seconds(2), std::chrono::seconds(2)), nullptr, harness.server,
        harness.configuration);
    session->Run(false);
  }
  // The session ends when the peer's end of stream has been read, or on its time-outs.
  for (int round = 0; round < 200 && harness.server.Metrics().activeConnections.Collect() != 0; ++round) {
    context.restart();
    context.run_for(std::chrono::milliseconds(20));
  }
  fuzz::Check(harness.server.Metrics().activeConnections.Collect() == 0, "a session that did not end");
  std::string answers;
  boost::system::error_code ec;
  char buffer[4096];
  for (;;) {
    std::size_t const got = theirs.read_some(boost::asio::buffer(buffer), ec);
    if (ec) break;
    answers.append(buffer, got);
  }
  CheckAnswers(answers);
  return 0;
}
