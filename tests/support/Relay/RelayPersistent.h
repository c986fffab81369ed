#pragma once
// The stand-in relay's persistent endpoint: a TLS request "GET /" that carries
// "x-zln-persistent-header: 1" and the agent's computer id is answered with 200, the heartbeat
// frequency header "x-zelnor-persistent-hb-frequency" when one is set, and no body; the TLS
// session then ends with the exchange and the connection stays open. On it the test writes the
// relay's frames as raw bytes, split as it chooses, or closes it. Test support only.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace test_relay {

struct RecordedRequest;

class RelayPersistent {
 public:
  // Whether the request asks for a persistent connection.
  static bool Handles(RecordedRequest const& request);

  // The heartbeat header's value; empty sends none.
  void SetHeartbeatFrequency(std::string value);
  // Answers 503 instead, and closes the connection.
  void SetRefused(bool refused);

  // Waits until this many connections were taken, each refused or held (or the time is up);
  // whether they were.
  bool WaitForConnections(std::size_t count, std::chrono::milliseconds limit) const;
  std::size_t Connections() const;
  // The computer ids the requests named, in order.
  std::vector<std::string> ComputerIds() const;
  // Writes the bytes on the newest connection while it is held; false when none is.
  bool Write(std::string const& bytes);
  // Ends the newest connection.
  void Close();
  // Whether the agent ended the newest connection (or none is held); waits up to the limit.
  bool WaitForClosedByAgent(std::chrono::milliseconds limit) const;

  // The relay's connection thread: the answer's head, then Hold.
  std::string Answer(RecordedRequest const& request);
  bool Refused() const;
  // Holds the connection until the test closes it, the agent ends it or stopping is set.
  void Hold(int descriptor, std::atomic<bool> const& stopping);

 private:
  mutable std::mutex m_mutex;
  mutable std::condition_variable m_changed;
  std::string m_heartbeat;
  bool m_refused = false;
  std::vector<std::string> m_ids;
  int m_descriptor = -1;
  bool m_closeAsked = false;
  // Connections held so far, and requests answered 503.
  std::size_t m_held = 0;
  std::size_t m_refusals = 0;
};

}  // namespace test_relay
