#pragma once
// The router of the local server: one path trie per method; a request goes to the handler of
// the longest registered prefix of its path that ends at a segment boundary, letters compared
// without regard to ASCII case. A path registered under one method sits in every other
// method's trie with the router's method-not-allowed handler, so that a known path asked with
// the wrong method is answered 405 rather than by a shorter prefix.
//
// The router is filled before the server starts and only read afterwards; Lookup is const,
// allocates nothing and may run on every I/O thread at once.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include <boost/container/small_vector.hpp>

#include "Core/Ascii/Ascii.h"
#include "Universe/HTTP/ZnHttp/HTTPHeaders.h"
#include "Universe/HTTP/ZnHttp/HttpRequestRules.h"
#include "Universe/HTTP/ZnHttp/HttpSessionPort.h"

class HTTPPlugIn;
class URLInfo;

namespace zn {

class HttpRequest;

class HttpRequestHandler {
 public:
  virtual ~HttpRequestHandler() = default;
  // 0: as the server's transport says; 1: no client certificate needed; 2: one is required.
  virtual int ClientCertificateRequirement() const { return 0; }
  virtual bool RequireDescendant() const { return true; }
  virtual bool AcceptOnlyHttpsConnections() const { return false; }
  // The route's name in the server metrics; empty: the request is not measured.
  virtual std::string MetricRoute(URLInfo const&) { return std::string(); }
  // Starts handling one request; calls the completion exactly once.
  virtual void AsyncProcessRequestImpl(std::shared_ptr<HttpSession> session, HttpRequest const& request,
                                       HttpCompletion completion) = 0;
};

template <typename Handler>
class HttpRequestPathTrie {
 public:
  struct Rule {
    // Empty: the rule applies to every request.
    std::function<bool(HTTPHeaders const&)> guard;
    Handler* handler = nullptr;
    std::uint64_t priority = 0;
  };
  using Rules = boost::container::small_vector<Rule, 1>;

  struct Node;

  // An edge labelled with a run of lower-case characters.
  struct CompressedBody {
    std::string label;
    std::unique_ptr<Node> child;
    Node const* Traverse(std::string_view& path) const;
  };

  // A fan-out on one lower-case character.
  struct BranchingBody {
    std::string characters;
    std::vector<std::unique_ptr<Node>> children;
    Node const* Traverse(std::string_view& path) const;
    Node* Consume(std::string_view& path);
    Node* Add(char character, std::string_view label, std::unique_ptr<Node> child);
  };

  struct Node {
    std::variant<CompressedBody, BranchingBody> body;
    Rules rules;
  };

  HttpRequestPathTrie() = default;
  HttpRequestPathTrie(HttpRequestPathTrie&&) noexcept = default;
  HttpRequestPathTrie& operator=(HttpRequestPathTrie&&) noexcept = default;

  void Insert(std::string_view path, Rule rule);
  // The rules of the deepest node reached at a segment boundary (even when that list is empty);
  // the path is advanced over what was matched.
  Rules const& FindLongestPathPrefix(std::string_view& path) const;

 private:
  static char Lower(char c) { return static_cast<char>(Ascii::ToLowercase(static_cast<unsigned char>(c))); }
  static std::string LowerCase(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) c = Lower(c);
    return lower;
  }
  static std::unique_ptr<Node> MakeNode(std::string label, std::unique_ptr<Node> child) {
    auto node = std::make_unique<Node>();
    node->body = CompressedBody{std::move(label), std::move(child)};
    return node;
  }
  Node* ConsumeCompressed(Node& node, std::string_view& path);

  Node m_root;
};

class HttpRequestRouter {
 public:
  using Trie = HttpRequestPathTrie<HttpRequestHandler>;
  using Rule = Trie::Rule;

  class MethodNotAllowedHandler : public HttpRequestHandler {
   public:
    void AsyncProcessRequestImpl(std::shared_ptr<HttpSession> session, HttpRequest const& request,
                                 HttpCompletion completion) override;
  };

  HttpRequestRouter() = default;
  // The tries' placeholder rules point at this router's own method-not-allowed handler.
  HttpRequestRouter(HttpRequestRouter const&) = delete;
  HttpRequestRouter& operator=(HttpRequestRouter const&) = delete;

  void Add(HTTPMethod method, std::string_view path, std::unique_ptr<HttpRequestHandler> handler);
  void Add(HTTPMethod method, std::string_view path, Rule const& rule, std::unique_ptr<HttpRequestHandler> handler);
  // A blocking plug-in, under its first path: run on threads of its own by a
  // HttpPluginRequestHandler that owns it.
  void Register(HTTPMethod method, std::unique_ptr<HTTPPlugIn> plugIn);
  // A plug-in that is a route handler too answers its requests itself: routed directly.
  template <typename PlugIn>
  requires(std::is_base_of_v<HttpRequestHandler, PlugIn> && std::is_base_of_v<HTTPPlugIn, PlugIn>)
  void Register(HTTPMethod method, std::unique_ptr<PlugIn> plugIn) {
    std::string const path = plugIn->FirstPath();
    Add(method, path, std::unique_ptr<HttpRequestHandler>(plugIn.release()));
  }
  // The handler for the request, or null (the session answers 501).
  HttpRequestHandler* Lookup(HttpRequest const& request) const;

