#pragma once
// What the site store needs of the subsystems above it: a message's place in a message file
// with its notation, the advice list, the maker of message files, the action manager's hooks,
// the control manager's stop request, the writer of a site's rows and the CPU budget. Start-up
// installs the agent's implementations (UIConnect, Site).

#include <cstdint>

#include "Core/Time.h"
#include "Files/FileLocation.h"

class MessageFileSite;
class Site;
class SiteMessageFile;

class SiteMessageLocation {
 public:
  // Bits of the message flags that the site store reads.
  static constexpr std::uint32_t kRelevant = 0x8;
  static constexpr std::uint32_t kComplete = 0x20;
  static constexpr std::uint32_t kUserNotify = 0x40;

  SiteMessageLocation() = default;
  SiteMessageLocation(SiteMessageLocation const&) = delete;
  SiteMessageLocation& operator=(SiteMessageLocation const&) = delete;
  virtual ~SiteMessageLocation() = default;

  virtual bool GetUserNotify() const = 0;
  virtual void SetUserNotify(bool notify) = 0;
  virtual std::uint32_t GetFlags() const = 0;
  virtual SiteMessageFile* GetFile() const = 0;
  // When the message's relevance last became false, from its notation (0 for never).
  virtual Instant NotationDateFalse() = 0;
  // Keeps only the `mask` bits of the action state flags of the message's notation, as a change
  // of the notation.
  virtual void KeepNotationStateFlags(std::uint16_t mask) = 0;
};

class SiteAdviceList {
 public:
  SiteAdviceList() = default;
  SiteAdviceList(SiteAdviceList const&) = delete;
  SiteAdviceList& operator=(SiteAdviceList const&) = delete;
  virtual ~SiteAdviceList() = default;

  // Removes the file's entries and marks it missing.
  virtual void Problematic(SiteMessageFile& file, bool fromEvaluation) = 0;
  virtual std::uint32_t EntryCount() const = 0;
  virtual SiteMessageLocation& Entry(std::uint32_t index) = 0;
  // The entry is a leaf message or the leader of a multiple-action group.
  virtual bool IsLeafOrGroupLeader(std::uint32_t index) const = 0;
};

class SiteMessageFileFactory {
 public:
  SiteMessageFileFactory() = default;
  SiteMessageFileFactory(SiteMessageFileFactory const&) = delete;
  SiteMessageFileFactory& operator=(SiteMessageFileFactory const&) = delete;
  virtual ~SiteMessageFileFactory() = default;

  // A new message file of the site, linked into its list and owned by it; null when a file of
  // that location is known already.
  virtual SiteMessageFile* AddMessageFile(MessageFileSite& site, FileLocation const& location) = 0;
};

class SiteSaver {
 public:
  SiteSaver() = default;
  SiteSaver(SiteSaver const&) = delete;
  SiteSaver& operator=(SiteSaver const&) = delete;
  virtual ~SiteSaver() = default;

  // Writes the site's rows; a failure is logged and leaves the site marked changed.
  virtual void Save(Site& site, std::uint64_t computerId) = 0;
};

class SiteActionHooks {
 public:
  SiteActionHooks() = default;
  SiteActionHooks(SiteActionHooks const&) = delete;
  SiteActionHooks& operator=(SiteActionHooks const&) = delete;
  virtual ~SiteActionHooks() = default;

  // The advice entries from `first` to `last` are going away.
  virtual void RemoveAdviceIndices(std::uint32_t first, std::uint32_t last) = 0;
  virtual void LocationRelevant(SiteMessageLocation& location, bool relevant) = 0;
};

class SiteStopRequest {
 public:
  SiteStopRequest() = default;
  SiteStopRequest(SiteStopRequest const&) = delete;
  SiteStopRequest& operator=(SiteStopRequest const&) = delete;
  virtual ~SiteStopRequest() = default;

  virtual bool StopRequested() const = 0;
};
