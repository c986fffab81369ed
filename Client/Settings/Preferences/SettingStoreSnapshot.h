#pragma once
// A settings store read as a copy and never written: what a tool that only reads the agent's
// settings installs, so that nothing it does can change them. It has no writers at all, and it
// is installed as the stores' reader only: the writable stores stay uninstalled, so shared code
// that would write one fails with SettingStoreNotInstalled instead of changing the file.

#include <cstdint>
#include <string>
#include <vector>

#include "Client/Settings/Preferences/CFPreferenceSettingStore.h"

namespace MacintoshPlatform {

class SettingStoreSnapshot final : public SettingStoreReader {
 public:
  explicit SettingStoreSnapshot(CFPreferenceSettingStore::Sections sections)
      : m_sections(std::move(sections)) {}

  // Every setting of the section in name order, tombstones included; the iterators are
  // detached, so removing through them does nothing.
  SettingIterator IteratorForSection(UStringRef<UTF8> const& section) override;
  SettingIterator IteratorForSingleItem(UStringRef<UTF8> const& section,
                                        UStringRef<UTF8> const& name) override;

  // Takes the settings of a later read of the store in place of these. Iterators handed out
  // before keep the settings they were made from.
  void Replace(CFPreferenceSettingStore::Sections sections) { m_sections = std::move(sections); }

 private:
  CFPreferenceSettingStore::Sections m_sections;
};

// The agent's "Settings", "Sites" and "Options" stores read from its preferences domain as
// snapshots and installed as the process-wide readers while this lives.
class AgentSettingSnapshots {
 public:
  explicit AgentSettingSnapshots(CFStringRef domain);
  AgentSettingSnapshots(AgentSettingSnapshots const&) = delete;
  AgentSettingSnapshots& operator=(AgentSettingSnapshots const&) = delete;
  ~AgentSettingSnapshots();

  SettingStoreReader& Settings() { return m_settings; }
  SettingStoreReader& Sites() { return m_sites; }
  SettingStoreReader& Options() { return m_options; }

  // Reads the three stores again when a file of the domain was written, replaced, made or
  // removed since the last read, so that a reader living longer than one question (the query
  // tool's coprocess) answers from the settings as the agent stores them now. While nothing
  // changed it costs one status look per file. The files are only read, never written.
  void Refresh();

 private:
  // A file of the domain as it stood when the stores were last read: an agent's write (a new
  // file renamed into place) changes its identity, a rewrite in place its size or times.
  struct FileStatus {
    std::string path;
    bool present = false;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modifiedNs = 0;
    std::int64_t changedNs = 0;
    bool operator==(FileStatus const&) const = default;
  };

  // The status of each file of the domain's search list, absent ones included.
  static std::vector<FileStatus> CurrentFiles(CFStringRef domain);
  void Read();

  AutoCFString m_domain;
  std::vector<FileStatus> m_files;
  // False when a file had changed so shortly before the last read that a further write could
  // leave its status as read (file times advance in ticks, or whole seconds on some file
  // systems): the next Refresh then reads again whatever the status says.
  bool m_settled = false;
  SettingStoreSnapshot m_settings;
  SettingStoreSnapshot m_sites;
  SettingStoreSnapshot m_options;
};

}  // namespace MacintoshPlatform
