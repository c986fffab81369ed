#pragma once
// UIAnswers: what the agent does with the "UIToClient" documents the UIs send, on the IO manager
// thread. Installed as the IO manager's IOManDocumentPorts, it reads each document's message
// elements in order and, for each, changes the IO manager's records (the channel's state,
// process id and visibility, the pending action requests and offers, the reminder settings
// later UIs start with), hands the main loop the answered items and the answers' own items,
// answers the requesting channel (offer pages, action history, progress and download state) and
// queues the UI's log lines.
//
// A document comes from a user's process. Its reading is bounded by the frame (2 MiB) and the
// XML tree's limits; any fault in it (not well-formed, a numeral that cannot be read or is too
// large, a time that does not parse) ends the handling of that document without a trace, the
// elements already handled keeping their effects. Texts that reach the agent's log are escaped
// (line breaks and control characters) and cut to 4 KiB first, so that no user can forge a log
// line. A second acceptance, or a second decline, of an offer is ignored as an element of its
// own: the user's other answers in the same document are still handled.
//
// The answers read the action manager's busy tracker (through the IO manager's arguments; none:
// nothing runs, every state is "Ready"), the IO manager's action history (none: no history is
// read or written) and the download manager's transfer progress.

#include <cstddef>
#include <cstdint>

#include "Client/UIChannel/IOManager/IOMan.h"
#include "Client/UIChannel/IOManager/IOManPorts.h"
#include "Core/Exceptions/Exceptions.h"
#include "Core/Time.h"

class ClientDownloadManager;

// An empty document: its caller drops it.
class InvalidUIMessage : public DebuggableException {};

class UIAnswers : public IOManDocumentPorts {
 public:
  // The action history of a range is sent in documents of this many notifications at most.
  static constexpr std::size_t kNotificationsPerDocument = 100;

  // The download manager must outlive the handler.
  explicit UIAnswers(ClientDownloadManager const& downloads) : m_downloads(downloads) {}

  // At the IO manager's time, that of its current pass.
  void ProcessInputMessage(IOMan& manager, UIMessage const& message) override {
    Process_Input_Message(manager, message, manager.Now());
  }
  // Throws InvalidUIMessage for an empty text; nothing else escapes.
  void Process_Input_Message(IOMan& manager, UIMessage const& message, Instant now);
  // An "ActionProgress" for the action to the channel: "Ready" while the agent is neither busy nor
  // blocked, "RunningThisAction" while it runs that action, else "Busy".
  static void SendActionProgressState(IOMan& manager, std::uint64_t actionID, IOChannel& channel);

 private:
  ClientDownloadManager const& m_downloads;
};
