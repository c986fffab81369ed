#include "Files/SystemRoot.h"

#include <cstdlib>
#include <optional>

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

std::string Joined(std::string const& root, std::string_view absolutePath) {
  if (absolutePath.empty() || absolutePath.front() != '/') {
    throw InvalidSystemRoot("not an absolute system path: \"" + std::string(absolutePath) + "\"");
  }
  std::string result = root;
  result.append(absolutePath);
  return result;
}

}  // namespace

namespace SystemRoot {

std::string const& Path() { return Root(); }

std::string Resolve(std::string_view absolutePath) { return Joined(Path(), absolutePath); }

void Reset(std::string_view root) { Root() = SystemRootNormalized(root); }

std::string const& MachinePath() {
  std::optional<std::string> const& machine = MachineRoot();
  return machine ? *machine : Path();
}

std::string ResolveMachine(std::string_view absolutePath) { return Joined(MachinePath(), absolutePath); }

void ResetMachine(std::string_view root) { MachineRoot() = SystemRootNormalized(root, kMachineVariable); }

void FollowRoot() { MachineRoot().reset(); }

}  // namespace SystemRoot
