#pragma once
// What a message file needs of the site that holds it: the list of the site's files, the
// folder of its notation files, the count of unprocessed files and the marks that make the
// site be saved again. The site record implements it; the message store reaches the site only
// through it. Main thread only.

#include <cstdint>
#include <string>

#include "Files/FileLocation.h"

class SiteMessageFile;

class MessageFileSite {
 public:
  MessageFileSite() = default;
  MessageFileSite(MessageFileSite const&) = delete;
  MessageFileSite& operator=(MessageFileSite const&) = delete;

  SiteMessageFile* FirstMessageFile() const { return m_firstMessageFile; }

  virtual FileLocation const& NotationFolder() const = 0;
  // The key of the site's rows in the site store.
  virtual std::string const& SiteStoreName() const = 0;
  virtual std::uint32_t UnprocessedFileCount() const = 0;
  // One file more (`raise`) or one fewer is still to be evaluated in full. The site moves the
  // process-wide sum of unprocessed files with it while it takes part in background
  // evaluation, and mirrors its count into its site map entry.
  virtual void StepUnprocessedFileCount(bool raise) = 0;
  // What the site store keeps of a file changed.
  virtual void MessageFileChanged() = 0;
  // A notation changed: the site's rows must be written again.
  virtual void MarkNeedsSaving() = 0;
  // Destroys one of the site's files, keeping its number for the next save.
  virtual void DeleteMessageFile(SiteMessageFile* file) = 0;

 protected:
  ~MessageFileSite() = default;

 private:
  friend class SiteMessageFile;
  void Link(SiteMessageFile& file);
  void Unlink(SiteMessageFile& file) noexcept;

  SiteMessageFile* m_firstMessageFile = nullptr;
};
