#pragma once
// The stand-in relay's download mirror: GET "{mirror}/{action id}/{work name}" and
// "{mirror}/{alg}/{hash}" for files the test registers. "Range: bytes=N-" is answered 206 with
// "Content-Range: bytes N-{len-1}/{len}" (416 past the end), no range 200 with the whole body.
// Faults per file: a chosen status, the range ignored (200, whole body), a chosen Content-Range
// text (or none), the connection closed after K body bytes, a rate limit in bytes per second, a
// bounded endless body without a length, a redirect.
// Each request to the mirror is kept with its headers. Test support, never part of the agent.

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace test_relay {

struct RecordedRequest;

struct DownloadFault {
  // Answered with this status and a short plain body instead; 0 for none.
  int status = 0;
  // Sent with that status as the "Retry-After" value; none when empty.
  std::string retryAfter;
  // 200 and the whole body, whatever range was asked for.
  bool ignoreRange = false;
  // Sent as the Content-Range value of a 206 instead of the computed one.
  std::optional<std::string> contentRange;
  // The connection is closed after this many body bytes; negative for never.
  std::int64_t closeAfter = -1;
  // Body bytes per second; 0 for as fast as the socket takes them.
  std::uint64_t bytesPerSecond = 0;
  // Requests the fault applies to before normal answers return; negative: all of them.
  int times = -1;
  // 200 without Content-Length (and with `contentRange` only when set): the file's bytes over
  // and over, up to
  // `endlessBytes` (so that the test stays bounded), then the connection closed.
  bool endless = false;
  std::uint64_t endlessBytes = std::uint64_t(256) << 20;
  // Answered 302 with this Location (a path of the relay or a whole URL) instead.
  std::string redirectTo;
};

// One answer as the relay's connection writes it.
struct DownloadReply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::int64_t closeAfter = -1;
  std::uint64_t bytesPerSecond = 0;
  // The body repeated without a length, up to this many bytes; 0 for a body of its own length.
  std::uint64_t endlessBytes = 0;
};

class RelayDownloads {
 public:
  static constexpr char kMirror[] = "/mirror";
  // Registered files are capped, so that a test cannot fill the relay's memory by mistake.
  static constexpr std::size_t kLargestFile = std::size_t(64) << 20;

  // A GET below the mirror.
  static bool Handles(std::string const& method, std::string const& target);

  // "{mirror}/{action id}/{work name}" and "{mirror}/{alg}/{hash}"; both return the path.
  std::string AddActionFile(std::uint64_t actionId, std::string const& workName, std::string bytes);
  std::string AddHashFile(std::string const& algorithm, std::string const& hash, std::string bytes);
  // The fault for the file at the path (as the Add functions return it).
  void SetFault(std::string const& path, DownloadFault fault);
  void ClearFaults();

  DownloadReply Answer(RecordedRequest const& request);

  // The requests that reached the mirror for the path, in their order.
  std::vector<RecordedRequest> Requests(std::string const& path) const;

 private:
  std::string Add(std::string const& path, std::string bytes);

  mutable std::mutex m_mutex;
  std::map<std::string, std::shared_ptr<std::string const>> m_files;
  std::map<std::string, DownloadFault> m_faults;
  std::vector<std::pair<std::string, std::shared_ptr<RecordedRequest const>>> m_requests;
};

}  // namespace test_relay
