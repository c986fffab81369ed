#include "Files/FileIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>

#include "Files/FileErrors.h"
#include "Files/FileInfo.h"
#include "Files/FileOperations.h"

namespace {

constexpr std::size_t kReadFileChunk = 4096;
// Larger single transfers are split: the system moves at most about 2 GiB per call anyway.
constexpr std::uint64_t kLargestTransfer = std::uint64_t(1) << 30;

// The flags of the writing modes. They follow a symbolic link at the location: an administrator
// may keep a configuration or log file as a link. Where a link must not be followed, OpenInternal
// adds O_NOFOLLOW (see FinalLinkMayBeFollowed). O_EXCL with O_CREAT never follows a final link.
constexpr int kOpenExisting = O_RDWR;
constexpr int kOpenNew = O_RDWR | O_CREAT | O_EXCL;
constexpr int kOpenExistingOrNew = O_RDWR | O_CREAT;
constexpr int kOpenNewOrAsNew = O_RDWR | O_CREAT | O_TRUNC;

void ThrowIfClosed(MacintoshPlatform::FileReadingPath const* path) {
  if (path == nullptr || !path->IsOpen()) throw FileNotOpenError();
}

// Repeats a system call that a signal interrupted before it did anything; its last result.
template <typename Call>
auto RetryInterrupted(Call call) {
  decltype(call()) result;
  do {
    result = call();
  } while (result == -1 && errno == EINTR);
  return result;
}

// Moves size bytes in transfers the system takes at once, from the offset on, which advances by
// what each moves; interrupted ones are repeated, other failures go through the table. A transfer
// that moves nothing ends it early. transfer(done, ask, at) moves at most ask bytes, those after
// the first done, at the file offset at. The count moved.
template <typename Fail, typename Transfer>
std::uint64_t TransferAt(std::uint64_t& offset, std::uint64_t size, Fail throwError, Transfer transfer) {
  std::uint64_t done = 0;
  while (done < size) {
    std::uint64_t const ask = std::min(size - done, kLargestTransfer);
    ssize_t const n = transfer(done, std::size_t(ask), off_t(offset));
    if (n > 0) {
      done += std::uint64_t(n);
      offset += std::uint64_t(n);
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      throwError(errno);
    }
  }
  return done;
}

}  // namespace

namespace MacintoshPlatform {

// ---------------------------------------------------------------------------------------------
// The error tables.

namespace {

// The error of a table: with the location and the error number when the location is known, so
// that its text says where and why.
template <typename Error>
[[noreturn]] void Raise(int error, ::FileLocation const* location) {
  if (location != nullptr) throw Error(*location, error);
  throw Error(error);
}

}  // namespace

void FileReadingPath::ThrowError(int error, ::FileLocation const* location) {
  switch (error) {
    case 0:
      return;
    case EPERM:
    case EACCES:
      Raise<FilePermissionError>(error, location);
    case ENOENT:
      Raise<FileNotFoundError>(error, location);
    case ENOTDIR:
    case ENAMETOOLONG:
      Raise<DirectoryNotFoundError>(error, location);
    case EAGAIN:
      Raise<FileLockError>(error, location);
    default:
      Raise<FileIOError>(error, location);
  }
}

// The reading-path table, but a full disk is told apart.
void FileWriter::ThrowError(int error, ::FileLocation const* location) {
  if (error == ENOSPC) Raise<DiskFullError>(error, location);
  FileReadingPath::ThrowError(error, location);
}

void FileReader::ThrowError(int error, ::FileLocation const* location) {
  switch (error) {
    case 0:
      return;
    case EPERM:
    case EACCES:
    case EINVAL:
      Raise<FilePermissionError>(error, location);
    case EMSGSIZE:
      Raise<EndOfFileError>(error, location);
    default:
      Raise<FileIOError>(error, location);
  }
}

// ---------------------------------------------------------------------------------------------
// Paths.

FileReadingPath::~FileReadingPath() {
  try {
    Close();
  } catch (...) {
  }
}

}  // namespace MacintoshPlatform

