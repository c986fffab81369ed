#pragma once
// The content store's side of loading and saving sites: a site's message files with their
// notation rows and side-lined state, and the conversions of older notation records. Start-up
// installs it with Site::SetContentStore. Main thread only.

#include <memory>

#include "Client/Sites/Store/SiteContentPorts.h"

class AdviceList;
class NotationRestoreTarget;

class SiteStoreContent : public SiteContentStore {
 public:
  // The agent's: a loaded site's notations become entries of the list, and a save first writes
  // back the notations of the list's entries that changed.
  explicit SiteStoreContent(AdviceList& list);
  // The restore goes to `target` instead of straight into the list.
  SiteStoreContent(AdviceList& list, NotationRestoreTarget& target);
  ~SiteStoreContent() override;

  void FlushDirty(Site& site) override;
  SiteMessageFileState State(SiteMessageFile& file) override;
  void SetFileNumber(SiteMessageFile& file, std::uint32_t number) override;
  std::vector<SiteFingerprint> SideLinedFingerprints(SiteMessageFile& file) override;
  std::uint32_t WriteNotations(SiteMessageFile& file, std::uint32_t fileNumber) override;
  void SiteDataContainsNotations(SiteMessageFile& file) noexcept override;
  SiteMessageFile& Restore(Site& site, FileLocation const& location, std::uint64_t length, Instant date,
                           std::uint32_t fileNumber, bool unprocessed, bool refreshPending) override;
  void SideLine(SiteMessageFile& file, std::vector<SiteFingerprint> const& fingerprints) override;
  std::uint32_t RestoreNotations(SiteMessageFile& file, std::uint32_t fileNumber) override;
  void TransformLegacyNotations(DataReceiver& output, DataReader& input, std::uint32_t layout, bool clearType,
                                SiteConversionFaults& faults) override;
  void TransformFileNotations(sqlite3* database, DataReader& input, DataReceiver& checksum,
                              std::string const& siteName, std::uint32_t fileNumber,
                              SiteConversionFaults& faults) override;
  void TransformNotations(sqlite3* database, DataReceiver& checksum, std::string const& siteName,
                          std::uint32_t layout, std::uint32_t fileNumber, SiteConversionFaults& faults) override;

 private:
  AdviceList& m_list;
  std::unique_ptr<NotationRestoreTarget> m_ownTarget;
  NotationRestoreTarget& m_target;
};
