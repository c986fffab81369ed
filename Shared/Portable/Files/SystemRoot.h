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

// The machine the programs read about: what the inspectors report (its "/etc", "/proc", "/sys"
// and "/dev", its tools, users, packages and volumes) lies under this root, while storage stays
// under the root above. It comes from "ZLN_MACHINE_ROOT", read once at first use; unset, it is
// the root above (and follows its `Reset`), so that a fixture root holds both the machine it
// fakes and the storage; "ZLN_MACHINE_ROOT=/" keeps storage in a folder of its own while the
// questions see the real machine. Throws `InvalidSystemRoot` as `Path` and `Resolve` do.
std::string const& MachinePath();
std::string ResolveMachine(std::string_view absolutePath);
// Replaces the machine root, as if "ZLN_MACHINE_ROOT" had held it; `FollowRoot` makes it the
// root above again. For tests, under the same condition as `Reset`.
void ResetMachine(std::string_view root);
void FollowRoot();

}  // namespace SystemRoot
