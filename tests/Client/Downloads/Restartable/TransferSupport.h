#pragma once
// What the download transfer suites share: source bytes made at test time, SHA-256 of bytes
// (OpenSSL's one-shot digest, apart from the handler's streaming hasher) and of files by the
// system's sha256sum, hash files written by hand, and a bounded HttpGet that answers the name of
// the error it ended with.

#include <openssl/evp.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "Core/Exceptions/Exceptions.h"
#include "Core/Time.h"
#include "Network/HTTP/AuthenticationHandler.h"
#include "Network/HTTP/Get/HttpGet.h"
#include "Network/Sockets/HttpHandlerBase.h"
#include "tests/support/Relay/RelayDownloads.h"

extern char** environ;

namespace transfer_support {

inline std::string SourceBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = char(random() & 0xff);
  return bytes;
}

inline std::string Sha256Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned i = 0; i < length; ++i) {
    text += kHex[digest[i] >> 4];
    text += kHex[digest[i] & 15];
  }
  return text;
}

// A hash file: the header (or another one) and the records given.
inline std::string HashFile(std::vector<std::string> const& records, std::string_view header = "hash2.0") {
  std::string file(64, '\0');
  file.replace(0, header.size(), header);
  for (std::string const& record : records) file += record;
  return file;
}

// The records of the first blocks of the bytes.
inline std::vector<std::string> Records(std::string_view bytes, std::size_t blocks) {
  std::vector<std::string> records;
  for (std::size_t k = 0; k < blocks; ++k) records.push_back(Sha256Hex(bytes.substr(k * 10000, 10000)));
  return records;
}

// Runs a program by its fixed path, its standard output collected; empty when it fails.
inline std::string RunTool(std::vector<std::string> arguments) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return "";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  int const spawned = ::posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
  std::string output;
  char buffer[4096];
  for (ssize_t got; spawned == 0 && (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) output.append(buffer, std::size_t(got));
  ::close(pipeEnds[0]);
  int status = 0;
  if (spawned != 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return "";
  return output;
}

// sha256sum of block k (10,000 bytes) of the file, cut out by dd.
inline std::string Sha256sumOfBlock(std::string const& file, std::size_t k, std::string const& scratch) {
  if (RunTool({"/usr/bin/dd", "if=" + file, "of=" + scratch, "bs=10000", "skip=" + std::to_string(k), "count=1",
               "status=none"})
          .empty() &&
      ::access(scratch.c_str(), R_OK) != 0) {
    return "";
  }
  std::string const line = RunTool({"/usr/bin/sha256sum", scratch});
  return line.substr(0, line.find(' '));
}

inline AuthenticationHandler Auth() {
  return AuthenticationHandler(UTF8Ref(""), UTF8Ref(""), UTF8Ref(""), UTF8Ref(""), UTF8Ref(""), UTF8Ref(""), 0, false,
                               false, IPV4ThenIPV6, UTF8Ref(""));
}

// Every transfer of the suites ends within this time, whatever the relay does.
inline TimeInterval const kTransferTimeout = TimeInterval(10'000'000);

// Runs the GET; the readable type name of the error it ended with, empty on success.
inline std::string Fetch(HttpHandlerBase& handler) {
  AuthenticationHandler auth = Auth();
  try {
    HttpGet(handler, auth, kTransferTimeout, false);
  } catch (DebuggableException const& error) {
    return error.what();
  } catch (...) {
    return "an exception of another kind";
  }
  return "";
}

// The mirror's faults the suites use.
inline test_relay::DownloadFault StatusFault(int status) {
  test_relay::DownloadFault fault;
  fault.status = status;
  return fault;
}

inline test_relay::DownloadFault RangeFault(std::string text) {
  test_relay::DownloadFault fault;
  fault.contentRange = std::move(text);
  return fault;
}

inline test_relay::DownloadFault IgnoredRange() {
  test_relay::DownloadFault fault;
  fault.ignoreRange = true;
  return fault;
}

}  // namespace transfer_support
