/*
 * Feeds a text file to a visitor line by line from a fixed buffer, within the caller's limits for
 * the whole file and for one line. ReadSystemLines joins the pieces of lines that span two reads
 * and stops as soon as the visitor declines; ReadSystemAttribute uses it to take just the first
 * line and trims it. The descriptor is closed by its owner on every return path.
 */
#include "Inspectors/Mac/System/Readers/SystemTextFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "Files/SystemRoot.h"

namespace MacintoshPlatform {

namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : m_fd(fd) {}
  // Copying is deleted because two owners would close the same descriptor twice.
  Descriptor(Descriptor const&) = delete;
  Descriptor& operator=(Descriptor const&) = delete;
  ~Descriptor() {
    if (m_fd >= 0) ::close(m_fd);
  }
  int Get() const { return m_fd; }

 private:
  int m_fd;
};

bool SystemTextFilesIsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

}  // namespace

bool ReadSystemLines(std::string_view absolutePath, TextBudget budget,
                     std::function<bool(std::string_view line)> const& visitor) {
  std::string const path = SystemRoot::ResolveMachine(absolutePath);
  Descriptor const file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (file.Get() < 0) return false;
  struct stat info {};
  if (::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;

  std::string line;
  bool tooLong = false;
  std::size_t left = budget.fileBytes;
  char buffer[4096];
  while (left > 0) {
    ssize_t const n = ::read(file.Get(), buffer, left < sizeof buffer ? left : sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    left -= static_cast<std::size_t>(n);
    std::string_view chunk(buffer, static_cast<std::size_t>(n));
    while (!chunk.empty()) {
      std::size_t const end = chunk.find('\n');
      std::string_view const piece = chunk.substr(0, end);
      if (!tooLong) {
        // With lineBytes at 5, the pieces "abc" and "def" make 6, so the line is dropped and the
        // rest of it ignored up to its newline.
        if (line.size() + piece.size() > budget.lineBytes) {
          tooLong = true;
          line.clear();
        } else {
          line.append(piece);
        }
      }
      if (end == std::string_view::npos) break;
      chunk.remove_prefix(end + 1);
      // An overlong line counts as wanted without a visitor call, so reading goes on with the next
      // line.
      bool const wanted = tooLong || visitor(line);
      line.clear();
      tooLong = false;
      if (!wanted) return true;
    }
  }
  // A last line without "\n" counts, unless the budget cut it.
  if (!line.empty() && !tooLong && left > 0) visitor(line);
  return true;
}

std::optional<std::string> ReadSystemAttribute(std::string_view absolutePath) {
  std::optional<std::string> first;
  TextBudget const budget{4096, 4096};
  bool const read = ReadSystemLines(absolutePath, budget, [&](std::string_view line) {
    first = std::string(line);
    return false;
  });
  // An empty file opens but yields no line, so first stays unset; a blank first line yields an
  // empty string instead.
  if (!read || !first) return std::nullopt;
  std::string_view text(*first);
  while (!text.empty() && SystemTextFilesIsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && SystemTextFilesIsBlank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

}  // namespace MacintoshPlatform
