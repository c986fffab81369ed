#pragma once
// A bounded process-wide set of open read handles of message files, so that files are opened
// and closed cheaply and often: a file whose uses all ended stays open on the idle list until
// the bound needs its handle. Main thread only.

#include <cstdint>

#include "Files/FileIO.h"
#include "Files/FileLocation.h"

class OpenFileCache {
 public:
  static constexpr std::uint32_t maxOpenCount = 8;

  explicit OpenFileCache(FileLocation location);
  OpenFileCache(OpenFileCache const&) = delete;
  OpenFileCache& operator=(OpenFileCache const&) = delete;
  ~OpenFileCache();

  // Makes the handle usable and counts one use. At the bound the least recently idle file is
  // closed first; when every open file is in use the handle is opened beyond the bound, and
  // the surplus is closed as uses end. True when the handle was opened now, so that its
  // LengthAtOpen is the file's length as of this call.
  bool Open();
  // Ends one use; the handle stays open.
  void Close();
  // Closes the handle now.
  void RealClose();
  void ReOpen();
  bool IsOpen() const { return m_path.IsOpen(); }
  bool CanClose() const { return m_useCount == 0; }
  bool CanReOpen() const { return IsOpen() && m_useCount == 0; }

  FileLocation const& CacheLocation() const { return m_location; }
  FileReadingPath const& Path() const { return m_path; }
  std::uint32_t UseCount() const { return m_useCount; }

  static std::uint32_t OpenCount();
  // The least recently idle file, or null.
  static OpenFileCache* LeastRecentlyIdle();

 private:
  void CloseHandle(char const* where) noexcept;
  void PushIdle() noexcept;
  void RemoveIdle() noexcept;
  static void CloseSurplus() noexcept;

  FileLocation m_location;
  FileReadingPath m_path;
  std::uint32_t m_useCount = 0;
  bool m_idle = false;
  OpenFileCache* m_nextIdle = nullptr;
  OpenFileCache* m_previousIdle = nullptr;
};
