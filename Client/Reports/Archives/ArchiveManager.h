#pragma once
// The archive manager: on a schedule (operating mode 1) or on "archive now" (mode 2) it builds
// an archive of the file sets, moves its data file into the upload buffer under the name of its
// digest, and once the upload manager has delivered it (the file is gone from the buffer)
// merges the build into the baseline. Its state lives in memory only and is rebuilt from the
// folders at construction. Main thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "Client/Reports/Archives/ArchiveBuild.h"
#include "Client/Reports/SkipForChildUI.h"
#include "Core/Time.h"
#include "Files/FileLocation.h"

class ArchiveServerPort;
class ArchiveUploadPort;

// The service loop's busy state, raised while a build runs.
class ArchiveBusyPort {
 public:
  virtual ~ArchiveBusyPort() = default;
  virtual bool IsBusy() const = 0;
  virtual void SetBusy(bool busy) = 0;
};

// A busy flag of its own, for a caller that shares it with no one.
struct ArchiveBusyFlag final : ArchiveBusyPort {
  bool IsBusy() const override { return busy; }
  void SetBusy(bool value) override { busy = value; }
  bool busy = false;
};

class ArchiveManager {
 public:
  using Clock = Instant (*)();
  static constexpr std::int64_t cCheckArchivePeriod = 60000000;

  // Creates the folders, stores the upload buffer's location in the settings and recovers the
  // state from the "Next" folder.
  ArchiveManager(FileLocation const& global, ArchiveServerPort& server, ArchiveUploadPort& upload,
                 Clock clock = &Instant::Now);
  ArchiveManager(ArchiveManager const&) = delete;
  ArchiveManager& operator=(ArchiveManager const&) = delete;

  // The periodic step; never fails.
  void DoWork(std::uint64_t computerId, bool uploadManagerPaused, ArchiveBusyPort& busy);
  // The empty text on success, else the failure text.
  std::string ArchiveNow(std::uint64_t computerId);

  bool ArchiveTimeHasArrived(std::uint64_t computerId);
  void SubmitArchive(std::vector<std::string> const& algorithms);
  void Resolve();
  bool UploadManagerHasLastArch(std::string const& algorithm);
  std::string GetLastPost();
  FileLocation const& BufferDirectory() const { return m_folders.buffer; }
  ArchiveState State() const { return m_state; }
  ArchiveFolders const& Folders() const { return m_folders; }

 private:
  void LastPost();
  void BuildAndSubmit(std::uint64_t computerId, std::vector<std::string> const& algorithms);

  ArchiveFolders m_folders;
  ArchiveServerPort& m_server;
  ArchiveUploadPort& m_upload;
  Clock m_clock;
  ArchiveBuilder m_builder;
  ArchiveState m_state = Idle;
  bool m_lastPostRead = false;
  std::string m_lastPost;
  Instant m_lastArchiveCheck = Instant(0);
  SkipForChildUI m_skipForChildUI{"archive", 5, 5};
};
