#pragma once
// The content store's side of loading and saving sites: a site's message files with their
// notation rows and side-lined state, and the conversions of older notation records. Start-up
// installs it with Site::SetContentStore. Main thread only.

#include "Client/Sites/Store/SiteContentPorts.h"

class NotationRestoreTarget;

class SiteStoreContent : public SiteContentStore {
 public:
  // The advice list's side of restoring the notations of a loaded site.
  explicit SiteStoreContent(NotationRestoreTarget& target) : m_target(target) {}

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
  NotationRestoreTarget& m_target;
};
