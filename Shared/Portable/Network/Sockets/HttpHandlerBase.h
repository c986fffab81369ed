#pragma once
// The handler of the handler-driven GET (Network/HTTP/Get): the download jobs derive from it to
// supply the URL and the request headers, receive the status, the length, the reply headers and
// the body as it arrives, follow the progress, and stop a transfer by throwing from GetStop.
//
// It lives this low for its process-wide flag, which the request watchdog raises when a socket
// it shut down is still not let go long after: the communications layer is stuck, and the
// download manager's periodic work stops the agent when it sees the flag.

#include <atomic>

#include "Core/Bytes.h"
#include "Core/StringFamily/UStringRef.h"

class MessageReceiver;

class HttpHandlerBase {
 public:
  virtual ~HttpHandlerBase();

  // Read once, when the transfer starts.
  virtual UStringRef<UTF8> GetURL() const = 0;
  // Writes the handler's own request header fields (ranges and the like).
  virtual void ProcessRequestHeader(MessageReceiver& header) = 0;
  // The reply's whole header block in lower case, status line included; every line keeps its
  // single CR or LF, and the view ends with the block's terminating NUL byte.
  virtual void ProcessResponseHeader(UStringRef<UTF8> const& headerBlock) = 0;
  virtual void SetHttpStatus(unsigned status) = 0;
  // Only when the reply announced a length.
  virtual void SetContentLength(unsigned long long length) = 0;
  virtual void SetHeadersProcessed() = 0;
  virtual void SetSendBackChannelFlag(bool on) { m_sendBackChannel = on; }
  virtual bool GetSendBackChannelFlag() const { return m_sendBackChannel; }
  // Once before the first piece of the body, also when the body is empty.
  virtual void ReceiveStart() = 0;
  // Each piece of the body as it arrives; the bytes are valid only during the call.
  virtual void Receive(ConstData piece) = 0;
  virtual void ReceiveEnd() = 0;
  virtual void ReportProgress(UStringRef<UTF8> const& text) = 0;
  // The check point: returns while the transfer may go on and throws the handler's own
  // exception to stop it. What it returns is not looked at.
  virtual bool GetStop() = 0;

  // The line of the header text that begins with the name (spaces around the name trimmed, a
  // colon added unless it ends in one; bytes compared exactly) at the start of the text or right
  // after a CR or LF, with its continuation lines (a line break followed by a space or tab);
  // without its final line break. Empty when no line begins with the name.
  static UStringRef<UTF8> ExtractHeaderLine(UStringRef<UTF8> const& headerText, UStringRef<UTF8> const& name);
  // That line after the name and its colon, leading blanks kept; empty when nothing follows.
  static UStringRef<UTF8> ExtractHeaderValue(UStringRef<UTF8> const& headerText, UStringRef<UTF8> const& name);

  // Set by watchdog threads, read by the download manager's thread.
  static std::atomic<bool> m_fatalCommunicationsError;

 private:
  bool m_sendBackChannel = false;
};
