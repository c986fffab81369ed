#include "Client/Downloads/DownloadList/VerifyHash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Settings/Options/OptionValues.h"
#include "Core/Ascii/Ascii.h"
#include "Core/Bytes.h"
#include "Core/Threadable.h"
#include "Core/Time.h"
#include "Crypto/Digests/OpenSSLHashReceiver.h"
#include "Crypto/Digests/OpenSSLHashValue.h"
#include "Files/FileErrors.h"
#include "Files/FileIO.h"
#include "Processes/FileDescriptor.h"

namespace {

EvaluationSpeedPort* g_speeds = nullptr;

// The detail from which each hash check is timed in the debug log.
constexpr std::uint32_t kTimedHashDetail = 10000;

// Work ÷ (work + sleep) of a speed's pair, compared by cross-multiplying.
struct WorkShare {
  std::uint64_t work;
  std::uint64_t sleep;
  bool LargerThan(WorkShare const& other) const {
    return work * (other.work + other.sleep) > other.work * (work + sleep);
  }
};

WorkShare ShareOf(NumericOptionId work, NumericOptionId sleep) {
  return {MacintoshPlatform::GetOptionValueNumeric(work), MacintoshPlatform::GetOptionValueNumeric(sleep)};
}

WorkShare NormalShare() {
  return ShareOf(NumericOptionId::ZLNClient_Resource_WorkNormal,
                 NumericOptionId::ZLNClient_Resource_SleepNormal);
}
WorkShare UIShare() {
  return ShareOf(NumericOptionId::ZLNClient_Resource_WorkUI, NumericOptionId::ZLNClient_Resource_SleepUI);
}
WorkShare FastHashShare() {
  return ShareOf(NumericOptionId::ZLNClient_Resource_WorkFastHashVerify,
                 NumericOptionId::ZLNClient_Resource_SleepFastHashVerify);
}

// Files are hashed in chunks of this size, the budget given way to after each one.
constexpr std::size_t kHashChunk = 4096;

}  // namespace

void EvaluationSpeedPort::Install(EvaluationSpeedPort* port) { g_speeds = port; }
EvaluationSpeedPort* EvaluationSpeedPort::Installed() { return g_speeds; }

void TemporaryCpuKick::KickIt() {
  if (m_savedSpeed != -1 || g_speeds == nullptr) return;
  if (m_mode == 2) {
    m_savedSpeed = g_speeds->CurrentSpeed();
    bool const faster =
        m_savedSpeed == EvaluationSpeedPort::kIdle ||
        (m_savedSpeed == EvaluationSpeedPort::kNormal && FastHashShare().LargerThan(NormalShare())) ||
        (m_savedSpeed == EvaluationSpeedPort::kUI && FastHashShare().LargerThan(UIShare()));
    if (faster) {
      g_speeds->GoFastHashVerify();
      EMsg::DebugMessage("Fast Verify Hash - Starting acceleration for hash verify.");
    }
  } else if (m_mode == 1) {
    m_savedSpeed = g_speeds->CurrentSpeed();
    bool const faster = m_savedSpeed == EvaluationSpeedPort::kIdle ||
                        (m_savedSpeed == EvaluationSpeedPort::kNormal && UIShare().LargerThan(NormalShare()));
    if (faster) {
      g_speeds->GoUI();
      EMsg::DebugMessage("OZK - Starting childUI acceleration for hash verify.");
    }
  }
}

TemporaryCpuKick::~TemporaryCpuKick() {
  if (m_savedSpeed == -1 || g_speeds == nullptr) return;
  try {
    if (g_speeds->CurrentSpeed() == m_savedSpeed) return;
    if (m_savedSpeed == EvaluationSpeedPort::kNormal)
      g_speeds->GoNormal();
    else
      g_speeds->GoIdle();
    EMsg::DebugMessage("Ending childUI acceleration for hash verify.");
  } catch (...) {
    // A destructor lets nothing out; the next speed change of evaluation sets the speed anew.
  }
}

namespace {

// Reads the open file to its end through the algorithm's digest into `calculated` (lower-case
// hexadecimal); false when the agent's stop came first. The read is paced by the evaluation's
// speeds, which only the main thread may do.
bool DigestOpenFile(int descriptor, FileLocation const& file, std::string_view algorithm, std::string& calculated) {
  OpenSSLHashReceiver digest;
  digest(GetEVP_MD(algorithm)).Start();
  unsigned char chunk[kHashChunk];
  for (;;) {
    ssize_t const got = ::read(descriptor, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw FileIOError(file, errno);
    if (got == 0) break;
    digest.Receive(ConstData(chunk, std::size_t(got)));
    if (g_speeds != nullptr) g_speeds->Balance();
    if (ThreadKiller::m_kill.load(std::memory_order_acquire)) return false;
  }
  digest.ReceiveEnd();
  calculated = Ascii::LowerCase(ConstData(std::string_view(digest.Value().AsHexString())));
  return true;
}

bool SameHash(std::string_view calculated, std::string_view value) {
  return (calculated.empty() && value.empty()) ||
         (!calculated.empty() && !value.empty() &&
          Ascii::EqualIgnoringCase(ConstData(std::string_view(calculated)), ConstData(value)));
}

}  // namespace

HashCheck VerifyHash(FileLocation const& file, std::string_view algorithm, std::string_view value,
                     std::string& calculated, TemporaryCpuKick* kick) {
  calculated.clear();
  if (!IsValidHashAlgorithmName(algorithm)) {
    struct stat status {};
    return ::stat(file.LocalPath().Get(), &status) == 0 ? HashCheck::Mismatch : HashCheck::NoFile;
  }
  // One open tells whether the file is there; the read runs on that descriptor.
  int const descriptor = ::open(file.LocalPath().Get(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (descriptor == -1) {
    if (errno == ENOENT || errno == ENOTDIR) return HashCheck::NoFile;
    throw FileIOError(file, errno);
  }
  FileDescriptor const owner(descriptor);
  bool const timed = EMsg::GetLogDetail() >= kTimedHashDetail;
  Instant const started = Instant::Now();
  if (timed) EMsg::DebugMessage("Starting evaluation of hash for file='" + std::string(AsStringView(file.Path())) + "'");
  if (kick != nullptr) kick->KickIt();
  if (!DigestOpenFile(descriptor, file, algorithm, calculated)) return HashCheck::Stopped;
  bool const matches = SameHash(calculated, value);
  if (timed) {
    std::int64_t const seconds = (Instant::Now() - started).Microseconds() / 1'000'000;
    EMsg::DebugMessage("Evaluation of hash ended in " + std::to_string(seconds) + " secs, the hash is " +
                       (matches ? "correct" : "wrong") + ".");
  }
  return matches ? HashCheck::Matches : HashCheck::Mismatch;
}

bool DigestProvesHash(std::string_view digest, std::string_view value) {
  return !digest.empty() && SameHash(digest, value);
}
