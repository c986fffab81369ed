#pragma once
// What a registration reply changes in subsystems that start-up installs beside registration:
// the report manager's refreshes, the action manager's word of a success, the peer-sharing
// configuration's interface, the persistent relay connection, and the evaluation of the
// machine's identification. RegistrationManagerServices carries one pointer to each; a missing
// one means that part does not run in this process, and registration tells it nothing.

#include <cstdint>
#include <string>
#include <string_view>

// ReportManager: the next report is a full one, or a partial one from a sequence number.
class ReportRefreshPort {
 public:
  virtual ~ReportRefreshPort() = default;
  virtual void SetRefreshPending() = 0;
  virtual void SetPartialRefresh(std::uint32_t fromSequence) = 0;
};

// ReportManager: a selected relay starts the report failures' count afresh.
class ReportFailureTimePort {
 public:
  virtual ~ReportFailureTimePort() = default;
  virtual void ResetLastReportFailureTime() = 0;
};

// ActionManager::NotifyRegistrationSuccess.
class RegistrationSuccessPort {
 public:
  virtual ~RegistrationSuccessPort() = default;
  virtual void NotifyRegistrationSuccess() = 0;
};

// KintraConfiguration::SetIfIndexFromSocket: the local address of the relay connection.
class PeerInterfacePort {
 public:
  virtual ~PeerInterfacePort() = default;
  virtual void SetIfIndexFromSocket(std::string const& localAddress) = 0;
};

// PersistentConnectionManager: prepare the connection the relay entitles the agent to, or close it.
class PersistentConnectionPort {
 public:
  virtual ~PersistentConnectionPort() = default;
  virtual void PreparePersistentConnection() = 0;
  virtual void ClosePersistentConnection() = 0;
};

// The relevance evaluation and directory record the identification of a request is made from.
class RegistrationIdentitySource {
 public:
  struct Evaluated {
    // The values joined without separator; what was made before a failure when it failed.
    std::string text;
    bool succeeded = false;
  };
  virtual ~RegistrationIdentitySource() = default;
  virtual Evaluated Evaluate(std::string_view expression) = 0;
  // The local computer's directory record.
  virtual std::string DirectoryDeviceId() = 0;
  virtual std::string DirectoryDistinguishedName() = 0;
};

struct RegistrationReplyPorts {
  ReportRefreshPort* reports = nullptr;
  RegistrationSuccessPort* actions = nullptr;
  PeerInterfacePort* peerInterface = nullptr;
  PersistentConnectionPort* persistentConnection = nullptr;
  RegistrationIdentitySource* identity = nullptr;
};
