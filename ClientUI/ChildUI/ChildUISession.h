#pragma once
// The child UI program that an administrator can have the UI host ("SelfServiceApp" of the
// start-up settings): the UI starts it with two pipes as its standard input and output, keeps it
// running (one look every 30 seconds), opens every conversation with the ready exchange, gives a
// new child its start state and relays messages both ways. Towards the child the UI plays the
// agent's part: it writes "ClientToUI" documents and reads "UIToClient" ones.
//
// Everything runs on the main thread, from the session's tick; nothing here waits. The ready
// exchange is looked at on every tick until it has its outcome: the child's "ReadyForData"
// answered, or failure when 60 seconds pass, the clock runs backwards or the child's output ends.
// What the agent sends meanwhile is held and passed on after the child's start state, in order.
//
// The child gets descriptors 0 to 2 only (its two pipes and the UI's standard error): every
// other descriptor is close-on-exec in the child, whatever the UI's own code opened.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Client/UIChannel/Messages/UIToClientMessages.h"
#include "Client/UIChannel/Pipes/UIPipes.h"
#include "ClientUI/SessionPorts.h"
#include "Core/Time.h"

class ClientUISession;

// The outcome of one start attempt: a code (0 success) and the OS error number of the system
// call that failed (codes 15 to 19), else 0.
struct ChildStartResult {
  enum Code : std::uint32_t {
    kSuccess = 0,
    kToChildPipe = 15,
    kFromChildPipe = 16,
    kFork = 17,
    kCloseToChild = 18,
    kCloseFromChild = 19,
    kNotReady = 39,
    kVersionMismatch = 41,
  };
  std::uint32_t code = kSuccess;
  int osError = 0;
};

// What the child session is built with besides its session.
struct ChildUIServices {
  // Told the process id of every child started, so that the ended child is reaped.
  std::function<void(pid_t)> childStarted;
};

class ChildUISession : public ChildUISessionPort {
 public:
  // The start-and-check step does its work at most this often.
  static constexpr TimeInterval kCheckInterval = TimeInterval::FromSeconds(30);
  // The longest wait for the child's "ReadyForData".
  static constexpr TimeInterval kReadyWait = TimeInterval::FromSeconds(60);
  // Documents held for the child during a ready exchange; later ones are lost for it.
  static constexpr std::size_t kHeldDocumentLimit = 1024;

  // Copies the program path, the self-service mode and the version 3 flag from the session.
  explicit ChildUISession(ClientUISession& session, ChildUIServices services = {});
  // Deletes the writer, then the reader: the child sees the end of its input.
  ~ChildUISession() override;
  ChildUISession(ChildUISession const&) = delete;
  ChildUISession& operator=(ChildUISession const&) = delete;

  // Every tick: the pending ready exchange looked at; else, at most once per 30 seconds, pipe
  // threads that ended are dropped and, unless both remain, the program started again.
  void RefreshApplication() override;
  // Every tick: the child's requests passed to the agent (nothing during a ready exchange).
  void ProcessUIMessages() override;

  void RelayOffers(std::vector<OfferNotification> const& offers,
                   std::vector<OfferDescription> const& descriptions) override;
  void Relay(std::vector<ActionRequest> const& list) override;
  void Relay(std::vector<RemoveRequest> const& list) override;
  void Relay(std::vector<ProgressNotification> const& list) override;
  void Relay(std::vector<MessageRequest> const& list) override;
  void Relay(std::vector<PageAvailable> const& list) override;
  void Relay(std::vector<MainDialogEnable> const& list) override;
  void Relay(std::vector<TrayModeMessage> const& list) override;
  void Relay(std::vector<BalloonModeMessage> const& list) override;
  void Relay(std::vector<ActionRunningTray> const& list) override;
  void Relay(std::vector<ActionHistoryInfo> const& list) override;
  void Relay(std::vector<QuietModeStart> const& list) override;
  void Relay(std::vector<QuietModeEnd> const& list) override;
  void Relay(std::vector<ActionProgress> const& list) override;
  void Relay(std::vector<DownloadProgress> const& list) override;
  void Relay(std::vector<StartingDownload> const& list) override;
  void Relay(std::vector<ActionScript> const& list) override;
  void Relay(std::vector<OfferRelevanceChange> const& list) override;
  void Relay(std::vector<SiteCorvaneTagsNotification> const& list) override;

  // The outcome of the child's "ReadyForData" element (fields missing count as 1) under the mode
  // and version 3 flag; on success the answer to send, the child's versions and id with the
  // chosen new version as both new versions.
  static ChildStartResult AnswerReady(XMLElement const& ready, std::uint32_t selfServiceMode, bool version3,
                                      ReadyForData& answer);
  // One document of the child's: the requests of the table passed to the agent, in their fixed
  // order, with what the UI keeps of them.
  void PassOnChildDocument(XMLElement const& root);

  // The last child started; 0 before the first.
  pid_t ChildProcess() const { return m_child; }
  bool ExchangePending() const { return m_exchangePending; }
  // Whether the last child's output has ended (its reader's thread is done).
  bool ChildOutputEnded() { return m_reader && m_reader->ThreadFinished(); }

 private:
  ChildStartResult StartApplication();
  // The exchange's outcome once it has one; pending: the code is left unset (false).
  bool StepReadyExchange(Instant now, ChildStartResult& result);
  void FinishAttempt(ChildStartResult result);
  void SendStartState();
  void SendLogLine(std::string const& text);
  // A document for the child: held during a ready exchange, queued on the writer otherwise.
  void ToChild(std::string text);
  template <typename Message>
  void Forward(std::vector<Message> const& list);
  template <typename Message>
  void PassOnToAgent(XMLElement const& root, bool withOriginator);

  ClientUISession& m_session;
  ChildUIServices m_services;
  NullOr<UIText> m_programPath;
  std::uint32_t m_selfServiceMode = 0;
  bool m_selfServiceVersion3 = false;
  Instant m_lastCheck{0};
  std::unique_ptr<PipeWriter> m_writer;
  std::unique_ptr<PipeReader> m_reader;
  int m_readDescriptor = -1;
  int m_writeDescriptor = -1;
  pid_t m_child = 0;
  bool m_exchangePending = false;
  Instant m_exchangeStart{0};
  std::deque<std::string> m_held;
  // Whether the previous attempt failed: a run of failures is logged once.
  bool m_lastWasFailed = false;
};

// The child session of a session, for ClientUISessionServices::makeChildSession.
std::unique_ptr<ChildUISessionPort> MakeChildUISession(ClientUISession& session, ChildUIServices services = {});
