#pragma once
// The check of a downloaded, cached or collected file against the hash its action names, and
// the temporary speed-up of evaluation that the hashing may get.
//
// Hashing runs on the main thread in 4,096-byte chunks and gives way to the evaluation's CPU
// budget after each one. The budget and the evaluation speeds belong to the evaluation manager:
// start-up installs them through EvaluationSpeedPort; until then hashing runs unpaced and a
// kick changes nothing.

#include <cstdint>
#include <string>
#include <string_view>

#include "Files/FileLocation.h"

// The evaluation speeds and the CPU budget as hashing uses them.
class EvaluationSpeedPort {
 public:
  enum Speed : std::int32_t { kIdle = 0, kNormal = 1, kUI = 2, kFastHashVerify = 3 };

  EvaluationSpeedPort() = default;
  EvaluationSpeedPort(EvaluationSpeedPort const&) = delete;
  EvaluationSpeedPort& operator=(EvaluationSpeedPort const&) = delete;
  virtual ~EvaluationSpeedPort() = default;

  virtual std::int32_t CurrentSpeed() = 0;
  virtual void GoIdle() = 0;
  virtual void GoNormal() = 0;
  virtual void GoUI() = 0;
  virtual void GoFastHashVerify() = 0;
  // One pacing step of the evaluation's CPU budget.
  virtual void Balance() = 0;

  // Main thread, at start-up; null uninstalls.
  static void Install(EvaluationSpeedPort* port);
  static EvaluationSpeedPort* Installed();
};

// Raises the evaluation speed for the hashing done during its lifetime, once, on the first
// KickIt: mode 2 to the fast-hash-verify speed, mode 1 to the UI speed, each only from a speed
// whose work share (work ÷ (work + sleep) of its "_ZLNClient_Resource_" pair) is smaller; any
// other mode changes nothing. The destructor goes back to normal speed when the saved speed was
// normal and to idle otherwise, unless the speed is back at the saved one already.
class TemporaryCpuKick {
 public:
  explicit TemporaryCpuKick(std::int32_t mode) : m_mode(mode) {}
  TemporaryCpuKick(TemporaryCpuKick const&) = delete;
  TemporaryCpuKick& operator=(TemporaryCpuKick const&) = delete;
  ~TemporaryCpuKick();

  void KickIt();
  std::int32_t SavedSpeed() const { return m_savedSpeed; }

 private:
  std::int32_t m_savedSpeed = -1;
  std::int32_t const m_mode;
};

// The answer of a hash check. Stopped: the agent's stop was requested while the file was read,
// so nothing is known of its content; callers leave the file and every record as they were.
enum class HashCheck : std::int32_t { NoFile = 0, Matches = 1, Mismatch = 2, Stopped = 3 };

// Digests the file with the algorithm (md5, sha1, sha224, sha256, sha384, sha512, in any case)
// and compares the lower-case hexadecimal digest with the value ignoring case; `calculated`
// receives the digest (empty unless the file was read to its end). No file: NoFile; an
// algorithm not among the six: Mismatch, without reading. Read errors of an existing file let
// their file error through.
HashCheck VerifyHash(FileLocation const& file, std::string_view algorithm, std::string_view value,
                     std::string& calculated, TemporaryCpuKick* kick = nullptr);
// Whether a digest already computed (hexadecimal, as a transfer that digested its bytes gives it)
// proves the hash value, ignoring case; an empty digest proves nothing.
bool DigestProvesHash(std::string_view digest, std::string_view value);
