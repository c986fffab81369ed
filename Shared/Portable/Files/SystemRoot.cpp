#include "Files/SystemRoot.h"

#include <cstdlib>

namespace {

std::string SystemRootNormalized(std::string_view root) {
  if (root.empty()) return std::string();
  if (root.front() != '/') {
    throw InvalidSystemRoot("ZLN_ROOT must be an absolute path: \"" + std::string(root) + "\"");
  }
  while (!root.empty() && root.back() == '/') root.remove_suffix(1);
  return std::string(root);
}

std::string FromEnvironment() {
  char const* value = std::getenv("ZLN_ROOT");
  return SystemRootNormalized(value ? std::string_view(value) : std::string_view());
}

// Made once, under the thread-safe initialisation of a function-local static.
std::string& Root() {
  static std::string root = FromEnvironment();
  return root;
}

}  // namespace

namespace SystemRoot {

std::string const& Path() { return Root(); }

std::string Resolve(std::string_view absolutePath) {
  if (absolutePath.empty() || absolutePath.front() != '/') {
    throw InvalidSystemRoot("not an absolute system path: \"" + std::string(absolutePath) + "\"");
  }
  std::string result = Path();
  result.append(absolutePath);
  return result;
}

void Reset(std::string_view root) { Root() = SystemRootNormalized(root); }

}  // namespace SystemRoot
