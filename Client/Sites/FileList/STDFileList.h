#pragma once
// One site file list: its entries (readers deliver them sorted by name ignoring case) and the
// header values gathering needs. A mode-1 list keeps only files for the agent; mode 0 keeps the
// files not for the agent too. Every mutation sets `changed`; appending gives the CPU budget a
// chance to pause the thread, since lists of large folders are built item by item.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Client/Sites/FileList/FileListEntryReceiver.h"
#include "Client/Sites/FileList/STDFileItem.h"
#include "Core/Calendar.h"
#include "Network/URL/URL.h"
#include "Inspectors/Portable/Versions/ManyVersion/ManyVersion.h"

class CpuBudget;
class FileItem;

using STDFileListMode = std::uint32_t;

class STDFileList : public FileListEntryReceiver {
 public:
  explicit STDFileList(STDFileListMode mode = 1, CpuBudget* budget = nullptr);
  ~STDFileList() override;

  void RemoveItems() { m_items.clear(); }
  std::size_t size() const { return m_items.size(); }
  // std::out_of_range past the end.
  STDFileItem const& operator[](std::size_t index) const { return m_items.at(index); }
  // IndexError past the end.
  STDFileItem& Set(std::size_t index);
  std::vector<STDFileItem> const& Items() const { return m_items; }
  // Room for that many items, so that a list of known length is built without regrowing.
  void Reserve(std::size_t count) { m_items.reserve(count); }

  // Binary search comparing names ignoring case: right only while the items are so sorted.
  STDFileItem const* LookupByName(FileName const& name) const;
  // The first item of that name (ignoring case) and folder prefix (byte for byte).
  STDFileItem const* FindByName(FileName const& name, std::string_view folderPrefix) const;
  STDFileItem const* FindByPreHAURL(URL const& url) const;
  // The first item whose URL's last path component is the name, byte for byte.
  STDFileItem const* FindByPreHAURLName(std::string_view name) const;

  void ReceiveFileListEntry(STDFileItem const& item) override { AddItem(item); }
  void AddItem(STDFileItem const& item);
  void AddItem(STDFileItem&& item);
  // A local file: its location, name, modification time and length, zero versions.
  void AddItem(FileItem const& file);

  void SetFullSiteURL(URL url);
  void SetDiffURL(URL url);
  void Reset();

  bool AcceptsNonClientFiles() const { return m_acceptsNonClientFiles; }

  std::uint32_t version = 0;
  ManyVersion sourceVersions;
  URL fullSiteURL;
  URL diffURL;
  std::uint64_t fullSiteSize = 0;
  std::string relevance;
  std::uint32_t uniqueID = 0;
  bool changed = false;
  TimeObject actionSiteEpoch;
  bool hasActionSiteEpoch = false;
  std::string displayName;
  std::uint32_t archiveSource = 0;
  std::string applicationFolder;

 private:
  bool Keeps(STDFileItem const& item) const;
  void Appended();

  std::vector<STDFileItem> m_items;
  bool m_acceptsNonClientFiles;
  CpuBudget* m_budget;
};

// An index over a list from its first item.
class STDFileLoop {
 public:
  explicit STDFileLoop(STDFileList const& list) : m_list(list) {}
  bool Unfinished() const { return m_index < m_list.size(); }
  STDFileLoop& operator++() {
    ++m_index;
    return *this;
  }
  std::size_t Index() const { return m_index; }
  STDFileItem const& Item() const { return m_list[m_index]; }

 private:
  STDFileList const& m_list;
  std::size_t m_index = 0;
};
