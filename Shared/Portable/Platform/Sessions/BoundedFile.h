#pragma once
// Reading the small files the platform layer takes its facts from (session files, the files of
// a process, the user and group databases), each with a bound on its size, so that a file that
// is not what its name promises cannot make the agent read without end.

#include <cstddef>
#include <string>

enum class BeyondLimit {
  Cut,     // keep the first `limit` bytes (a long command line)
  Refuse,  // the file is not what was expected
};

// The content of the file `name` in the open folder `folder` (or of the path `name` with
// AT_FDCWD). Only a regular file is read, and opening never waits on a FIFO. Returns 0 or an
// errno value: the opening's, EINVAL for something other than a regular file, EFBIG for a file
// beyond the limit that is refused.
int ReadBoundedFile(int folder, char const* name, std::size_t limit, BeyondLimit beyond,
                    std::string& content);
