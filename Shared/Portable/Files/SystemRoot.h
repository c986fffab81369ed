#pragma once
// Every absolute system path the programs use ("/Library/ZLNAgent", "/private/var/run/...")
// resolves under one root folder, so that a test can run the whole system unprivileged in a
// temporary folder. The root comes from the environment variable "ZLN_ROOT", read once when
// the root is first asked for; unset or empty means "/".

#include <string>
#include <string_view>

#include "Core/ExceptionPL.h"

// "ZLN_ROOT" is not an absolute path, or a path given to `Resolve` is not absolute.
class InvalidSystemRoot : public ExceptionPL {
 public:
  using ExceptionPL::ExceptionPL;
};

namespace SystemRoot {

// The root folder without a trailing "/": "" when the root is "/".
std::string const& Path();

// The absolute system path under the root: with ZLN_ROOT=/tmp/r, "/Library/ZLNAgent" gives
// "/tmp/r/Library/ZLNAgent". Throws `InvalidSystemRoot` when the path is not absolute.
std::string Resolve(std::string_view absolutePath);

// Replaces the root, as if "ZLN_ROOT" had held `root` at start-up. For start-up code that
// takes the root from elsewhere, and for tests. Not thread-safe: call it before other threads
// ask for paths.
void Reset(std::string_view root);

}  // namespace SystemRoot
