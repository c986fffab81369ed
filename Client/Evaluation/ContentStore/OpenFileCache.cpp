/*
 * Opens message files for reading under a process-wide bound and keeps them open for reuse after
 * their uses end. Open and Close count uses; when the last one ends, the object links itself at
 * the head of a shared idle list, and handles are closed from its tail when room is needed.
 * Objects on the list are open and unused, while gOpenCount covers idle and used handles alike.
 */
#include "Client/Evaluation/ContentStore/OpenFileCache.h"

#include <string>
#include <utility>

#include "Client/Evaluation/ContentStore/MessageStorePorts.h"
#include "Files/FileErrors.h"

namespace {

std::uint32_t gOpenCount = 0;
// Most recently idle at the head.
OpenFileCache* gFreeOpenHead = nullptr;
OpenFileCache* gFreeOpenTail = nullptr;
bool gOverflowLogged = false;

}  // namespace

OpenFileCache::OpenFileCache(FileLocation location) : m_location(std::move(location)) {}

OpenFileCache::~OpenFileCache() {
  if (IsOpen()) CloseHandle("~OpenFileCache - Close() failed");
}

std::uint32_t OpenFileCache::OpenCount() { return gOpenCount; }
OpenFileCache* OpenFileCache::LeastRecentlyIdle() { return gFreeOpenTail; }

bool OpenFileCache::Open() {
  bool const opening = !IsOpen();
  if (opening) {
    if (gOpenCount >= maxOpenCount) {
      if (gFreeOpenTail != nullptr) {
        gFreeOpenTail->CloseHandle("Open - Close() failed");
      } else if (!gOverflowLogged) {
        gOverflowLogged = true;
        MessageStorePorts::Log("OpenFileCache:: more than " + std::to_string(maxOpenCount) +
                               " message files in use at once; the surplus is closed as their uses end");
      }
    }
    // Both counts rise only after the opener returns, so a throwing open adds to neither.
    MessageStorePorts::Opener().Open(m_path, m_location);
    ++gOpenCount;
  } else if (m_idle) {
    RemoveIdle();
  }
  ++m_useCount;
  return opening;
}

void OpenFileCache::Close() {
  if (m_useCount == 0) return;
  if (--m_useCount != 0) return;
  // RealClose may have closed the handle during the use, and a closed file must not enter the idle
  // list.
  if (IsOpen()) PushIdle();
  // With 9 files open and in use, the first to fall idle is also the tail, so it is closed at once
  // and 8 remain.
  CloseSurplus();
}

void OpenFileCache::RealClose() {
  if (IsOpen()) CloseHandle("RealClose - Close() failed");
}

// Counts a use just as Open does, so it needs its own Close.
void OpenFileCache::ReOpen() {
  RealClose();
  Open();
}

void OpenFileCache::CloseHandle(char const* where) noexcept {
  try {
    MessageStorePorts::Opener().Close(m_path);
  } catch (FileIOError const& error) {
    MessageStorePorts::Log(std::string("OpenFileCache:: ") + where + " (" + std::string(AsStringView(error.uwhat())) + ")");
  } catch (...) {
    MessageStorePorts::Log(std::string("OpenFileCache:: ") + where + " (not FileIOError)");
  }
  // Without this the list would keep pointing at a closed or destroyed object.
  if (m_idle) RemoveIdle();
  --gOpenCount;
}

void OpenFileCache::CloseSurplus() noexcept {
  while (gOpenCount > maxOpenCount && gFreeOpenTail != nullptr) gFreeOpenTail->CloseHandle("Open - Close() failed");
}

void OpenFileCache::PushIdle() noexcept {
  m_previousIdle = nullptr;
  m_nextIdle = gFreeOpenHead;
  if (gFreeOpenHead != nullptr) gFreeOpenHead->m_previousIdle = this;
  gFreeOpenHead = this;
  if (gFreeOpenTail == nullptr) gFreeOpenTail = this;
  m_idle = true;
}

void OpenFileCache::RemoveIdle() noexcept {
  if (m_previousIdle != nullptr)
    m_previousIdle->m_nextIdle = m_nextIdle;
  else
    gFreeOpenHead = m_nextIdle;
  if (m_nextIdle != nullptr)
    m_nextIdle->m_previousIdle = m_previousIdle;
  else
    gFreeOpenTail = m_previousIdle;
  m_nextIdle = m_previousIdle = nullptr;
  m_idle = false;
}
