#pragma once
// What parsing an action needs of the action manager and of client authentication, and the part
// of the manager's record of a relevant action that parsing keeps up to date. The action manager
// implements ActionParsingManager; start-up installs it and a ClientCredentialsPort filled from
// the client authentication credentials (ActionParsingServices::Install).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Client/Sites/FileList/STDFileTransform.h"
#include "Core/Exceptions/Exceptions.h"

struct evp_pkey_st;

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

// One relevant action as far as parsing, its downloads and its file transform go; the manager's
// list item carries this state.
struct RelevantActionItem {
  std::uint32_t adviceIndex = 0;
  std::uint64_t actionId = 0;
  bool signatureVerified = false;
  // The download list must be built again from the script.
  bool reparseDownloads = true;
  bool hasDownloadLines = false;
  bool downloadListNotEmpty = false;
  std::vector<RelevantDownloadItem> downloads;
  STDFileTransform transform;
  bool transformLoaded = false;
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
