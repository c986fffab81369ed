#pragma once
// Starting a child program on a pair of pipes. Everything the forked process needs (the
// argument vector, the user's ids and groups, the texts of its error messages) is prepared
// before the fork: in a threaded parent the forked process may make async-signal-safe calls
// only, so it cannot allocate, look up a user or format a number with the library.

#include <sys/types.h>

#include <string>
#include <vector>

#include "Processes/ChildWorker/Errors.h"

namespace ChildWorker {

struct LaunchPlan {
  std::string path;
  std::vector<std::string> arguments;
  // Empty: the child runs as the parent's user.
  std::string userName;
};

// Forks and execs the program with `childIn` as its standard input and `childOut` as its
// standard output. The forked process reports a failure before the program runs as an "error"
// message on `childOut` and ends with status 1. Raises ForkSyscallFailed, and ProtocolError when
// the user cannot be resolved (carrying "userNotFound" or "uidLookupError" as the child would).
pid_t LaunchChild(LaunchPlan const& plan, int childIn, int childOut);

// The debugging information of an error that the child reported with a type the parent does
// not raise as such: "(type: ... file: ... line: ... debugInfo: ...)".
std::string ForeignErrorInfo(std::string const& type, std::string const& file, std::string const& line,
                             std::string const& debugInfo);

}  // namespace ChildWorker
