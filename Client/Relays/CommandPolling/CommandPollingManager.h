#pragma once
// CommandPollingManager: the agent asks the relay it registered with for the commands the relay
// holds for it (for agents the relay's UDP notifications cannot reach), reads the reply's lines
// (CommandPollHeaderHandler), suppresses what already arrived by another channel, and hands the
// commands one at a time to the service loop. Push notifications in a reply are passed on at once.
//
// Polls, GetPendingCommand and NewMessageArrived run on the main thread; LastPayloadReceived runs
// on the IO manager thread, so the payload digest is kept under a lock.

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "Client/Daemon/ControlManager/Commands/ControlCommand.h"
#include "Client/Daemon/ControlManager/ControlManagerPorts.h"
#include "Client/Relays/Registration/HeaderHandlers/CommandPollHeaderHandler.h"

class AuthenticationHandler;
class ScannerNotificationPort;

// The IO manager's share of a poll: its listener log. While no IO manager runs there is none, and
// a reply's push notifications wait in the list for a later poll.
class CommandPollListenerLog {
 public:
  CommandPollListenerLog() = default;
  CommandPollListenerLog(CommandPollListenerLog const&) = delete;
  CommandPollListenerLog& operator=(CommandPollListenerLog const&) = delete;
  virtual ~CommandPollListenerLog() = default;
  virtual void ITListenerLog(std::string const& text, bool debug) = 0;
};

struct CommandPollingServices {
  // Null: no IO manager runs.
  CommandPollListenerLog* ioManager = nullptr;
  // "ScannerCommand" payloads go here with source 0; null: such a payload is only logged.
  ScannerNotificationPort* scanner = nullptr;
  // The handler of the polls the control manager asks for; null: one of the manager's own.
  AuthenticationHandler* auth = nullptr;
  // Empty: the control manager's stop request.
  std::function<bool()> stop;
};

class CommandPollingManager : public ControlCommandPolling {
 public:
  // A reply body of this many bytes or more is not read.
  static constexpr std::uint64_t kLargestReadBody = 1048575;
  // A body larger than this fails the transfer, so that a relay cannot fill the disk.
  static constexpr std::uint64_t kLargestTransferredBody = 2 * 1024 * 1024;

  static CommandPollingManager& The();

  explicit CommandPollingManager(CommandPollingServices services = {});
  ~CommandPollingManager() override;
  CommandPollingManager(CommandPollingManager const&) = delete;
  CommandPollingManager& operator=(CommandPollingManager const&) = delete;

  void SetServices(CommandPollingServices services);

  // One poll of the relay of the last registration attempt. A failure is logged, never passed on.
  void PollForCommands(AuthenticationHandler& auth, bool acceptRefresh);
  // The control manager's form (a connection event): with the services' handler.
  void PollForCommands(bool acceptRefresh) override;

  // The next polled command; id 0 when there is none.
  ControlCommand GetPendingCommand();

  // A command of this id reached the control manager by another channel.
  void NewMessageArrived(std::uint32_t id, std::uint32_t sequence, std::uint32_t argument,
                         std::uint32_t argument2) override;
  void NewMessageArrived(std::uint32_t id, std::uint32_t sequence, std::uint32_t argument) {
    NewMessageArrived(id, sequence, argument, 0);
  }

  // A push notification's payload that arrived by another channel (IO manager thread).
  void LastPayloadReceived(std::string const& payload);

  // The transfer's stop test: the control manager's stop request.
  static bool GetStop();

  std::string LastPayloadDigest() const;
  std::vector<GatherCommand> GatherQueue() const { return {m_gathers.begin(), m_gathers.end()}; }
  std::size_t WaitingPushNotifications() const { return m_pushes.size(); }

 private:
  // Applies the body's commands; the count of new ones, or -1 when a resend line ends the poll.
  int Apply(std::string const& body, bool acceptRefresh);
  bool ApplyResend(std::string const& value, int& count);
  void ApplyGathers(std::vector<GatherCommand> const& gathers, int& count);
  void PassOnPushNotifications();

  CommandPollingServices m_services;
  std::deque<GatherCommand> m_gathers;
  std::deque<PushNotificationCommand> m_pushes;
  mutable std::mutex m_digestLock;
  std::string m_lastPayloadDigest;
  std::uint32_t m_registerSequence = 0;
  std::uint32_t m_refreshSequence = 0;
  std::uint32_t m_refreshArgument = 0;
  std::uint32_t m_resendSequence = 0;
  std::uint32_t m_resendArgument = 0;
  std::uint32_t m_resendArgument2 = 0;
  bool m_registerPending = false;
  bool m_refreshPending = false;
  bool m_refreshManyVersion = false;
  bool m_resendPending = false;
};
