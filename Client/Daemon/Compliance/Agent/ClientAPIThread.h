#pragma once
// ClientAPIThread: the agent's side of the compliance interface. It listens on
// "compliance.sock", answers every request at once and hands Open and Close requests to the
// service loop's ClientAPIManager, which reports progress, errors and the finished result back
// through the operations below. Progress requests are answered from what the manager last
// reported, so a client never waits for the service loop.
//
// One connection holds the run from its Open to its Close; an Open from another connection
// meanwhile is answered with a failed progress of error -6, a request that does not read with
// error -10. The socket is made anew at start (a stale one removed, never through a link) in a
// folder that must be the agent's own and writable by no one else; any local user may connect.
// A request frame is at most 64 KiB; a connection that leaves a frame unfinished for 10 seconds,
// does not take its answers for as long, or holds no run and sends nothing for as long, is
// dropped without holding up the others; at most 16 connections are kept, at most 4 of them one
// user's, so that no local user can keep the others out.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "Client/Daemon/Compliance/Documents/ClientCompliance.h"
#include "Core/AccessLock.h"
#include "Core/Threadable.h"

// The socket's folder is missing, a link, not the agent's or writable by others, or the socket
// cannot be made; the text names the path and the cause.
class ComplianceSocketRefused : public DebuggableException {
 public:
  explicit ComplianceSocketRefused(std::string text) : m_text(std::move(text)) {}
  char const* what() const noexcept override { return m_text.c_str(); }
  UStringRef<UTF8> uwhat() const override { return UTF8Ref(m_text); }

 private:
  std::string m_text;
};

class ClientAPIThread : public Threadable {
 public:
  static constexpr std::uint32_t kPausedWaitMilliseconds = 1000;
  static constexpr std::chrono::milliseconds kDefaultStallLimit{10000};

  explicit ClientAPIThread(std::uint32_t pollingMilliseconds, std::string socketPath = ClientComplianceSocketPath());
  ~ClientAPIThread() override;

  void Main() override;

  // The manager's side, on the main thread.
  bool GetNewRequest(ClientComplianceRequest& request);
  void SetProgressPercent(std::uint32_t percent);
  void SetError(std::int32_t error);
  void SetCompleteResponse(ClientComplianceResponse const& response);
  void SetPollingIntervalMilliseconds(std::uint32_t milliseconds);
  std::uint32_t GetPollingIntervalMilliseconds();
  void Pause();
  void Resume();
  // Read without the lock, as the power save's question whether there is work allows.
  bool HasNewRequest() const { return m_newRequest.load(std::memory_order_relaxed); }

  // Ends Main after its current wait, besides the process-wide kill switch.
  void Stop() { m_stop.store(true, std::memory_order_relaxed); }
  // How long a connection may leave a frame unfinished or its answers untaken.
  void SetStallLimit(std::chrono::milliseconds limit) { m_stallLimit = limit; }
  // The socket is listening (set once Main has made it).
  bool Listening() const { return m_listening.load(std::memory_order_acquire); }

  struct Connections;

 private:
  bool Stopping() const;
  // The answer to one request document of the connection.
  void TakeRequest(std::size_t connection, std::string const& document);
  // Hands the request to the service loop with progress and error cleared.
  void PostRequest(ClientComplianceRequest const& request);

  std::string m_socketPath;
  ClientComplianceRequest m_requestSlot;
  AccessLock m_lock;
  ClientComplianceResponse m_completeResponse{kClientComplianceTypeProgress};
  std::uint32_t m_percent = 0;
  bool m_completeReady = false;
  std::atomic<bool> m_newRequest{false};
  std::int32_t m_error = 0;
  bool m_paused = false;
  std::uint32_t m_pollingMilliseconds;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_listening{false};
  std::chrono::milliseconds m_stallLimit = kDefaultStallLimit;
  std::unique_ptr<Connections> m_connections;
};