// Not where users other than the agent can write the folder that holds the link: they could
// plant a link there and steer the agent's write to any file. The folder's owner can always
// write it, whatever its mode, so a folder another user owns is shared too (a storage folder in
// a place others can write may hold a data folder an attacker made). A sticky folder lets only
// a link's owner replace it, so a link the agent owns there is followed. A folder that cannot be
// examined is not trusted.
bool FinalLinkMayBeFollowed(char const* path) {
  std::string_view const text(path);
  std::size_t const slash = text.rfind('/');
  std::string const folder = slash == std::string_view::npos
                                 ? std::string(".")
                                 : std::string(text.substr(0, slash == 0 ? 1 : slash));
  struct stat folderInfo {};
  if (::stat(folder.c_str(), &folderInfo) != 0) return false;
  bool const ownedByTheAgent = folderInfo.st_uid == ::geteuid() || folderInfo.st_uid == 0;
  if (ownedByTheAgent && (folderInfo.st_mode & (S_IWGRP | S_IWOTH)) == 0) return true;
  if (!ownedByTheAgent || (folderInfo.st_mode & S_ISVTX) == 0) return false;
  struct stat linkInfo {};
  return ::lstat(path, &linkInfo) == 0 && S_ISLNK(linkInfo.st_mode) && linkInfo.st_uid == ::geteuid();
}

namespace {

constexpr int kReadingWithoutWaiting = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

RegularFileOpening Failed(int error, int descriptor) {
  if (descriptor != -1) ::close(descriptor);
  RegularFileOpening result;
  result.error = error;
  return result;
}

RegularFileOpening Refused(int descriptor, struct stat const& found) {
  ::close(descriptor);
  RegularFileOpening result;
  result.notRegular = true;
  result.folder = S_ISDIR(found.st_mode);
  return result;
}

// A regular file opened without waiting, handed over with the usual blocking reads: not
// waiting changes nothing for a regular file.
RegularFileOpening Opened(int descriptor, struct stat const& found) {
  if (!MakeBlocking(descriptor)) return Failed(errno, descriptor);
  RegularFileOpening result;
  result.descriptor = descriptor;
  result.length = found.st_size > 0 ? std::uint64_t(found.st_size) : 0;
  return result;
}

}  // namespace

RegularFileOpening OpenRegularFileForReading(char const* path) {
  // O_PATH names the item without opening it: no driver is called, no FIFO waits. A link is
  // followed, since the caller asks for the file it stands for.
  int const item = RetryInterrupted([&] { return ::open(path, O_PATH | O_CLOEXEC); });
  if (item == -1) return Failed(errno, -1);
  struct stat info {};
  if (::fstat(item, &info) != 0) return Failed(errno, item);
  if (!S_ISREG(info.st_mode)) return Refused(item, info);

  // The file just examined is opened through the kernel's link to that very descriptor, never
  // through the path again, so nothing put at the path since is opened. The link lives in this
  // process's own table: the literal /proc path, never one under the configured system root.
  // O_NONBLOCK because a lease the file's owner holds would otherwise hold the open until the
  // system breaks it.
  char own[48];
  std::snprintf(own, sizeof own, "/proc/self/fd/%d", item);
  int const descriptor = RetryInterrupted([&] { return ::open(own, kReadingWithoutWaiting); });
  int const reopenError = errno;
  ::close(item);
  if (descriptor != -1) return Opened(descriptor, info);
  if (reopenError != ENOENT) return Failed(reopenError, -1);
  // No /proc (a bare container, early start): the path is opened again and what was opened
  // checked. Not waiting keeps a FIFO put there since from blocking, but a device put there
  // since has had its open by the time it is refused.
  return OpenCheckedForReading(path);
}

RegularFileOpening OpenCheckedForReading(char const* path) {
  int const descriptor = RetryInterrupted([&] { return ::open(path, kReadingWithoutWaiting); });
  if (descriptor == -1) return Failed(errno, -1);
  struct stat info {};
  if (::fstat(descriptor, &info) != 0) return Failed(errno, descriptor);
  if (!S_ISREG(info.st_mode)) return Refused(descriptor, info);
  return Opened(descriptor, info);
}

