/*
 * Turns one delivered header set and the entries after it into the caller's STDFileList. A call
 * operator binds the version and the target, Start resets the target and copies the site-level
 * values, and each ReceiveFileListEntry appends one item. The target is held by pointer, so it
 * must outlive the read and be bound before Start.
 */
#include "Client/Sites/FileList/STDFileListMaker.h"

#include "Client/Sites/FileList/FileListHeaderSet.h"
#include "Client/Sites/FileList/STDFileList.h"

FileListReceiver& STDFileListMaker::operator()(std::uint32_t currentVersion, STDFileList& list) {
  m_currentVersion = currentVersion;
  m_list = &list;
  // Clears a header target left by an earlier three-argument call, so a reused maker does not
  // write into it.
  m_headers = nullptr;
  return *this;
}

FileListReceiver& STDFileListMaker::operator()(std::uint32_t currentVersion, STDFileList& list,
                                               FileListHeaderSet& headers) {
  (*this)(currentVersion, list);
  m_headers = &headers;
  return *this;
}

void STDFileListMaker::Start(FileListHeaderSet const& headers) {
  if (m_headers) *m_headers = headers;
  STDFileList& list = *m_list;
  list.Reset();
  list.SetFullSiteURL(headers.FullSiteURL());
  list.fullSiteSize = headers.fullSiteSize;
  list.relevance = headers.relevance;
  list.version = headers.version;
  list.sourceVersions = headers.sourceVersions;
  list.SetDiffURL(URL(UTF8Ref(headers.SiteDifferenceURL(m_currentVersion))));
  list.uniqueID = headers.uniqueID;
  list.archiveSource = headers.archiveSource;
  list.applicationFolder = headers.applicationFolder;
  if (headers.UseActionSiteEpochFlag()) {
    list.actionSiteEpoch = headers.ActionSiteEpoch();
    list.hasActionSiteEpoch = true;
  }
  list.displayName = headers.displayName;
}

void STDFileListMaker::ReceiveFileListEntry(STDFileItem const& item) { m_list->AddItem(item); }

void STDFileListMaker::ReceiveEnd() {}
