#include "Client/Reports/NotationFileCache/BoundedReadWriteFileCache.h"

#include <sys/stat.h>

#include <string>

#include "Client/Logging/Log.h"
#include "Files/FileErrors.h"
#include "Files/FileOperations.h"

namespace {

// A regular file without the owner's write bit (the agent, running as root, could write it all
// the same, so the bit is what is looked at, not the access the process has).
bool MarkedReadOnly(FileLocation const& location) {
  struct stat info {};
  if (::stat(location.LocalPath().Get(), &info) != 0) return false;
  return S_ISREG(info.st_mode) && (info.st_mode & S_IWUSR) == 0;
}

}  // namespace

std::int32_t BoundedReadWriteFileCache::openCount = 0;
std::int32_t BoundedReadWriteFileCache::maxOpenCount = 8;
BoundedReadWriteFileCache* BoundedReadWriteFileCache::freeOpenHead = nullptr;
BoundedReadWriteFileCache* BoundedReadWriteFileCache::freeOpenTail = nullptr;

BoundedReadWriteFileCache::BoundedReadWriteFileCache(FileLocation location) : m_location(std::move(location)) {}

BoundedReadWriteFileCache::~BoundedReadWriteFileCache() {
  if (m_file.IsOpen()) CloseFile("~OpenReadWriteFileCache - Close() failed");
}

void BoundedReadWriteFileCache::CloseFile(char const* context) noexcept {
  try {
    try {
      m_file.Close();
    } catch (FileIOError const& error) {
      Log::MakeL8BitEntry(("OpenReadWriteFileCache::" + std::string(context) + " (" + error.what() + ")").c_str());
    } catch (...) {
      Log::MakeL8BitEntry(("OpenReadWriteFileCache::" + std::string(context) + " (not FileIOError)").c_str());
    }
  } catch (...) {
    // The log could not take the line; the file counts as closed all the same.
  }
  // A failed close has released the descriptor all the same (the path never closes it twice).
  ExtractFromFreeOpenList();
  --openCount;
}

void BoundedReadWriteFileCache::Open() {
  if (!m_file.IsOpen()) {
    if (openCount >= maxOpenCount && freeOpenTail != nullptr) freeOpenTail->CloseFile("Open - Close() failed");
    if (MarkedReadOnly(m_location)) SetFileReadOnly(m_location, false);
    m_file.OpenExistingOrNew(m_location);
    ++openCount;
  } else if (m_useCount == 0) {
    ExtractFromFreeOpenList();
  }
  ++m_useCount;
}

void BoundedReadWriteFileCache::Close() {
  if (m_useCount <= 0) return;
  if (--m_useCount == 0 && m_file.IsOpen()) AddToHeadOfFreeOpenList();
}

void BoundedReadWriteFileCache::RealClose() {
  if (m_file.IsOpen()) CloseFile("RealClose - Close() failed");
}

void BoundedReadWriteFileCache::ReadAt(std::uint64_t offset, Data range) {
  FileReader reader(m_file, offset);
  reader >> range;
}

void BoundedReadWriteFileCache::WriteAt(std::uint64_t offset, ConstData bytes) {
  FileWriter writer(m_file, offset);
  writer << bytes;
}

void BoundedReadWriteFileCache::AddToHeadOfFreeOpenList() {
  m_previous = nullptr;
  m_next = freeOpenHead;
  if (freeOpenHead != nullptr) freeOpenHead->m_previous = this;
  freeOpenHead = this;
  if (freeOpenTail == nullptr) freeOpenTail = this;
}

void BoundedReadWriteFileCache::ExtractFromFreeOpenList() {
  if (m_previous != nullptr)
    m_previous->m_next = m_next;
  else if (freeOpenHead == this)
    freeOpenHead = m_next;
  if (m_next != nullptr)
    m_next->m_previous = m_previous;
  else if (freeOpenTail == this)
    freeOpenTail = m_previous;
  m_next = nullptr;
  m_previous = nullptr;
}

std::unique_ptr<OpenReadWriteFileCache> BoundedReadWriteFileCacheFactory::Make(FileLocation const& location) {
  return std::make_unique<BoundedReadWriteFileCache>(location);
}
