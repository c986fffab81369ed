#pragma once
// The running program's own file, worked out from its command line at the start of `main` and
// recorded for the process (the storage layout, the cryptographic set-up and the fast-query
// manager find files beside it). Main thread, before any other thread starts.

#include "Files/FileLocation.h"

// Records the location of the program file the first argument names: made absolute against the
// current folder, resolved (links, "." and ".." removed) when the system can, and with the two
// installer-image paths replaced by their installed ones. A copy of it is returned; the count is
// not used. A later call replaces the record.
FileLocation ExecutableLocation(int argc, char const* const* argv);
// The recorded location; empty before the first form ran.
FileLocation ExecutableLocation();
