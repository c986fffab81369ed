/*
 * Writes a copy of a report to a descriptor it owns, where m_fd of -1 means the copy has ended and
 * further data is dropped.
 */
#include "Client/Reports/ReportManager/ReportCarbonCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

CarbonCopyReceiver::~CarbonCopyReceiver() {
  if (m_fd >= 0) ::close(m_fd);
}

void CarbonCopyReceiver::Receive(ConstData data) {
  char const* bytes = data.AsChars();
  std::size_t left = data.size();
  while (m_fd >= 0 && left > 0) {
    ssize_t const wrote = ::write(m_fd, bytes, left);
    if (wrote < 0 && errno == EINTR) continue;
    // Closing at once keeps the destructor from closing the descriptor twice.
    if (wrote <= 0) {
      ::close(m_fd);
      m_fd = -1;
      return;
    }
    bytes += wrote;
    left -= std::size_t(wrote);
  }
}

int OpenCopyFile(std::string const& folder, std::string const& name) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return -1;
  struct stat info {};
  // lstat does not follow links, so a link to a folder is refused too.
  if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return -1;
  std::string const path = folder + "/" + name;
  ::unlink(path.c_str());
  return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}
