/*
 * Fills one path trie per method and picks the handler for a request from them. Each Add puts the
 * handler's rule in its own method's trie and a 405 placeholder in the others. Lookup then needs
 * only the trie of the request's method: with "/a" added for GET alone, a POST of "/a" finds the
 * placeholder.
 */
#include "Universe/HTTP/ZnHttp/HttpRequestRouter.h"

#include "Universe/HTTP/ZnHttp/HTTPResponse.h"
#include "Universe/HTTP/ZnHttp/HttpPluginRequestHandler.h"
#include "Universe/HTTP/ZnHttp/HttpRequest.h"

namespace zn {

namespace {

// Rules for the handler's own method outrank the placeholders of the other methods.
constexpr std::uint64_t kOwnMethodPriority = 256;
// Insert sorts rules by falling priority, so a path added for both GET and POST keeps its real
// handler ahead of the placeholder, whichever was added first.
constexpr std::uint64_t kPlaceholderPriority = 0;

}  // namespace

void HttpRequestRouter::MethodNotAllowedHandler::AsyncProcessRequestImpl(std::shared_ptr<HttpSession> session,
                                                                         HttpRequest const&,
                                                                         HttpCompletion completion) {
  session->AsyncSendResponse(ErrorHTTPResponse(405), std::move(completion));
}

void HttpRequestRouter::Add(HTTPMethod method, std::string_view path, std::unique_ptr<HttpRequestHandler> handler) {
  Add(method, path, Rule{{}, nullptr, kOwnMethodPriority}, std::move(handler));
}

void HttpRequestRouter::Add(HTTPMethod method, std::string_view path, Rule const& rule,
                            std::unique_ptr<HttpRequestHandler> handler) {
  // The router owns the handler and the tries hold bare pointers. Growth of the vector moves the
  // owners, not the handlers, so the pointers stay good.
  m_handlers.push_back(std::move(handler));
  HttpRequestHandler* const added = m_handlers.back().get();
  for (unsigned i = 0; i < kHTTPMethodCount; ++i) {
    if (i == static_cast<unsigned>(method)) {
      Rule own = rule;
      own.handler = added;
      m_tries[i].Insert(path, std::move(own));
    } else {
      m_tries[i].Insert(path, Rule{{}, &m_methodNotAllowed, kPlaceholderPriority});
    }
  }
}

void HttpRequestRouter::Register(HTTPMethod method, std::unique_ptr<HTTPPlugIn> plugIn) {
  // Taken before the plug-in is moved into its handler on the next line.
  std::string const path = plugIn->FirstPath();
  Add(method, path, std::make_unique<HttpPluginRequestHandler>(std::move(plugIn)));
}

HttpRequestHandler* HttpRequestRouter::Lookup(HttpRequest const& request) const {
  unsigned const method = static_cast<unsigned>(request.method);
  if (method >= kHTTPMethodCount) return nullptr;
  URLInfo const& target = request.parsedTarget;
  std::string_view path;
  if (target.HasPath()) path = AsStringView(target.Path().UText());
  auto const& rules = m_tries[method].FindLongestPathPrefix(path);
  for (auto const& rule : rules) {
    // A refusing guard passes the request to the next rule of the same node, not to a shorter
    // prefix.
    if ((!rule.guard || rule.guard(request.headers)) && rule.handler != nullptr) return rule.handler;
  }
  return nullptr;
}

}  // namespace zn
