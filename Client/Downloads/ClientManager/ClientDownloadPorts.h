#pragma once
// What the client download manager asks of the managers around it: whether an action (or its
// group's parent) is still active, the agent's stop on a fatal communication error, and the
// peer questions (whether this agent shares files with its peers, the announcements of files
// that enter and leave the peer cache, the daily clean-up of the peer statistics). Start-up
// installs the agent's implementations with ClientDownloadManager::SetServices; tests install
// doubles. A missing one answers as a part that does not run: no action active, no peers.

#include <cstdint>
#include <string>

#include "Core/Time.h"

class ActionActivityPort {
 public:
  ActionActivityPort() = default;
  ActionActivityPort(ActionActivityPort const&) = delete;
  ActionActivityPort& operator=(ActionActivityPort const&) = delete;
  virtual ~ActionActivityPort() = default;

  virtual bool ActionOrParentIsActive(std::uint64_t actionId) = 0;
};

class ControlStopPort {
 public:
  // "Fatal communication error".
  static constexpr std::uint32_t kFatalCommunicationError = 31;

  ControlStopPort() = default;
  ControlStopPort(ControlStopPort const&) = delete;
  ControlStopPort& operator=(ControlStopPort const&) = delete;
  virtual ~ControlStopPort() = default;

  virtual void SetStopRequest(std::uint32_t reason) = 0;
};

// The download manager's share of the peer questions.
class DownloadKintraPort {
 public:
  DownloadKintraPort() = default;
  DownloadKintraPort(DownloadKintraPort const&) = delete;
  DownloadKintraPort& operator=(DownloadKintraPort const&) = delete;
  virtual ~DownloadKintraPort() = default;

  // Peer sharing is enabled and this agent is no passive peer.
  virtual bool IsPeerClientActive() = 0;
  // Peer sharing and its statistics are enabled.
  virtual bool StatisticsEnabled() = 0;
  // The peers learn that this agent has the file of that hash, or no longer has it.
  virtual void PeerDownloadFileComplete(std::string const& hash) = 0;
  virtual void SendFileNotAvailableMessage(std::string const& hash) = 0;
  // Deletes the statistics older than the age; throws the database's errors.
  virtual void CleanupKintraInfoDB(TimeInterval age) = 0;
};