namespace MacintoshPlatform {

namespace {

bool IsSymbolicLink(char const* path) {
  struct stat info {};
  return ::lstat(path, &info) == 0 && S_ISLNK(info.st_mode);
}

// What looking at the item before an open that may not create it decides: a missing item, or
// a folder (a dangling link passes and fails at the open).
void ThrowIfMissingOrFolder(::FileLocation const& location, char const* path) {
  MacFileStats stats;
  stats.get(path);
  if (stats.state == MacFileStats::NotSet) throw FileNotFoundError(location, ENOENT);
  if (stats.state != MacFileStats::DanglingLink && S_ISDIR(stats.followed.st_mode))
    throw NotAFileError(location);
}

}  // namespace

void FileReadingPath::OpenInternal(::FileLocation const& location, int openFlags, FinalLink finalLink,
                                   unsigned newFileMode) {
  AutoNullTerminated<Local8Bit> const path = location.LocalPath();
  bool const writing = (openFlags & O_ACCMODE) != O_RDONLY;
  bool const mayCreate = (openFlags & O_CREAT) != 0;
  // An open for reading looks at the item only when it fails: where it succeeds, the check of
  // the opened item below finds a folder as the look would. Every file a background cycle reads
  // is opened so, and a look costs a system call. The look still decides first, and the file
  // open before stays open, as if it had been made before the open.
  bool const lookAfter = !mayCreate && !writing;
  if (!mayCreate && writing) ThrowIfMissingOrFolder(location, path.Get());
  if (!lookAfter) Close();

  bool const refuseLink = finalLink == FinalLink::Refuse || (writing && !FinalLinkMayBeFollowed(path.Get()));
  int const flags = openFlags | O_CLOEXEC | O_NOCTTY | (refuseLink ? O_NOFOLLOW : 0);
  int const descriptor = RetryInterrupted([&] { return open(path.Get(), flags, mode_t(newFileMode)); });
  int const error = descriptor == -1 ? errno : 0;
  std::uint64_t length = 0;
  if (descriptor == -1) {
    if (lookAfter) ThrowIfMissingOrFolder(location, path.Get());
  } else {
    // The item may have been replaced by a folder since it was examined, or an open for reading
    // looks at it only now.
    struct stat opened {};
    if (fstat(descriptor, &opened) != 0) {
      int const statError = errno;
      close(descriptor);
      Close();
      ThrowError(statError, &location);
    }
    if (S_ISDIR(opened.st_mode)) {
      close(descriptor);
      throw NotAFileError(location);
    }
    length = opened.st_size > 0 ? std::uint64_t(opened.st_size) : 0;
  }
  if (lookAfter) {
    try {
      Close();
    } catch (...) {
      if (descriptor != -1) close(descriptor);
      throw;
    }
  }

  if (descriptor == -1) {
    if (error == EEXIST && (openFlags & O_EXCL) != 0) throw FileFoundError(location, 0);
    if (error == EISDIR) throw NotAFileError(location);
    if (error == 0) throw FileCreateFailed(location, 0);
    // O_NOFOLLOW answers ELOOP for a final link, or EACCES where the system's own protection of
    // sticky folders speaks first; too many links on the way also give ELOOP, so the item is
    // looked at.
    if ((error == ELOOP || error == EACCES) && refuseLink && IsSymbolicLink(path.Get())) {
      throw SymbolicLinkRefused(location, finalLink == FinalLink::Refuse
                                              ? SymbolicLinkRefused::kLinkNotTaken
                                              : SymbolicLinkRefused::kLinkInSharedFolder);
    }
    ThrowError(error, &location);
  }

  m_location = location;
  m_descriptor = descriptor;
  m_lengthAtOpen = length;
  m_contentEncoding = location.ContentEncoding();
  m_open = true;
}

void FileReadingPath::OpenRegularFile(::FileLocation const& location) {
  AutoNullTerminated<Local8Bit> const path = location.LocalPath();
  Close();
  RegularFileOpening const opening = OpenRegularFileForReading(path.Get());
  if (opening.notRegular) throw NotAFileError::Found(location, opening.folder);
  if (opening.descriptor == -1) {
    ThrowIfMissingOrFolder(location, path.Get());
    ThrowError(opening.error, &location);
  }
  m_location = location;
  m_descriptor = opening.descriptor;
  m_lengthAtOpen = opening.length;
  m_contentEncoding = location.ContentEncoding();
  m_open = true;
}

void FileReadingPath::Close() {
  if (!m_open) return;
  m_open = false;
  int const descriptor = m_descriptor;
  m_descriptor = -1;
  // After EINTR the descriptor is gone all the same on this system: never close it twice.
  if (close(descriptor) != 0 && errno != EINTR) ThrowError(errno, &m_location);
}

std::uint64_t FileReadingPath::Length() const {
  if (!m_open) throw FileNotOpenError();
  struct stat info {};
  if (fstat(m_descriptor, &info) != 0) ThrowError(errno, &m_location);
  return info.st_size > 0 ? std::uint64_t(info.st_size) : 0;
}

void FileWritingPath::SetLength(long long length) {
  ThrowIfClosed(&m_path);
  int const result = RetryInterrupted([&] { return ftruncate(m_path.Descriptor(), off_t(length)); });
  if (result != 0) FileReadingPath::ThrowError(errno, &m_path.Location());
}

void FileWritingPath::Flush() const { ThrowIfClosed(&m_path); }

void FileWritingPath::FlushOnBrokenFilesystemsWithRetry(::FileLocation const&, FileRetryLog const&) const {}

// ---------------------------------------------------------------------------------------------
// Readers and writers.

void FileReader::Start(FileReadingPath const& path, std::uint64_t offset) {
  Start(path, offset, path.Length());
}

void FileReader::Start(FileReadingPath const& path, std::uint64_t offset, std::uint64_t length) {
  m_length = length;
  m_path = &path;
  m_offset = offset;
}

std::uint64_t FileReader::ReadAt(unsigned char* begin, std::uint64_t size) {
  ThrowIfClosed(m_path);
  // Read moves the offset itself, by what this returns.
  std::uint64_t offset = m_offset;
  auto const fail = [this](int error) { ThrowError(error, &m_path->Location()); };
  return TransferAt(offset, size, fail, [&](std::uint64_t done, std::size_t ask, off_t at) {
    return pread(m_path->Descriptor(), begin + done, ask, at);
  });
}

void FileReader::Read(Buffer& buffer) {
  std::uint64_t const n = ReadAt(buffer.Cursor(), buffer.RoomLength());
  m_offset += n;
  buffer.Advance(n);
}

void FileReader::Read(Data range) {
  std::uint64_t const n = ReadAt(range.begin(), range.size());
  m_offset += n;
  if (n < range.size()) throw EndOfFileError();
}

void FileWriter::Start(FileReadingPath const& path, std::uint64_t offset) {
  m_path = &path;
  m_offset = offset;
}

void FileWriter::Write(ConstData bytes) {
  ThrowIfClosed(m_path);
  auto const fail = [this](int error) { ThrowError(error, &m_path->Location()); };
  std::uint64_t const written =
      TransferAt(m_offset, bytes.size(), fail, [&](std::uint64_t done, std::size_t ask, off_t at) {
        return pwrite(m_path->Descriptor(), bytes.begin() + done, ask, at);
      });
  // A write that moved nothing would move nothing when repeated.
  if (written < bytes.size()) throw FileIOError(m_path->Location(), 0);
}

}  // namespace MacintoshPlatform

