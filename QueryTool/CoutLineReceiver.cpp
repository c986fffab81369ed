#include "QueryTool/CoutLineReceiver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "Files/FileOperations.h"

namespace {

// An item that another user left in a folder that anyone may write to and only owners may
// empty (as /tmp) was put where the user meant to create the output: written, it would hand the
// answers to that user, or, a named pipe, hold the tool as long as that user likes. The rule is
// the one the system applies itself when told to protect such folders.
bool LeftByAnotherUser(std::string const& path, struct stat const& item) {
  if (item.st_uid == ::geteuid()) return false;
  struct stat info {};
  if (::stat(ParentFolderPath(path).c_str(), &info) != 0) return false;
  return (info.st_mode & S_IWOTH) != 0 && (info.st_mode & S_ISVTX) != 0 && info.st_uid != item.st_uid;
}

}  // namespace

CoutLineReceiver::CoutLineReceiver(UStringRef<UTF8> const& path, std::vector<InputIdentity> const& inputs) {
  if (!path.empty()) InitLineReceiver(FileLocation(path), inputs);
}

CoutLineReceiver::CoutLineReceiver(FileLocation const& location) { InitLineReceiver(location, {}); }

CoutLineReceiver::~CoutLineReceiver() {
  if (m_stream != nullptr && m_stream != stdout) std::fclose(m_stream);
}

void CoutLineReceiver::InitLineReceiver(FileLocation const& location, std::vector<InputIdentity> const& inputs) {
  if (location.empty()) return;
  // The name is the bytes the user gave, which the file system takes as they are.
  std::string const local(AsStringView(location.Path()));
  // Created as a plain output file would be, but not yet emptied: first it is told apart from
  // the inputs, and from an item another user left in a shared folder. Opened without waiting:
  // a named pipe would otherwise hold the tool before its first question until some program
  // reads it; one that a program reads already is written as usual.
  int const descriptor = ::open(local.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  std::FILE* file = nullptr;
  std::string cause;
  if (descriptor < 0) {
    int const error = errno;
    struct stat item {};
    bool const found = ::lstat(local.c_str(), &item) == 0;
    if (error == ELOOP && found && S_ISLNK(item.st_mode))
      cause = "it is a symbolic link, which is not followed";
    else if (error == ENXIO && found && S_ISFIFO(item.st_mode))
      cause = "it is a named pipe that no program reads";
    else
      cause = std::strerror(error);
  } else {
    struct stat info {};
    if (::fstat(descriptor, &info) != 0) {
      cause = std::strerror(errno);
    } else if ((S_ISREG(info.st_mode) || S_ISFIFO(info.st_mode)) && LeftByAnotherUser(local, info)) {
      cause = "it belongs to another user in a folder that anyone may write to";
    } else if (S_ISREG(info.st_mode)) {
      bool const isInput = std::any_of(inputs.begin(), inputs.end(), [&info](InputIdentity const& input) {
        return input.device == info.st_dev && input.inode == info.st_ino;
      });
      if (isInput) {
        cause = "it is also an input file";
      } else if (::ftruncate(descriptor, 0) != 0) {
        cause = std::strerror(errno);
      }
    }
    // The answers are then written with waiting, as to any output.
    if (cause.empty() && !MakeBlocking(descriptor)) cause = std::strerror(errno);
    if (cause.empty()) {
      file = ::fdopen(descriptor, "w");
      if (file == nullptr) cause = std::strerror(errno);
    }
    if (file == nullptr) ::close(descriptor);
  }
  if (file == nullptr) {
    // Answers still reach the user; the one line says why the file is not written.
    std::fprintf(stderr, "Unable to open output file %s (%s), writing to standard output\n", local.c_str(),
                 cause.c_str());
    return;
  }
  m_stream = file;
  m_name = local;
}

void CoutLineReceiver::SetPrefixToDrop(UStringRef<UTF8> const& prefix) { m_prefixToDrop = prefix; }

void CoutLineReceiver::Start(unsigned long long) {}

void CoutLineReceiver::Receive(ConstData text) {
  if (m_stream == nullptr) return;
  if (!m_prefixToDrop.empty() && m_atLineStart && text.StartsWith(ConstData(m_prefixToDrop.Ref()))) {
    text = text.From(m_prefixToDrop.SizeInUnits());
  }
  // Written as a C string: the text ends at a zero byte.
  void const* const zero = text.empty() ? nullptr : std::memchr(text.begin(), 0, text.size());
  std::size_t const length =
      zero != nullptr ? static_cast<std::size_t>(static_cast<unsigned char const*>(zero) - text.begin())
                      : text.size();
  if (length != 0 && std::fwrite(text.begin(), 1, length, m_stream) != length) NoteWriteFailure();
  m_atLineStart = false;
}

void CoutLineReceiver::ReceiveLineBreak(Range<unsigned long long>) {
  if (m_stream == nullptr) return;
  if (std::fputc('\n', m_stream) == EOF) NoteWriteFailure();
  if (std::fflush(m_stream) != 0) NoteWriteFailure();
  m_atLineStart = true;
}

void CoutLineReceiver::ReceiveEnd(unsigned long long) {}

void CoutLineReceiver::NoteWriteFailure() {
  if (m_writeFailed) return;
  m_writeFailed = true;
  m_writeError = errno;
}

bool CoutLineReceiver::Close() {
  if (m_stream == nullptr) return !m_writeFailed;
  errno = 0;
  if (std::fflush(m_stream) != 0 || std::ferror(m_stream) != 0) NoteWriteFailure();
  if (m_stream != stdout && std::fclose(m_stream) != 0) NoteWriteFailure();
  m_stream = nullptr;
  if (m_writeFailed) {
    // A stream error with no cause of its own was left by a write outside this receiver.
    char const* const cause = m_writeError != 0 ? std::strerror(m_writeError) : "the stream reported an error";
    std::fprintf(stderr, "yoq: the answers could not be written to %s: %s\n", m_name.c_str(), cause);
  }
  return !m_writeFailed;
}
