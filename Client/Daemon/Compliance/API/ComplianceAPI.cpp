#include "Client/Daemon/Compliance/API/ComplianceAPI.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <clocale>
#include <cstring>
#include <system_error>
#include <utility>

#include "Core/StringFamily/LocalCodePage.h"
#include "Files/FileVersion.h"
#include "Files/SystemRoot.h"
#include "Platform/CFValues.h"
#include "Platform/FileBytes.h"
#include "Platform/PropertyListXML.h"
#include "Platform/Sessions/ProcessList.h"
#include "Strings/Transcoder.h"

namespace {

// The module state of the calling process.
bool iOwnLock = false;
bool iHaveResponse = false;
ClientComplianceResponse response(kClientComplianceTypeProgress);
// The connection that holds the run, and the last response document it brought.
int g_connection = -1;
std::string g_lastDocument;
std::uint32_t g_firstWait = 1000;
std::uint32_t g_totalWait = 10000;

void CloseConnection() {
  if (g_connection >= 0) ::close(g_connection);
  g_connection = -1;
}

std::string ToUTF8(std::string const& local) {
  return std::string(AsStringView(UTF8FromLocal(UStringRef<Local8Bit>(
                                                    reinterpret_cast<char const*>(local.data()),
                                                    reinterpret_cast<char const*>(local.data()) + local.size(),
                                                    Local8Bit()))
                                      .Ref()));
}

// 0 with the connection made, -2 when nothing listens, -25 when the socket refuses this user.
std::int32_t Connect() {
  std::string const path = ClientComplianceSocketPath();
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return -2;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  int const fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -16;
  if (::connect(fd, reinterpret_cast<sockaddr const*>(&address), sizeof address) != 0) {
    int const cause = errno;
    ::close(fd);
    return cause == EACCES || cause == EPERM ? -25 : -2;
  }
  g_connection = fd;
  return 0;
}

// Drops what a late answer to an earlier request left on the connection.
void DrainConnection() {
  char scrap[4096];
  while (::recv(g_connection, scrap, sizeof scrap, MSG_DONTWAIT) > 0) {
  }
}

bool SendAll(std::string const& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t const n = ::send(g_connection, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// The one exchange with the agent.
std::int32_t ClientComplianceIO(ClientComplianceRequest const& request, ClientComplianceResponse& answer) {
  try {
    answer = ClientComplianceResponse(request.type);
    if (g_connection < 0) return -3;
    std::string frame;
    try {
      frame = ClientComplianceFrame(ClientComplianceRequestWrite(request));
    } catch (...) {
      return -17;
    }
    DrainConnection();
    if (!SendAll(frame)) return -17;
    ClientComplianceFrameReader reader(kMaximumComplianceResponseBytes);
    bool readTried = false;
    for (std::uint32_t const wait : compliance_client::WaitSchedule(g_firstWait, g_totalWait)) {
      auto const end = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait);
      for (;;) {
        auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd watched{g_connection, POLLIN, 0};
        int const ready = ::poll(&watched, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char chunk[65536];
        ssize_t const n = ::recv(g_connection, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        // The agent ended the connection: no answer can come any more.
        if (n <= 0) return readTried ? -7 : -3;
        try {
          reader.Feed(std::string_view(chunk, static_cast<std::size_t>(n)));
          while (std::optional<std::string> document = reader.Next()) {
            readTried = true;
            try {
              answer = ClientComplianceResponseRead(*document);
              g_lastDocument = std::move(*document);
              return 0;
            } catch (...) {
              // Not a readable answer: wait for another.
            }
          }
        } catch (ClientComplianceFrameTooLarge const&) {
          return -7;
        }
      }
    }
    return readTried ? -7 : -3;
  } catch (...) {
    return -16;
  }
}

void ReleaseRun() {
  CloseConnection();
  iOwnLock = false;
  iHaveResponse = false;
  response.Reset();
}

}  // namespace

namespace compliance_client {

std::vector<std::uint32_t> WaitSchedule(std::uint32_t first, std::uint32_t total) {
  std::vector<std::uint32_t> waits;
  std::uint64_t sum = 0;
  std::uint64_t wait = first == 0 ? 1 : first;
  while (sum < total) {
    std::uint64_t const step = std::min<std::uint64_t>(wait, total - sum);
    waits.push_back(static_cast<std::uint32_t>(step));
    sum += step;
    wait *= 2;
  }
  return waits;
}

void SetWaitSchedule(std::uint32_t first, std::uint32_t total) {
  g_firstWait = first;
  g_totalWait = total;
}

}  // namespace compliance_client

namespace MacintoshPlatform {

std::int32_t IsInstalled() {
  std::string path;
  try {
    path = SystemRoot::Resolve(kComplianceVersionFile);
  } catch (...) {
    return -1;
  }
  int const fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -21;
  std::vector<unsigned char> bytes;
  bool const read = ReadAllBytes(fd, kMaximumPropertyListBytes, bytes);
  ::close(fd);
  if (!read) return -21;
  try {
    AutoCFData const data = MakeCFData(ConstData(bytes.data(), bytes.data() + bytes.size()));
    AutoCFDictionary const list = DictionaryCreateFromXMLData(data.get(), kCFPropertyListImmutable);
    AutoCFString const key = MakeCFString(kComplianceVersionKey, kCFStringEncodingUTF8);
    auto const text = CFCast<CFStringRef>(GetDictionaryValue(list.get(), key.get()));
    if (text == nullptr) return -21;
    bool valid = false;
    WinVersion const installed = ValidWinVersionFromString(MakeUString(text, '?').Ref(), valid);
    if (!valid) return -21;
    if (installed < WinVersionFromString(UTF8Ref(kComplianceLowestVersion))) return -9;
    return 0;
  } catch (...) {
    // A version file that does not read as a property list with a version names no agent.
    return -21;
  }
}

bool IsRunning() {
  std::vector<ProcessRecord> processes;
  if (GetBSDProcessList(processes, ProcessScanDepth::Names) != 0) return false;
  for (ProcessRecord const& process : processes)
    if (process.name == kComplianceAgentProcessName) return true;
  return false;
}

}  // namespace MacintoshPlatform

extern "C" std::int32_t COMPLIANCE_Open(std::string const& url, std::string const& doc, std::uint32_t flags) {
  std::setlocale(LC_ALL, "en_US.UTF-8");
  if (iOwnLock) return -15;
  if (std::int32_t const installed = MacintoshPlatform::IsInstalled(); installed < 0) return installed;
  if (!MacintoshPlatform::IsRunning()) return -2;
  if (!MacintoshPlatform::IsConfigured()) return -4;
  if (std::int32_t const connected = Connect(); connected < 0) return connected;
  iOwnLock = true;
  iHaveResponse = false;
  ClientComplianceResponse acknowledgement(kClientComplianceTypeOpen);
  std::int32_t code = ClientComplianceIO(CreateComplianceRequestOpen(ToUTF8(url), ToUTF8(doc), flags), acknowledgement);
  // The agent refuses an Open with a failed progress: another connection holds the run (-6) or
  // the request did not read (-10).
  if (code == 0 && acknowledgement.type != kClientComplianceTypeOpen)
    code = acknowledgement.progressState == kComplianceStateFailed && acknowledgement.progressError < 0
               ? acknowledgement.progressError
               : -7;
  if (code < 0) {
    CloseConnection();
    iOwnLock = false;
    return code;
  }
  return 0;
}

extern "C" std::int32_t COMPLIANCE_Close() {
  if (!iOwnLock) return -6;
  std::int32_t result = -19;
  try {
    ClientComplianceResponse acknowledgement(kClientComplianceTypeClose);
    result = ClientComplianceIO(CreateComplianceRequestClose(), acknowledgement);
  } catch (...) {
    result = -19;
  }
  ReleaseRun();
  return result;
}

extern "C" std::int32_t COMPLIANCE_Progress(std::int32_t& percent, std::int32_t& error) {
  if (iHaveResponse) return 1;
  if (!iOwnLock) {
    error = -6;
    return 2;
  }
  response.Reset();
  std::int32_t code = 0;
  try {
    code = ClientComplianceIO(CreateComplianceRequestProgress(), response);
  } catch (...) {
    return -19;
  }
  if (code != 0) {
    error = code;
    return 2;
  }
  switch (response.progressState) {
    case kComplianceStateComplete:
      iHaveResponse = true;
      return 1;
    case kComplianceStateFailed:
      error = response.progressError;
      return 2;
    case kComplianceStateRunning:
      percent = static_cast<std::int32_t>(response.progressPercent);
      return 3;
    default:
      return -7;
  }
}

extern "C" std::int32_t COMPLIANCE_ResultCount() {
  return iHaveResponse ? static_cast<std::int32_t>(response.GetComplianceCount()) : -8;
}

extern "C" std::int32_t COMPLIANCE_IndexedValue(std::uint32_t index, std::string& designator, std::string& result,
                                               std::string& resultType, std::string& evaluationTime,
                                               std::string& description, std::string& comment) {
  if (!iHaveResponse) return -8;
  if (index >= response.GetComplianceCount()) return -20;
  ClientComplianceResponseItem const& item = response[index];
  std::pair<std::string const*, std::string*> const fields[] = {
      {&item.designator, &designator},   {&item.result, &result},           {&item.resultType, &resultType},
      {&item.evaluationTime, &evaluationTime}, {&item.description, &description}, {&item.comment, &comment}};
  try {
    for (auto const& [text, out] : fields) {
      AutoNullTerminated<Local8Bit> const local = MakeLocalString(UTF8Ref(*text));
      *out = std::string(local.Get());
    }
  } catch (InvalidTextEncoding const&) {
    return -26;
  }
  return 0;
}

void COMPLIANCE_CopyResponseXMLTo(std::string path) {
  std::string const target = ToUTF8(path);
  if (g_lastDocument.empty()) throw std::system_error(ENOENT, std::generic_category(), "no compliance response to copy");
  int const fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0644);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "cannot write the compliance response to " + target);
  std::size_t written = 0;
  while (written < g_lastDocument.size()) {
    ssize_t const n = ::write(fd, g_lastDocument.data() + written, g_lastDocument.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int const cause = errno;
      ::close(fd);
      throw std::system_error(cause, std::generic_category(), "cannot write the compliance response to " + target);
    }
    written += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) throw std::system_error(errno, std::generic_category(), "cannot write the compliance response to " + target);
}