// ---------------------------------------------------------------------------------------------
// Portable paths.

FileReadingPath::FileReadingPath(FileLocation const& location, bool unused) { OpenExisting(location, unused); }

void FileReadingPath::OpenExisting(FileLocation const& location, bool) { OpenInternal(location, O_RDONLY); }

FileWritingPath::FileWritingPath(FileLocation const& location) { OpenExisting(location); }
FileWritingPath::FileWritingPath(FileLocation const& location, OpenExistingFile, FinalLink finalLink) {
  OpenExisting(location, finalLink);
}
FileWritingPath::FileWritingPath(FileLocation const& location, OpenNewFile, FinalLink finalLink) {
  OpenNew(location, finalLink);
}
FileWritingPath::FileWritingPath(FileLocation const& location, OpenExistingFileOrNewFile,
                                 FinalLink finalLink) {
  OpenExistingOrNew(location, finalLink);
}
FileWritingPath::FileWritingPath(FileLocation const& location, OpenNewFileOrAsNewFile, FinalLink finalLink) {
  OpenNewOrAsNew(location, finalLink);
}

void FileWritingPath::OpenExisting(FileLocation const& location, FinalLink finalLink) {
  m_path.OpenInternal(location, kOpenExisting, finalLink);
}
void FileWritingPath::OpenNew(FileLocation const& location, FinalLink finalLink) {
  m_path.OpenInternal(location, kOpenNew, finalLink);
}
void FileWritingPath::OpenNew(FileLocation const& location, unsigned newFileMode, FinalLink finalLink) {
  m_path.OpenInternal(location, kOpenNew, finalLink, newFileMode);
}
void FileWritingPath::OpenExistingOrNew(FileLocation const& location, FinalLink finalLink) {
  m_path.OpenInternal(location, kOpenExistingOrNew, finalLink);
}
void FileWritingPath::OpenExistingOrNew(FileLocation const& location, unsigned newFileMode, FinalLink finalLink) {
  m_path.OpenInternal(location, kOpenExistingOrNew, finalLink, newFileMode);
}
void FileWritingPath::OpenNewOrAsNew(FileLocation const& location, FinalLink finalLink) {
  m_path.OpenInternal(location, kOpenNewOrAsNew, finalLink);
}

