#pragma once
// The kernel's and the distribution's small text files (/proc, /sys, /etc), read under the
// system root a line at a time. Their contents are outside data: a file is read only up to a
// byte budget, a line longer than the line budget is passed over unseen, and only regular files
// are read, so a FIFO or device placed under the root cannot stall an evaluation.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace MacintoshPlatform {

struct TextBudget {
  std::size_t fileBytes;
  std::size_t lineBytes;
};

// Hands every line (without its "\n") to the visitor until the visitor answers false, the file
// ends or the file budget is spent. False when the file cannot be opened or is no regular file.
bool ReadSystemLines(std::string_view absolutePath, TextBudget budget,
                     std::function<bool(std::string_view line)> const& visitor);

// The first line of a one-value attribute file ("/sys/.../present"), without surrounding white
// space; nothing when it cannot be read or is longer than 4 KiB.
std::optional<std::string> ReadSystemAttribute(std::string_view absolutePath);

}  // namespace MacintoshPlatform