  MethodNotAllowedHandler const& MethodNotAllowed() const { return m_methodNotAllowed; }

 private:
  std::vector<std::unique_ptr<HttpRequestHandler>> m_handlers;
  std::array<Trie, kHTTPMethodCount> m_tries;
  MethodNotAllowedHandler m_methodNotAllowed;
};

// ---------------------------------------------------------------------------------------------

template <typename Handler>
auto HttpRequestPathTrie<Handler>::CompressedBody::Traverse(std::string_view& path) const -> Node const* {
  if (path.size() < label.size()) return nullptr;
  for (std::size_t i = 0; i < label.size(); ++i) {
    if (Lower(path[i]) != label[i]) return nullptr;
  }
  path.remove_prefix(label.size());
  return child.get();
}

template <typename Handler>
auto HttpRequestPathTrie<Handler>::BranchingBody::Traverse(std::string_view& path) const -> Node const* {
  std::size_t const branch = characters.find(Lower(path.front()));
  if (branch == std::string::npos) return nullptr;
  path.remove_prefix(1);
  return children[branch].get();
}

template <typename Handler>
auto HttpRequestPathTrie<Handler>::BranchingBody::Add(char character, std::string_view label,
                                                      std::unique_ptr<Node> child) -> Node* {
  characters += Lower(character);
  children.push_back(label.empty() ? std::move(child) : MakeNode(LowerCase(label), std::move(child)));
  return children.back().get();
}

template <typename Handler>
auto HttpRequestPathTrie<Handler>::BranchingBody::Consume(std::string_view& path) -> Node* {
  char const first = Lower(path.front());
  path.remove_prefix(1);
  std::size_t const branch = characters.find(first);
  if (branch != std::string::npos) return children[branch].get();
  // A new branch with the rest of the path as one label. A path that ends at the branch
  // character has an empty label here and no child, so that longer paths below it still
  // find its rules.
  std::string_view const rest = path;
  path = std::string_view();
  characters += first;
  auto node = std::make_unique<Node>();
  Node* reached = node.get();
  if (!rest.empty()) {
    auto end = std::make_unique<Node>();
    reached = end.get();
    node->body = CompressedBody{LowerCase(rest), std::move(end)};
  }
  children.push_back(std::move(node));
  return reached;
}

template <typename Handler>
auto HttpRequestPathTrie<Handler>::ConsumeCompressed(Node& node, std::string_view& path) -> Node* {
  auto& body = std::get<CompressedBody>(node.body);
  std::string& label = body.label;
  if (label.empty()) {
    label = LowerCase(path);
    path = std::string_view();
    body.child = std::make_unique<Node>();
    return body.child.get();
  }
  std::size_t const shorter = std::min(label.size(), path.size());
  std::size_t d = 0;
  while (d < shorter && label[d] == Lower(path[d])) ++d;
  if (d == label.size()) {
    path.remove_prefix(d);
    return body.child.get();
  }
  if (d == path.size()) {
    auto split = MakeNode(label.substr(d), std::move(body.child));
    label.resize(d);
    body.child = std::move(split);
    path = std::string_view();
    return body.child.get();
  }
  BranchingBody branching;
  branching.Add(label[d], std::string_view(label).substr(d + 1), std::move(body.child));
  auto fresh = std::make_unique<Node>();
  Node* const reached = fresh.get();
  branching.Add(path[d], path.substr(d + 1), std::move(fresh));
  path = std::string_view();
  if (d > 0) {
    label.resize(d);
    auto holder = std::make_unique<Node>();
    holder->body = std::move(branching);
    body.child = std::move(holder);
  } else {
    node.body = std::move(branching);
  }
  return reached;
}

template <typename Handler>
void HttpRequestPathTrie<Handler>::Insert(std::string_view path, Rule rule) {
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  Node* node = &m_root;
  while (!path.empty()) {
    if (std::holds_alternative<CompressedBody>(node->body)) {
      node = ConsumeCompressed(*node, path);
    } else {
      node = std::get<BranchingBody>(node->body).Consume(path);
    }
  }
  auto& rules = node->rules;
  auto position = rules.begin();
  while (position != rules.end() && position->priority > rule.priority) ++position;
  rules.insert(position, std::move(rule));
}

template <typename Handler>
auto HttpRequestPathTrie<Handler>::FindLongestPathPrefix(std::string_view& path) const -> Rules const& {
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  Rules const* result = &m_root.rules;
  Node const* node = &m_root;
  while (!path.empty()) {
    Node const* next = nullptr;
    if (auto const* compressed = std::get_if<CompressedBody>(&node->body)) {
      next = compressed->Traverse(path);
    } else {
      auto const& branching = std::get<BranchingBody>(node->body);
      if (branching.characters.empty()) break;
      next = branching.Traverse(path);
    }
    if (next == nullptr) break;
    node = next;
    if (path.empty() || path.front() == '/') result = &node->rules;
  }
  return *result;
}

}  // namespace zn
