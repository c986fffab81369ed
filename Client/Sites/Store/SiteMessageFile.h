#pragma once
// One content file of a site as the site record sees it. The message store's files derive from
// it; the site keeps its files in one list and destroys them with itself. Main thread only.

#include <cstdint>

#include "Files/FileLocation.h"

class MessageFileSite;

class SiteMessageFile {
 public:
  // Links the file into its site's list. Files whose name begins with "Group" (letter case
  // counts) lead, since a group's header must be read before the actions it names; every other
  // file goes after that leading run. Each run holds its newest file first.
  SiteMessageFile(MessageFileSite& site, FileLocation const& location);
  SiteMessageFile(SiteMessageFile const&) = delete;
  SiteMessageFile& operator=(SiteMessageFile const&) = delete;
  // Unlinks the file from its site's list.
  virtual ~SiteMessageFile();

  virtual FileLocation const& Location() const = 0;
  // The key of the file's rows in the site store.
  virtual std::uint32_t FileNumber() const = 0;
  // The file's messages are not in the advice list and it must be read.
  virtual bool Missing() const = 0;
  // The file is parked until the machine state it depends on changes.
  virtual bool SideLined() const = 0;

  MessageFileSite& OwningSite() const { return m_site; }
  SiteMessageFile* NextFile() const { return m_nextFile; }

 private:
  friend class MessageFileSite;

  MessageFileSite& m_site;
  SiteMessageFile* m_nextFile = nullptr;
  bool m_group = false;
};
