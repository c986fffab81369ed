#pragma once
// The stand-in relay's upload program: POST "/cgi-bin/znenterprise/postfile.exe?sha256={name}&
// range={start},{end},{size}" with the range's bytes as the body. It keeps each file's bytes and
// answers "x-zln-upload-result: Success={next},{rate},{chunk}", next being the bytes it holds
// from offset 0 without a gap, and "transient-result:" to requests that carry "transient: 1".
// Per file a script can replace the answer (given numbers, a header without commas, a status, a
// short body without the header), cut the connection after half a chunk's body, or hold the
// answer back. Test support, never part of the agent.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace test_relay {

struct RecordedRequest;

enum class UploadAnswer {
  // Store the chunk and answer with what is held.
  Normal,
  // Store the chunk, answer "Success={next},{rate},{chunk}" with the script's numbers.
  Given,
  // "Success=" and the script's text (say "100", without commas).
  ResultText,
  // The script's status with a plain body and no result header.
  Status,
  // Status 200, the script's body, no result header.
  BodyOnly,
  // Close the connection after reading half of the chunk's body; nothing is kept.
  CutHalfway,
};

struct UploadScript {
  UploadAnswer answer = UploadAnswer::Normal;
  std::uint64_t next = 0;
  std::uint64_t rate = 0;
  std::uint32_t chunk = 0;
  int status = 500;
  std::string text;
  // The "transient-result:" of transient requests; empty: the relay's default.
  std::string transientResult;
  // Requests for the file answered normally before the script applies.
  int skip = 0;
  // Requests the script applies to before the normal answer returns; negative: all of them.
  int times = -1;
  // Held back this long (or until the relay stops) before answering.
  std::chrono::milliseconds stall{0};
};

// One answer as the relay's connection writes it.
struct UploadReply {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::chrono::milliseconds stall{0};
};

class RelayUploads {
 public:
  static constexpr char kProgram[] = "/cgi-bin/znenterprise/postfile.exe";

  // A POST to the upload program.
  static bool Handles(std::string const& method, std::string const& target);

  // Whether the request's connection is to be cut after half its body (and the script used).
  bool CutsHalfway(std::string const& target);
  UploadReply Answer(RecordedRequest const& request, std::string const& body);

  // Replaces the answers for the file of that name.
  void Script(std::string const& name, UploadScript script);
  // The rate and chunk size of normal answers (0 for none) and the default transient result.
  void SetLimits(std::uint64_t rate, std::uint32_t chunk);
  void SetTransientResult(std::string const& result);
  // Called on the relay's thread with the name and the range's start of each post, before the
  // answer is made.
  void SetObserver(std::function<void(std::string const& name, std::uint64_t start)> observer);

  // The bytes held from offset 0 without a gap; whether any post for the name arrived.
  std::string Held(std::string const& name) const;
  bool Received(std::string const& name) const;

 private:
  struct File {
    std::uint64_t size = 0;
    std::string bytes;
    // Start and end (exclusive) of each range held.
    std::map<std::uint64_t, std::uint64_t> ranges;
    std::uint64_t Next() const;
  };
  // The script for the name when one applies to the next request, counted down.
  bool TakeScript(std::string const& name, UploadScript& script);

  mutable std::mutex m_mutex;
  std::map<std::string, File> m_files;
  std::map<std::string, UploadScript> m_scripts;
  std::uint64_t m_rate = 0;
  std::uint32_t m_chunk = 0;
  std::string m_transientResult = "0:relay";
  std::function<void(std::string const&, std::uint64_t)> m_observer;
};

}  // namespace test_relay
