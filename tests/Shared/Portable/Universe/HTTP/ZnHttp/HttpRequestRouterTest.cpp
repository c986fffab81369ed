// The router filled as the server manager fills it: longest prefix at segment boundaries, any
// letter case, 405 for a known path asked with another method, no handler in between; and the
// trie's rules of insertion. Lookup allocates nothing.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/AllocationCounter.h"
#include "Universe/HTTP/ZnHttp/HTTPResponse.h"
#include "Universe/HTTP/ZnHttp/HttpRequest.h"
#include "Universe/HTTP/ZnHttp/HttpRequestRouter.h"
#include "tests/UStringText.h"

namespace http_request_router_test {

using zln_test::Text;

class NamedHandler : public zn::HttpRequestHandler {
 public:
  explicit NamedHandler(std::string name) : name(std::move(name)) {}
  void AsyncProcessRequestImpl(std::shared_ptr<zn::HttpSession>, zn::HttpRequest const&,
                               zn::HttpCompletion completion) override {
    completion({});
  }
  std::string name;
};

// Keeps the response it is asked to send and completes at once.
class SessionDouble : public zn::HttpSession {
 public:
  void AsyncSendResponse(HTTPResponse response, zn::HttpCompletion completion) override {
    sent.emplace(std::move(response));
    completion({});
  }
  std::optional<HTTPResponse> sent;
};

std::unique_ptr<NamedHandler> Named(std::string name) { return std::make_unique<NamedHandler>(std::move(name)); }

zn::HttpRequest Request(HTTPMethod method, std::string const& target) {
  zn::HttpRequest request;
  request.method = method;
  request.SetTarget(ConstData(target));
  return request;
}

// The routes of the server manager, in its order.
class AgentRoutes : public ::testing::Test {
 protected:
  AgentRoutes() {
    router.Add(HTTPMethod::POST, "/scanner/upload", Named("upload"));
    router.Add(HTTPMethod::GET, "/scanner/status", Named("status"));
    router.Add(HTTPMethod::DELETE, "/scanner/delete", Named("delete"));
    router.Add(HTTPMethod::GET, "/scanner/notifications", Named("notifications"));
    router.Add(HTTPMethod::GET, "site", Named("site"));
    router.Add(HTTPMethod::GET, "/", Named("/"));
    router.Add(HTTPMethod::GET, "/site/file", Named("site-file"));
  }

  // The handler's name, "405" for the method-not-allowed handler, "none" for no handler.
  std::string Route(HTTPMethod method, std::string const& target) const {
    zn::HttpRequest const request = Request(method, target);
    zn::HttpRequestHandler* const handler = router.Lookup(request);
    if (handler == nullptr) return "none";
    if (handler == &router.MethodNotAllowed()) return "405";
    auto* named = dynamic_cast<NamedHandler*>(handler);
    return named ? named->name : "unknown";
  }