// ---------------------------------------------------------------------------------------------
// Portable readers and writers.

void FileReader::Start(FileReadingPath const& path, unsigned long long offset) { m_reader.Start(path, offset); }

void FileReader::Start(FileReadingPath const& path, unsigned long long offset, unsigned long long length) {
  m_reader.Start(path, offset, length);
}

void FileReader::Start(FileWritingPath const& path, unsigned long long offset) {
  m_reader.Start(path.ReadingPath(), offset);
}

FileWriter::FileWriter(FileWritingPath const& path, WritePositionEndOfFile) { Start(path, path.Length()); }

FileWriter::~FileWriter() = default;

void FileWriter::Start(FileWritingPath const& path, unsigned long long offset) {
  m_writer.Start(path.ReadingPath(), offset);
}

FileWriter& FileWriter::operator<<(ConstData bytes) {
  m_writer.Write(bytes);
  return *this;
}

// ---------------------------------------------------------------------------------------------
// The reading loop.

FileReadingLoop::FileReadingLoop(Data buffer, FileReadingPath const& path, unsigned long long start)
    : m_buffer(buffer) {
  Start(path, start);
}

FileReadingLoop::FileReadingLoop(Data buffer, FileReadingPath const& path, unsigned long long start,
                                 unsigned long long end)
    : m_buffer(buffer) {
  Start(path, start, end);
}

FileReadingLoop::FileReadingLoop(Data buffer, FileReadingPath const& path, Range<unsigned long long> range)
    : m_buffer(buffer) {
  Start(path, range);
}

void FileReadingLoop::Start(FileReadingPath const& path, unsigned long long start) {
  m_remaining = 0;
  Start(path, start, path.Length());
}

void FileReadingLoop::Start(FileReadingPath const& path, unsigned long long start, unsigned long long end) {
  m_remaining = 0;
  m_chunkBegin = m_chunkEnd = m_buffer.begin();
  // The loop never asks beyond its end, so the reader need not take the file's length: a file
  // that ends before it gives a short or empty read all the same. One reading of the length
  // at most, then, for a loop that is started for every file a background cycle reads.
  m_reader.Start(path, start, end);
  if (start > end) throw FileReadingLoopEndOfFileError();
  m_remaining = end - start;
  if (m_remaining != 0) ReadChunk();
}

void FileReadingLoop::Start(FileReadingPath const& path, Range<unsigned long long> range) {
  Start(path, range.Start(), range.End());
}

FileReadingLoop& FileReadingLoop::operator++() {
  m_remaining -= std::uint64_t(m_chunkEnd - m_chunkBegin);
  m_chunkBegin = m_chunkEnd = m_buffer.begin();
  if (m_remaining != 0) ReadChunk();
  return *this;
}

