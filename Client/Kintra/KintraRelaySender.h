#pragma once
// The relay request sender: in relay mode each Kintra message goes to the relay instead of the
// subnet. One exchange writes the payload's record into "kt_message_request_{seq}" in the peer
// cache folder, posts it over HTTPS to the relay's file or site tracker, reads the relay's
// answer from "kt_message_response_{seq}" and hands it to the receiving side; both files are
// removed afterwards. The sequence runs 1, 2, ... from each initialisation and never repeats
// for two exchanges in flight, so concurrent exchanges use different files.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "Client/Kintra/KintraPorts.h"

class KintraMessagePayload;

// The most bytes of a relay answer the sender takes: a list of every peer of a subnet fits.
inline constexpr std::uint64_t kKintraMaxRelayAnswerBytes = 1024 * 1024;

class KintraClientHTTPRequestSender {
 public:
  KintraClientHTTPRequestSender() = default;
  KintraClientHTTPRequestSender(KintraSenderEnvironment* environment, KintraReceiver* receiver,
                                std::string const& relayHost, std::uint32_t relayPort,
                                std::string const& fileTracker, std::string const& siteTracker);
  KintraClientHTTPRequestSender(KintraClientHTTPRequestSender const&) = delete;
  KintraClientHTTPRequestSender& operator=(KintraClientHTTPRequestSender const&) = delete;

  void Bind(KintraSenderEnvironment* environment, KintraReceiver* receiver);
  // Stores the relay and the tracker paths, reads the transport settings and the work folder,
  // and restarts the sequence. Without an environment the sender stays uninitialised.
  void initialize(std::string const& relayHost, std::uint32_t relayPort, std::string const& fileTracker,
                  std::string const& siteTracker);
  // One exchange; the outcome goes to the Kintra log and, on success, to the receiving side.
  void SendRequest(KintraMessagePayload const& payload);

  bool IsInitialized() const { return m_initialized; }
  std::uint64_t Sequence() const { return m_sequence; }

 private:
  // The next exchange number, 1 after the all-ones value; the caller holds the lock.
  std::uint64_t NextSequence();

  // Guards what initialize stores: the configuration may re-initialise on the main thread while
  // the IO manager thread sends; each exchange works on a copy taken at its start.
  mutable std::mutex m_lock;
  KintraSenderEnvironment* m_environment = nullptr;
  KintraReceiver* m_receiver = nullptr;
  std::atomic<bool> m_initialized{false};
  std::string m_relayHost;
  std::uint32_t m_relayPort = 0;
  std::string m_fileTracker;
  std::string m_siteTracker;
  KintraTransportSettings m_transport;
  std::atomic<std::uint64_t> m_sequence{0};
  FileLocation m_workFolder;
};

// The post of the agent: the request file sent with "Content-Type: application/octet-stream"
// through the download engine, the answer limited to kKintraMaxRelayAnswerBytes. `stop` is asked
// while the transfer runs.
KintraPostResult PostKintraRecord(URL const& url, FileLocation const& request, FileLocation const& response,
                                  AuthenticationHandler& auth, bool (*stop)());
