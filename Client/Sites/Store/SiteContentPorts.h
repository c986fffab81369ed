#pragma once
// What loading and saving a site needs of the parts built above the site store: the message
// files with their notations and side-lined state (the content store), the conversions of the
// notation records older agents stored, and the site's masthead. Start-up installs the agent's
// implementations (Site::SetContentStore, Site::SetMastheadLoader); until then a site with
// message files cannot be saved or loaded and a content site cannot be loaded.

#include <array>
#include <cstdint>
#include <vector>

#include "Core/Exceptions/Exceptions.h"
#include "Core/Time.h"
#include "Files/FileLocation.h"
#include "Network/URL/URL.h"

class DataReader;
class DataReceiver;
class Site;
class SiteMessageFile;
struct sqlite3;

// A site's message files were to be saved or loaded before the content store was installed.
class NoSiteContentStore : public DebuggableException {};
// A content or master action site was to be loaded before the masthead loader was installed.
class NoSiteMastheadLoader : public DebuggableException {};

// A fingerprint of a side-lined file in its flattened, stored form.
using SiteFingerprint = std::array<unsigned char, 16>;

// What the site store keeps of one message file.
struct SiteMessageFileState {
  std::uint64_t length = 0;
  Instant modificationTime;
  bool refreshPending = false;
  bool sideLined = false;
  bool unprocessed = false;
};

// What the checks of stored notation records found while older site data was converted; the
// flags are only ever set.
struct SiteConversionFaults {
  bool badDate = false;
  bool hasActionState = false;
  bool largeId = false;
};

class SiteContentStore {
 public:
  SiteContentStore() = default;
  SiteContentStore(SiteContentStore const&) = delete;
  SiteContentStore& operator=(SiteContentStore const&) = delete;
  virtual ~SiteContentStore() = default;

  // Saving. Changes held in memory reach the notation files first.
  virtual void FlushDirty(Site& site) = 0;
  virtual SiteMessageFileState State(SiteMessageFile& file) = 0;
  virtual void SetFileNumber(SiteMessageFile& file, std::uint32_t number) = 0;
  virtual std::vector<SiteFingerprint> SideLinedFingerprints(SiteMessageFile& file) = 0;
  // Writes the file's notation rows inside the running transaction; the file's notation checksum.
  virtual std::uint32_t WriteNotations(SiteMessageFile& file, std::uint32_t fileNumber) = 0;
  // The rows are committed: the file's own notation file is no longer needed. Never throws.
  virtual void SiteDataContainsNotations(SiteMessageFile& file) noexcept = 0;

  // Loading. A file of the site known from its row, in sync with the stored length and date.
  virtual SiteMessageFile& Restore(Site& site, FileLocation const& location, std::uint64_t length, Instant date,
                                   std::uint32_t fileNumber, bool unprocessed, bool refreshPending) = 0;
  // Parks the file with the stored fingerprints: side-lined and missing.
  virtual void SideLine(SiteMessageFile& file, std::vector<SiteFingerprint> const& fingerprints) = 0;
  // Restores the file's part of the advice list from its rows; the notation checksum of the rows.
  virtual std::uint32_t RestoreNotations(SiteMessageFile& file, std::uint32_t fileNumber) = 0;

  // The conversions of older notation records, each checking every record into `faults`.
  // A count and records of the layout become a count and records of the file format's layout.
  virtual void TransformLegacyNotations(DataReceiver& output, DataReader& input, std::uint32_t layout,
                                        bool clearType, SiteConversionFaults& faults) = 0;
  // A count and records of the file format become the file's rows; their checksum goes to
  // `checksum` as four little-endian bytes.
  virtual void TransformFileNotations(sqlite3* database, DataReader& input, DataReceiver& checksum,
                                      std::string const& siteName, std::uint32_t fileNumber,
                                      SiteConversionFaults& faults) = 0;
  // The file's rows of the layout rewritten in the current one; checksum as above.
  virtual void TransformNotations(sqlite3* database, DataReceiver& checksum, std::string const& siteName,
                                  std::uint32_t layout, std::uint32_t fileNumber, SiteConversionFaults& faults) = 0;
};

// What a site's load needs of its masthead file.
struct SiteMastheadFacts {
  bool relevant = false;
  URL url;
  std::uint32_t mastheadType = 0;
};

class SiteMastheadLoader {
 public:
  SiteMastheadLoader() = default;
  SiteMastheadLoader(SiteMastheadLoader const&) = delete;
  SiteMastheadLoader& operator=(SiteMastheadLoader const&) = delete;
  virtual ~SiteMastheadLoader() = default;

  // Loads and verifies the masthead, evaluating its relevance with a guard receiver over the
  // advice list's inspector context; a masthead that fails to load throws.
  virtual SiteMastheadFacts Load(FileLocation const& location, FileLocation const& alternate) = 0;
};
