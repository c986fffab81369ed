#include "Client/Sites/FileList/STDFileList.h"

#include <algorithm>

#include "Client/Sites/FileList/FileListErrors.h"
#include "Files/FileIO.h"
#include "Files/FileInfo.h"
#include "Network/URL/URLInfo.h"
#include "Strings/StringOperations.h"

STDFileList::STDFileList(STDFileListMode mode, CpuBudget* budget)
    : m_acceptsNonClientFiles(mode == 0), m_budget(budget) {}

STDFileList::~STDFileList() = default;

STDFileItem& STDFileList::Set(std::size_t index) {
  if (index >= m_items.size()) throw IndexError();
  changed = true;
  return m_items[index];
}

STDFileItem const* STDFileList::LookupByName(FileName const& name) const {
  auto const found = std::lower_bound(m_items.begin(), m_items.end(), name, [](STDFileItem const& item, FileName const& n) {
    return CompareIgnoreCase(item.Name().Ref(), n.Ref()) < 0;
  });
  if (found == m_items.end() || CompareIgnoreCase(found->Name().Ref(), name.Ref()) != 0) return nullptr;
  return &*found;
}

STDFileItem const* STDFileList::FindByName(FileName const& name, std::string_view folderPrefix) const {
  for (STDFileItem const& item : m_items) {
    if (CompareIgnoreCase(item.Name().Ref(), name.Ref()) == 0 && item.FolderPrefix() == folderPrefix) return &item;
  }
  return nullptr;
}

STDFileItem const* STDFileList::FindByPreHAURL(URL const& url) const {
  for (STDFileItem const& item : m_items) {
    if (item.Url() == url) return &item;
  }
  return nullptr;
}

STDFileItem const* STDFileList::FindByPreHAURLName(std::string_view name) const {
  for (STDFileItem const& item : m_items) {
    AutoUString<UTF8> const last = LastComponentName(item.Url());
    if (std::string_view(reinterpret_cast<char const*>(last.begin()), last.SizeInUnits()) == name) return &item;
  }
  return nullptr;
}

bool STDFileList::Keeps(STDFileItem const& item) const {
  if (item.Type() == STDFileItem::ClientFileType()) return true;
  return m_acceptsNonClientFiles &&
         (item.Type() == STDFileItem::NonClientFileType() || item.Type() == STDFileItem::NonClientFilePathType());
}

void STDFileList::Appended() {
  changed = true;
  if (m_budget) m_budget->Balance();
}

void STDFileList::AddItem(STDFileItem const& item) {
  if (!Keeps(item)) return;
  m_items.push_back(item);
  Appended();
}

void STDFileList::AddItem(STDFileItem&& item) {
  if (!Keeps(item)) return;
  m_items.push_back(std::move(item));
  Appended();
}

void STDFileList::AddItem(FileItem const& file) {
  FileName const name = file.Name();
  std::string const path(reinterpret_cast<char const*>(name.Ref().begin()), name.Ref().SizeInUnits());
  m_items.emplace_back(file.Location(), path, file.ModificationTime(), file.Length(), ManyVersion(), ManyVersion());
  Appended();
}

void STDFileList::SetFullSiteURL(URL url) {
  fullSiteURL = std::move(url);
  changed = true;
}

void STDFileList::SetDiffURL(URL url) {
  diffURL = std::move(url);
  changed = true;
}

void STDFileList::Reset() {
  m_items.clear();
  version = 0;
  sourceVersions.Clear();
  fullSiteSize = 0;
  relevance.clear();
  fullSiteURL = URL();
  diffURL = URL();
  actionSiteEpoch = TimeObject();
  hasActionSiteEpoch = false;
  displayName.clear();
  applicationFolder.clear();
  changed = true;
}
