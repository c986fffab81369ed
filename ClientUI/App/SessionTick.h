#pragma once
// The two functions that drive the UI session on the main thread. InitializeSession runs once at
// start-up: it tells the agent the UI is ready and waits, one document per half-second pass,
// until the agent's start-up data has been applied. UpdateSession is the body of the 50 ms tick:
// the exit checks, the child UI relay, every document that has arrived applied in arrival order,
// then the windows brought up to date.

#include <functional>

class ApplicationWindows;
class ClientUISession;
class PipeReader;
class PipeWriter;

// Throws ExceptionPL "Unable to open output pipe." or "Unable to open input pipe." when a pipe
// thread ends first (the writer looked at first), and the error of a document that does not
// convert. `pause` is one pass's wait, 500 ms when empty.
void InitializeSession(ClientUISession& session, PipeReader& reader, PipeWriter& writer, ApplicationWindows& windows,
                       std::function<void()> const& pause = {});

// One tick. A tick that finds a pipe thread finished marks the session's pipes closed and does
// nothing else; the next one exits. An error while a document is applied ends the tick there:
// that document is lost, those still queued are applied at the next tick.
void UpdateSession(ClientUISession& session, PipeReader& reader, PipeWriter& writer, ApplicationWindows& windows);
