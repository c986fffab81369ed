// The registration request's header handler: the extra headers after the base's lines, the
// connection's local address, and the reply's date taken only from a line of its own.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Client/Relays/Registration/HeaderHandlers/RegisterHeaderHandler.h"

namespace register_header_handler_test {

// Checks what the handler adds to a registration request and what it takes from the reply, without
// a relay. The request tests pass a CopiedUString in and compare the text that comes back. The
// address tests hand AddSocketAddress a descriptor, either one from Loopback or an invalid one,
// and collect the callback's argument in a vector. Two of the ten slots are named here and the
// rest are empty.
std::array<std::string, ITClientHeaderHandler::kNames> Names() {
  return {"x-zelnor-itclient-computerid:", "x-zelnor-clientregister-version:", "", "", "", "", "", "", "", ""};
}

// A connected loopback TCP socket; both ends closed at the end.
class Loopback {
 public:
  Loopback() {
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // Port 0 from the zeroed address lets the system choose a free one; getsockname then writes
    // that port into address, which the connect below needs.
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(m_listener, 1) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("no loopback listener");
    m_client = ::socket(AF_INET, SOCK_STREAM, 0);
    // The connection completes in the listener's queue, so no accept is needed before connect
    // returns.
    if (::connect(m_client, reinterpret_cast<sockaddr*>(&address), length) != 0)
      throw std::runtime_error("no loopback connection");
  }
  ~Loopback() {
    ::close(m_client);
    ::close(m_listener);
  }
  int Client() const { return m_client; }

 private:
  int m_listener = -1;
  int m_client = -1;
};

TEST(RegisterHeaderHandler, AppendsTheExtraHeadersAfterTheBaseLines) {
  RegisterHeaderHandler handler("x-zelnor-itclient-relay-chain: 1\r\n", Names(), nullptr);
  CopiedUString<UTF8> request(UTF8Ref("GET / HTTP/1.0\r\n"));
  handler.ProcessRequestHeader(request);
  std::string const text(AsStringView(request.Ref()));
  std::size_t const agent = text.find("User-Agent:");
  std::size_t const extra = text.find("x-zelnor-itclient-relay-chain: 1\r\n");
  ASSERT_NE(agent, std::string::npos) << text;
  ASSERT_NE(extra, std::string::npos) << text;
  EXPECT_LT(agent, extra);
  // Start plus length equals the size, so the extra header is the very last thing in the request.
  EXPECT_EQ(text.size(), extra + std::string("x-zelnor-itclient-relay-chain: 1\r\n").size());
}

TEST(RegisterHeaderHandler, NamesTheLocalAddressOfTheConnectionAndHandsItOn) {
  Loopback const loopback;
  std::vector<std::string> told;
  RegisterHeaderHandler handler("", Names(), [&](std::string const& address) { told.push_back(address); });
  CopiedUString<UTF8> request;
  handler.AddSocketAddress(request, loopback.Client());
  EXPECT_EQ(std::string(AsStringView(request.Ref())), "x-zln-persistent-address: 127.0.0.1\r\n");
  EXPECT_EQ(told, std::vector<std::string>{"127.0.0.1"});
}

TEST(RegisterHeaderHandler, ASocketWithoutAddressAddsNoLineButIsStillReported) {
  std::vector<std::string> told;
  RegisterHeaderHandler handler("", Names(), [&](std::string const& address) { told.push_back(address); });
  CopiedUString<UTF8> request;
  // -1 names no open socket, so there is no local address to read: the request stays empty while
  // the callback is told an empty string.
  handler.AddSocketAddress(request, -1);
  EXPECT_TRUE(request.empty());
  EXPECT_EQ(told, std::vector<std::string>{""});
}

TEST(RegisterHeaderHandler, TheDateComesOnlyFromItsOwnLine) {
  RegisterHeaderHandler handler("", Names(), nullptr);
  // x-lastupdate ends in the letters of date and stands after the real line, so a search that
  // ignored line starts could pick up its 0.
  handler.ProcessResponseHeader(UTF8Ref(
      "http/1.0 200 ok\r\ndate: sat, 19 dec 2026 10:00:00 gmt\r\nx-lastupdate: 0\r\nx-zelnor-itclient-computerid: "
      "5,0,52311\r\nx-zelnor-clientregister-version: 9.5.1.2 extra\r\n"));
  EXPECT_EQ(handler.DateValue(), "sat, 19 dec 2026 10:00:00 gmt");
  EXPECT_EQ(handler.Value(0), "5,0,52311");
  EXPECT_EQ(handler.Value(1), "9.5.1.2 extra");
}

}  // namespace register_header_handler_test
