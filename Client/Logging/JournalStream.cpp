/*
 * Copies log entries to standard error when that is the journal's stream. Write asks Attached,
 * which compares the environment's device and inode with the descriptor's through Names, and sends
 * what Line builds.
 */
#include "Client/Logging/JournalStream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>

namespace JournalStream {

bool Names(char const* variable, int descriptor) {
  if (variable == nullptr) return false;
  std::string_view const text(variable);
  std::size_t const colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  unsigned long long device = 0;
  unsigned long long inode = 0;
  // Both numbers must fill their halves completely: "8:123" reads as device 8 and inode 123, while
  // "8:12x" and "8:" are refused.
  auto const first = std::from_chars(text.data(), text.data() + colon, device);
  auto const second = std::from_chars(text.data() + colon + 1, text.data() + text.size(), inode);
  if (first.ec != std::errc() || first.ptr != text.data() + colon || second.ec != std::errc() ||
      second.ptr != text.data() + text.size())
    return false;
  struct stat info {};
  if (::fstat(descriptor, &info) != 0) return false;
  return static_cast<unsigned long long>(info.st_dev) == device && static_cast<unsigned long long>(info.st_ino) == inode;
}

bool Attached() {
  // The answer is kept for the life of the process, so redirecting standard error later does not
  // change it.
  static bool const attached = Names(std::getenv("JOURNAL_STREAM"), STDERR_FILENO);
  return attached;
}

std::string Line(Severity severity, std::string_view text) {
  std::string line = "<" + std::to_string(static_cast<int>(severity)) + ">";
  line.reserve(line.size() + text.size() + 1);
  for (char const c : text) line += (c == '\n' || c == '\r') ? ' ' : c;
  line += '\n';
  return line;
}

void Write(Severity severity, std::string_view text) {
  if (!Attached()) return;
  std::string const line = Line(severity, text);
  std::size_t written = 0;
  while (written < line.size()) {
    // write may take only part of the line, so the loop goes on from the first unwritten byte; an
    // interrupted call is repeated.
    ssize_t const result = ::write(STDERR_FILENO, line.data() + written, line.size() - written);
    if (result < 0 && errno == EINTR) continue;
    if (result <= 0) return;  // the journal gone is no reason to disturb the log's caller
    written += static_cast<std::size_t>(result);
  }
}

}  // namespace JournalStream