void FileReadingLoop::ReadChunk() {
  Buffer buffer(m_buffer.First(m_remaining));
  if (m_reader.Offset() < m_reader.Length()) m_reader >> buffer;
  // Nothing read before the end: the file ended early or shrank since the loop took its length.
  // Another read would bring nothing either.
  if (buffer.FilledLength() == 0) {
    m_remaining = 0;
    throw FileReadingLoopEndOfFileError();
  }
  m_chunkBegin = buffer.Start();
  m_chunkEnd = buffer.Cursor();
}

// ---------------------------------------------------------------------------------------------
// Receivers over files.

void FileDataReceiver::Start() {}

void FileDataReceiver::Receive(ConstData data) { *m_writer << data; }

void FileDataReceiver::ReceiveEnd() {}

FileDataSink& FileDataSink::operator()(FileWritingPath const& path, unsigned long long offset) {
  m_path = &path;
  m_offset = offset;
  return *this;
}

void FileDataSink::Start() { m_writer.Start(*m_path, m_offset); }

void FileDataSink::Receive(ConstData data) { m_writer << data; }

void FileDataSink::ReceiveEnd() {
  if (m_flushMode == FlushAtEnd) m_path->Flush();
}

FileWriterCloser::FileWriterCloser(FileLocation const& location, ConstData lineBreak) : m_lineBreak(lineBreak) {
  m_path.OpenNewOrAsNew(location);
}

void FileWriterCloser::Start(unsigned long long) { m_writer.Start(m_path, 0); }

void FileWriterCloser::Receive(ConstData text) { m_writer << text; }

void FileWriterCloser::ReceiveLineBreak(Range<unsigned long long>) { m_writer << m_lineBreak; }

void FileWriterCloser::ReceiveEnd(unsigned long long) {}

// ---------------------------------------------------------------------------------------------
// Whole files.

CpuBudget::~CpuBudget() = default;

namespace {

void ReadFileInto(FileLocation const& location, DataReceiver& receiver, unsigned long long start,
                  unsigned long long const* end, CpuBudget* budget) {
  receiver.Start();
  FileReadingPath path(location);
  unsigned char storage[kReadFileChunk];
  FileReadingLoop loop{Data(storage, sizeof storage)};
  if (end != nullptr) {
    loop.Start(path, start, *end);
  } else {
    loop.Start(path, start);
  }
  for (; loop.Unfinished(); ++loop) {
    receiver.Receive(loop.Chunk());
    if (budget != nullptr) budget->Balance();
  }
  path.Close();
  receiver.ReceiveEnd();
}

}  // namespace

void ReadFile(FileLocation const& location, DataReceiver& receiver, unsigned long long start, CpuBudget* budget) {
  ReadFileInto(location, receiver, start, nullptr, budget);
}

void ReadFile(FileLocation const& location, DataReceiver& receiver, unsigned long long start,
              unsigned long long end, CpuBudget* budget) {
  ReadFileInto(location, receiver, start, &end, budget);
}

void ReadFile(FileLocation const& location, LineReceiver& receiver, unsigned long long start) {
  LineMaker lines(receiver);
  ReadFileInto(location, lines, start, nullptr, nullptr);
}

void ReadFile(FileLocation const& location, LineReceiver& receiver, unsigned long long start,
              unsigned long long end) {
  LineMaker lines(receiver);
  ReadFileInto(location, lines, start, &end, nullptr);
}

void ReadFileRange(FileReader& reader, Range<unsigned long long> const& range, DataReceiver& receiver) {
  reader.SetOffset(range.Start());
  receiver.Start();
  BufferOfSize<kReadFileChunk> buffer;
  while (reader.Offset() < range.End() && reader.Unfinished()) {
    buffer.Rewind();
    std::uint64_t const wanted = std::min<std::uint64_t>(buffer.Capacity(), range.End() - reader.Offset());
    Buffer limited(buffer.Room().First(wanted));
    reader >> limited;
    // A file that shrank leaves its reader unfinished with nothing more to give.
    if (limited.FilledLength() == 0) throw NoMoreData();
    receiver.Receive(limited.Filled());
  }
  receiver.ReceiveEnd();
}
