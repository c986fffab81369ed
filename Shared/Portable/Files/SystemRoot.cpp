#include "Files/SystemRoot.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

namespace {

std::string SystemRootNormalized(std::string_view root, char const* variable = "ZLN_ROOT") {
  if (root.empty()) return std::string();
  if (root.front() != '/') {
    throw InvalidSystemRoot(std::string(variable) + " must be an absolute path: \"" + std::string(root) + "\"");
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

constexpr char kMachineVariable[] = "ZLN_MACHINE_ROOT";

// None while the machine root follows the root.
std::optional<std::string>& MachineRoot() {
  static std::optional<std::string> root = [] {
    char const* value = std::getenv(kMachineVariable);
    return value != nullptr ? std::optional<std::string>(SystemRootNormalized(value, kMachineVariable))
                            : std::nullopt;
  }();
  return root;
}

bool HasDotComponent(std::string_view path) {
  for (std::size_t at = 0; at < path.size();) {
    std::size_t const end = std::min(path.find('/', at), path.size());
    std::string_view const part = path.substr(at, end - at);
    if (part == "." || part == "..") return true;
    at = end + 1;
  }
  return false;
}

// The path with its "." and ".." components taken away, as the system reads them: ".." at the
// top stays at "/", so "/../.." is "/". Other components keep their text.
std::string WithoutDotComponents(std::string_view path) {
  std::vector<std::string_view> parts;
  for (std::size_t at = 0; at < path.size();) {
    std::size_t const end = std::min(path.find('/', at), path.size());
    std::string_view const part = path.substr(at, end - at);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    at = end + 1;
  }
  std::string result;
  for (std::string_view const part : parts) result.append("/").append(part);
  // A path that named a folder keeps saying so.
  if (result.empty() || path.back() == '/' || path.ends_with("/.") || path.ends_with("/..")) result += '/';
  return result;
}

// `contained`: the path is one the programs write or delete under the storage root, whose ".."
// must not climb out of it; the components are then resolved first, and the result is checked to
// lie under the root. The machine the inspectors read keeps its paths as written, for the system
// to resolve (a ".." after a link there means what the machine's own system makes of it).
std::string Joined(std::string const& root, std::string_view absolutePath, bool contained) {
  if (absolutePath.empty() || absolutePath.front() != '/') {
    throw InvalidSystemRoot("not an absolute system path: \"" + std::string(absolutePath) + "\"");
  }
  std::string result = root;
  if (!contained) return result.append(absolutePath);
  if (!root.empty() && HasDotComponent(absolutePath)) {
    result.append(WithoutDotComponents(absolutePath));
  } else {
    result.append(absolutePath);
  }
  if (result.compare(0, root.size(), root) != 0 || (result.size() > root.size() && result[root.size()] != '/')) {
    throw InvalidSystemRoot("the system path \"" + std::string(absolutePath) + "\" leaves the root");
  }
  return result;
}

}  // namespace

namespace SystemRoot {

std::string const& Path() { return Root(); }

std::string Resolve(std::string_view absolutePath) { return Joined(Path(), absolutePath, true); }

void Reset(std::string_view root) { Root() = SystemRootNormalized(root); }

std::string const& MachinePath() {
  std::optional<std::string> const& machine = MachineRoot();
  return machine ? *machine : Path();
}

std::string ResolveMachine(std::string_view absolutePath) { return Joined(MachinePath(), absolutePath, false); }

void ResetMachine(std::string_view root) { MachineRoot() = SystemRootNormalized(root, kMachineVariable); }

void FollowRoot() { MachineRoot().reset(); }

}  // namespace SystemRoot
