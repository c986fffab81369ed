#pragma once
// What a download job tells the agent beyond its folder: the transfer progress the client
// download manager shows for an action, and one statistics row per file fetched with a hash.
// The client download manager and the peer statistics implement them; tests give doubles.

#include <cstdint>
#include <string>

class DownloadProgressSink {
 public:
  virtual ~DownloadProgressSink() = default;
  // The bytes of the current file received so far by an attempt that did not complete.
  virtual void SetPendingProgress(std::uint64_t actionId, std::uint64_t bytes) = 0;
  // The bytes of a file the job completed.
  virtual void AddToTransferProgress(std::uint64_t actionId, std::uint64_t bytes) = 0;
};

struct KintraPrefetchRow {
  std::uint64_t actionId = 0;
  std::string hashValue;
  std::uint64_t size = 0;
  std::string sourceHost;
  std::uint64_t peerId = 0;
  std::string relayHost;
  std::string subnet;
};

class KintraStatisticsSink {
 public:
  virtual ~KintraStatisticsSink() = default;
  // May throw; the job writes the failure to its debug output and goes on.
  virtual void AddKintraPrefetchInfo(KintraPrefetchRow const& row) = 0;
};
