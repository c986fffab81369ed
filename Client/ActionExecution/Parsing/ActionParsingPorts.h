#pragma once
// What parsing an action needs of the action manager and of client authentication, and the part
// of the manager's record of a relevant action that parsing keeps up to date. The action manager
// implements ActionParsingManager; start-up installs it and a ClientCredentialsPort filled from
// the client authentication credentials (ActionParsingServices::Install).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Client/Sites/FileList/STDFileTransform.h"
#include "Core/Exceptions/Exceptions.h"
#include "Core/Time.h"

struct evp_pkey_st;
class ActionGroupHeaderSet;

// The pair that names an action in log lines; the group id is the leader's for a member of a
// multiple-action group, else 0.
struct ActionLogID {
  std::uint64_t actionId = 0;
  std::uint64_t groupId = 0;
};

// One download of a relevant action as the relay last reported it available.
struct RelevantDownloadItem {
  std::string url;
  std::string hash;
  std::string hash2;
  std::uint64_t size = 0;
  std::string name;
  bool byAction = false;
  std::uint32_t count = 0;
};

// The cached result of an action's constraints, so that an unchanged action is not examined
// again on every walk; Reset forgets it.
class TestConstraint {
 public:
  void Reset() {
    m_tested = false;
    m_code = 0;
  }
  bool Tested() const { return m_tested; }
  std::uint8_t Code() const { return m_code; }
  void Record(std::uint8_t code) {
    m_tested = true;
    m_code = code;
  }

 private:
  bool m_tested = false;
  std::uint8_t m_code = 0;
};

// One relevant action, single or group, as the action manager lists it. A copy copies every
// field, the group headers into a set of its own, but starts with no constraint cache and no
// completion texts.
struct RelevantActionItem {
  RelevantActionItem();
  RelevantActionItem(std::uint32_t adviceIndex, std::uint64_t actionId);
  RelevantActionItem(RelevantActionItem const& other);
  RelevantActionItem& operator=(RelevantActionItem const& other);
  RelevantActionItem(RelevantActionItem&&) noexcept;
  RelevantActionItem& operator=(RelevantActionItem&&) noexcept;
  ~RelevantActionItem();

  std::uint32_t adviceIndex = 0;
  std::uint64_t actionId = 0;
  // Waits for a user or an offer acceptance; a walk passes over it.
  bool held = false;
  // Answered without a user; consumed by the next take.
  bool autoAnswered = false;
  bool signatureVerified = false;
  // Read when the action is first taken; null until then.
  std::unique_ptr<ActionGroupHeaderSet> headers;
  TestConstraint constraint;
  std::string completionTitle;
  std::string completionText;
  // The downloads wait for the next successful registration.
  bool awaitRegistration = false;
  // The latest answer came through the child user interface.
  bool childUIRequest = false;
  bool groupFilterSatisfied = false;
  Instant groupFilterTime;
  // The download list must be built again from the script.
  bool reparseDownloads = true;
  bool hasDownloadLines = false;
  bool downloadListNotEmpty = false;
  bool preCacheComplete = false;
  std::vector<RelevantDownloadItem> downloads;
  // The group members with download lines.
  std::vector<std::uint64_t> memberActionIds;
  std::uint16_t preCachePosition = 0;
  STDFileTransform transform;
  bool transformLoaded = false;

 private:
  void CopyFrom(RelevantActionItem const& other);
};

class ActionParsingManager {
 public:
  ActionParsingManager() = default;
  ActionParsingManager(ActionParsingManager const&) = delete;
  ActionParsingManager& operator=(ActionParsingManager const&) = delete;
  virtual ~ActionParsingManager() = default;

  virtual ActionLogID ComputeActionIdentifier(std::uint32_t adviceIndex) = 0;
  virtual void LogActionMessage(ActionLogID const& id, std::string_view text) = 0;
  // Drops the action from the download-pending list.
  virtual void RemoveFromPendingList(std::uint64_t actionId) = 0;
  // Forgets the item's cached constraint result and records the constraint that holds it.
  virtual void ResetTestConstraint(RelevantActionItem& item, std::uint64_t actionId, std::uint8_t code) = 0;
};

class ClientCredentialsPort {
 public:
  ClientCredentialsPort() = default;
  ClientCredentialsPort(ClientCredentialsPort const&) = delete;
  ClientCredentialsPort& operator=(ClientCredentialsPort const&) = delete;
  virtual ~ClientCredentialsPort() = default;

  // The agent's client authentication key, borrowed; null while the agent has none.
  virtual evp_pkey_st* ClientKey() = 0;
};

struct ActionParsingServices {
  ActionParsingManager* manager = nullptr;
  ClientCredentialsPort* credentials = nullptr;

  // Null members uninstall. Main thread, before any action is parsed.
  static void Install(ActionParsingServices const& services);
  static ActionParsingServices const& Installed();
};

// An action-parsing call that needs the manager found none installed.
class NoActionParsingManager : public DebuggableException {};