  zn::HttpRequestRouter router;
};

struct RouteCase {
  HTTPMethod method;
  std::string target;
  std::string handler;
};

void PrintTo(RouteCase const& c, std::ostream* os) { *os << int(c.method) << " " << c.target; }

class Routes : public AgentRoutes, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(Routes, GoToTheLongestPrefixAtABoundary) {
  EXPECT_EQ(Route(GetParam().method, GetParam().target), GetParam().handler);
}

using M = HTTPMethod;

INSTANTIATE_TEST_SUITE_P(
    Agent, Routes,
    ::testing::Values(RouteCase{M::GET, "/site/file", "site-file"}, RouteCase{M::GET, "/site/file/x", "site-file"},
                      RouteCase{M::GET, "/SITE/FILE", "site-file"}, RouteCase{M::GET, "/site", "site"},
                      RouteCase{M::GET, "/site?x", "site"}, RouteCase{M::GET, "/site/files", "site"},
                      RouteCase{M::GET, "/Site/", "site"}, RouteCase{M::GET, "/0123abcd", "/"},
                      RouteCase{M::GET, "/scanner", "/"}, RouteCase{M::GET, "/sitex", "/"},
                      RouteCase{M::GET, "/", "/"}, RouteCase{M::GET, "", "/"}, RouteCase{M::GET, "/scanner/", "none"},
                      RouteCase{M::GET, "/s", "none"}, RouteCase{M::GET, "/si", "none"},
                      RouteCase{M::GET, "/scanner/status", "status"},
                      RouteCase{M::GET, "/scanner/notifications/1", "notifications"},
                      RouteCase{M::POST, "/scanner/upload", "upload"},
                      RouteCase{M::DELETE, "/scanner/delete", "delete"}, RouteCase{M::GET, "/scanner/upload", "405"},
                      RouteCase{M::POST, "/scanner/status", "405"}, RouteCase{M::HEAD, "/", "405"},
                      RouteCase{M::HEAD, "/0123abcd", "405"}, RouteCase{M::PUT, "/scanner/upload", "405"},
                      RouteCase{M::OPTIONS, "/site/file", "405"}, RouteCase{M::POST, "/sitex", "405"}));

TEST_F(AgentRoutes, MethodNotAllowedAnswers405) {
  zn::HttpRequest const request = Request(M::GET, "/scanner/upload");
  auto session = std::make_shared<SessionDouble>();
  int completions = 0;
  router.Lookup(request)->AsyncProcessRequestImpl(session, request, [&](boost::system::error_code ec) {
    ++completions;
    EXPECT_FALSE(ec);
  });
  EXPECT_EQ(completions, 1);
  ASSERT_TRUE(session->sent.has_value());
  EXPECT_EQ(session->sent->status, 405);
  EXPECT_EQ(Text(session->sent->body.Ref()), Text(ErrorHTTPResponse(405).body.Ref()));
}

TEST_F(AgentRoutes, LookupAllocatesNothing) {
  std::vector<zn::HttpRequest> requests;
  for (auto const* target : {"/site/file/x", "/SITE/FILE", "/0123abcd", "/scanner/", "/site?x", "/scanner/status"}) {
    requests.push_back(Request(M::GET, target));
  }
  requests.push_back(Request(M::HEAD, "/"));
  std::uint64_t const before = allocationCount.load();
  int found = 0;
  for (auto const& request : requests) found += router.Lookup(request) != nullptr;
  EXPECT_EQ(allocationCount.load(), before);
  EXPECT_EQ(found, 6);
}

TEST(HttpRequestRouter, ALaterRegistrationOfAPathWins) {
  zn::HttpRequestRouter router;
  router.Add(M::GET, "/x", Named("first"));
  router.Add(M::GET, "/X", Named("second"));
  auto* handler = dynamic_cast<NamedHandler*>(router.Lookup(Request(M::GET, "/x/y")));
  ASSERT_NE(handler, nullptr);
  EXPECT_EQ(handler->name, "second");
}

TEST(HttpRequestRouter, GuardsAndPrioritiesChooseAmongTheRulesOfANode) {
  zn::HttpRequestRouter router;
  zn::HttpRequestRouter::Rule guarded;
  guarded.guard = [](HTTPHeaders const& fields) { return fields.contains(HTTPHeaders::Range); };
  guarded.priority = 300;
  router.Add(M::GET, "/f", Named("plain"));
  router.Add(M::GET, "/f", guarded, Named("ranged"));
  zn::HttpRequest request = Request(M::GET, "/f");
  EXPECT_EQ(dynamic_cast<NamedHandler*>(router.Lookup(request))->name, "plain");
  request.headers.Add(UTF8Ref("range"), UTF8Ref("bytes=0-1"));
  EXPECT_EQ(dynamic_cast<NamedHandler*>(router.Lookup(request))->name, "ranged");
  // Another method's placeholder has the lowest priority: the POST handler outranks it.
  router.Add(M::POST, "/f", Named("posted"));
  EXPECT_EQ(dynamic_cast<NamedHandler*>(router.Lookup(Request(M::POST, "/f")))->name, "posted");
}

TEST(HttpRequestRouter, AMethodOutsideTheTableHasNoHandler) {
  zn::HttpRequestRouter router;
  router.Add(M::GET, "/", Named("/"));
  zn::HttpRequest request = Request(M::GET, "/");
  request.method = static_cast<HTTPMethod>(8);
  EXPECT_EQ(router.Lookup(request), nullptr);
}

using Trie = zn::HttpRequestPathTrie<zn::HttpRequestHandler>;

// The handler names of the rules found for a path, and what is left of the path.
std::pair<std::vector<std::string>, std::string> Find(Trie const& trie, std::string_view path) {
  std::vector<std::string> names;
  for (auto const& rule : trie.FindLongestPathPrefix(path)) names.push_back(static_cast<NamedHandler*>(rule.handler)->name);
  return {names, std::string(path)};
}

TEST(HttpRequestPathTrie, APathWithTwoSlashesDropsOnlyOne) {
  NamedHandler x("x");
  Trie trie;
  trie.Insert("//x", Trie::Rule{{}, &x, 256});
  EXPECT_EQ(Find(trie, "//x").first, std::vector<std::string>{"x"});
  EXPECT_EQ(Find(trie, "//x/y"), (std::pair<std::vector<std::string>, std::string>{{"x"}, "/y"}));
  EXPECT_TRUE(Find(trie, "/x").first.empty());
}

TEST(HttpRequestPathTrie, RulesKeepDescendingPriorityLaterFirstAmongEquals) {
  NamedHandler a("a"), b("b"), c("c"), d("d");
  Trie trie;
  trie.Insert("/p", Trie::Rule{{}, &a, 10});
  trie.Insert("/p", Trie::Rule{{}, &b, 20});
  trie.Insert("/p", Trie::Rule{{}, &c, 10});
  trie.Insert("/p", Trie::Rule{{}, &d, 0});
  EXPECT_EQ(Find(trie, "/p").first, (std::vector<std::string>{"b", "c", "a", "d"}));
}

TEST(HttpRequestPathTrie, SplitsAndBranchesKeepEveryPath) {
  NamedHandler abc("abc"), abd("abd"), ab("ab"), abcx("abcx"), q("q"), abe("abe");
  Trie trie;
  trie.Insert("/abc", Trie::Rule{{}, &abc, 256});
  trie.Insert("/abd", Trie::Rule{{}, &abd, 256});
  trie.Insert("/ab", Trie::Rule{{}, &ab, 256});
  trie.Insert("/abcx", Trie::Rule{{}, &abcx, 256});
  trie.Insert("/q", Trie::Rule{{}, &q, 256});
  // One character after an existing fan-out: its descendants still find its rules.
  trie.Insert("/abe", Trie::Rule{{}, &abe, 256});
  using Found = std::pair<std::vector<std::string>, std::string>;
  EXPECT_EQ(Find(trie, "/abc"), (Found{{"abc"}, ""}));
  EXPECT_EQ(Find(trie, "/ABD/1"), (Found{{"abd"}, "/1"}));
  EXPECT_EQ(Find(trie, "/ab/z"), (Found{{"ab"}, "/z"}));
  EXPECT_EQ(Find(trie, "/abcx"), (Found{{"abcx"}, ""}));
  EXPECT_EQ(Find(trie, "/abcy").first, std::vector<std::string>{});
  EXPECT_EQ(Find(trie, "/q/r").first, std::vector<std::string>{"q"});
  EXPECT_EQ(Find(trie, "/abe").first, std::vector<std::string>{"abe"});
  EXPECT_EQ(Find(trie, "/abe/more").first, std::vector<std::string>{"abe"});
  EXPECT_TRUE(Find(trie, "/a").first.empty());
  EXPECT_TRUE(Find(trie, "/z").first.empty());
}

}  // namespace http_request_router_test
