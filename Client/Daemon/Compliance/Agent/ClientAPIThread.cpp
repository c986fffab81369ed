/*
 * Serves compliance clients over a Unix stream socket and passes their requests on to another part
 * of the program. Main polls the sockets, feeds received bytes to each connection's frame reader
 * and gives whole documents to TakeRequest, which queues an answer and, for an Open or Close,
 * stores the request in a single slot. GetNewRequest empties that slot, and the Set methods leave
 * progress, an error or a finished response, which the holder's later requests read. One
 * connection at a time holds the run. The slot and the results are shared under m_lock; Main and
 * TakeRequest use the connection list without it.
 */
#include "Client/Daemon/Compliance/Agent/ClientAPIThread.h"

#include <algorithm>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "Core/Logging/LogPort.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaximumConnections = 16;
// One local user's share of them: any user may connect, and none may keep the others out.
constexpr std::size_t kMaximumConnectionsPerUser = 4;

// Does not close its descriptor itself, so it can be moved within the list freely; Main closes it
// on dropping, and the destructor of Connections closes what is left.
struct Connection {
  int fd = -1;
  // The connected user; none when the system does not say.
  std::optional<uid_t> user;
  // A frame over this limit makes the reader throw, and Main then drops the connection.
  ClientComplianceFrameReader reader{kMaximumComplianceRequestBytes};
  // Since when a frame has been unfinished, or answers have waited to be taken.
  std::optional<Clock::time_point> partialSince;
  // Moves forward with each successful send, so it limits the time without progress and not the
  // time for the whole answer.
  std::optional<Clock::time_point> outputSince;
  // The last bytes received; a connection that holds no run and says nothing is dropped.
  Clock::time_point lastInput = Clock::now();
  std::string output;
  bool closeAfterOutput = false;
  // Only a mark during the pass over the list; removal waits until the pass ends, because the poll
  // results are matched by index.
  bool dropped = false;
};

// Reads errno, so it must be called before anything else can change it.
std::string Cause(std::string const& what, std::string const& path) {
  return what + " \"" + path + "\": " + std::strerror(errno);
}

// The folder must be a real folder of this user that no one else can write, so that nobody can
// put a link or another file where the socket is made.
void CheckFolder(std::string const& folder) {
  struct stat info {};
  // lstat looks at the link itself, so a link to a proper folder fails the next check.
  if (::lstat(folder.c_str(), &info) != 0) throw ComplianceSocketRefused(Cause("Cannot look at the compliance socket's folder", folder));
  if (!S_ISDIR(info.st_mode))
    throw ComplianceSocketRefused("The compliance socket's folder \"" + folder + "\" is not a folder (or is a link)");
  if (info.st_uid != ::geteuid())
    throw ComplianceSocketRefused("The compliance socket's folder \"" + folder + "\" belongs to another user");
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    throw ComplianceSocketRefused("The compliance socket's folder \"" + folder + "\" can be written by other users");
}

int MakeListener(std::string const& path) {
  // "/a/b/sock" gives "/a/b"; "/sock" gives an empty text, for which the root folder is checked.
  std::string const folder = path.substr(0, path.rfind('/'));
  CheckFolder(folder.empty() ? "/" : folder);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path needs room for its closing zero: with Linux's 108 bytes, 107 characters are the most
  // that fit.
  if (path.size() >= sizeof address.sun_path)
    throw ComplianceSocketRefused("The compliance socket's path \"" + path + "\" is too long for a socket");
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  // A stale socket, or anything else in its place, goes; unlink never follows a link.
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode))
      throw ComplianceSocketRefused("A folder stands where the compliance socket \"" + path + "\" belongs");
    if (::unlink(path.c_str()) != 0) throw ComplianceSocketRefused(Cause("Cannot remove the stale compliance socket", path));
  }
  // Non-blocking, so that the accept loop in Main ends when no client waits instead of hanging
  // there.
  int const fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) throw ComplianceSocketRefused(Cause("Cannot make the compliance socket", path));
  // Connecting needs write permission on the socket file, hence mode 0666 for all local users. It
  // is set before listen, so nobody can connect under other permissions.
  if (::bind(fd, reinterpret_cast<sockaddr const*>(&address), sizeof address) != 0 ||
      ::chmod(path.c_str(), 0666) != 0 || ::listen(fd, 8) != 0) {
    // Built before close, which could overwrite errno.
    std::string const text = Cause("Cannot listen on the compliance socket", path);
    ::close(fd);
    throw ComplianceSocketRefused(text);
  }
  return fd;
}

std::optional<uid_t> PeerUser(int fd) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return std::nullopt;
  return credentials.uid;
}

std::string PeerText(int fd) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return "an unknown user";
  return "user id " + std::to_string(credentials.uid) + ", process " + std::to_string(credentials.pid);
}

// Who opened a run, in the debug log (the debug message log belongs to the main thread).
void LogOpen(int fd) {
  if (IsLogged("debug")) LogPortStream("debug") << "ClientAPIThread: Compliance Open from " << PeerText(fd);
}

ClientComplianceResponse Refusal(std::int32_t error) {
  ClientComplianceResponse refusal(kClientComplianceTypeProgress);
  refusal.progressState = kComplianceStateFailed;
  refusal.progressError = error;
  return refusal;
}

}  // namespace

struct ClientAPIThread::Connections {
  int listener = -1;
  std::vector<Connection> list;
  // The index in the list of the connection that holds the run.
  std::optional<std::size_t> holder;

  ~Connections() {
    for (Connection const& connection : list)
      if (connection.fd >= 0) ::close(connection.fd);
    if (listener >= 0) ::close(listener);
  }

  // Queues the answer; a document that cannot be written is dropped.
  static void Answer(Connection& connection, ClientComplianceResponse const& response) {
    // Written before the queue is touched, so a failure here leaves the answers already queued
    // intact.
    std::string document = ClientComplianceResponseWrite(response);
    // The time starts only with an empty queue; otherwise a client that keeps asking without
    // reading would put off its own deadline.
    if (connection.output.empty()) connection.outputSince = Clock::now();
    connection.output += ClientComplianceFrame(document);
  }
};

ClientAPIThread::ClientAPIThread(std::uint32_t pollingMilliseconds, std::string socketPath)
    : m_socketPath(std::move(socketPath)),
      m_pollingMilliseconds(pollingMilliseconds),
      m_connections(std::make_unique<Connections>()) {}

ClientAPIThread::~ClientAPIThread() = default;

bool ClientAPIThread::Stopping() const { return m_stop.load(std::memory_order_relaxed) || ThreadKiller::m_kill.load(); }

// Clearing the flag also lets the Set methods take effect again: from here on, what they report
// belongs to the request just taken.
bool ClientAPIThread::GetNewRequest(ClientComplianceRequest& request) {
  AccessLocker locker(m_lock);
  if (!m_newRequest.load(std::memory_order_relaxed)) return false;
  m_newRequest.store(false, std::memory_order_relaxed);
  request = m_requestSlot;
  return true;
}

// Ignored while a request waits in the slot, since the value would still come from the run before
// it. SetError and SetCompleteResponse keep the same rule.
void ClientAPIThread::SetProgressPercent(std::uint32_t percent) {
  AccessLocker locker(m_lock);
  if (!m_newRequest.load(std::memory_order_relaxed)) m_percent = percent;
}

void ClientAPIThread::SetError(std::int32_t error) {
  AccessLocker locker(m_lock);
  if (!m_newRequest.load(std::memory_order_relaxed)) m_error = error;
}

void ClientAPIThread::SetCompleteResponse(ClientComplianceResponse const& response) {
  AccessLocker locker(m_lock);
  if (m_newRequest.load(std::memory_order_relaxed)) return;
  m_completeResponse = response;
  m_completeReady = true;
}

void ClientAPIThread::SetPollingIntervalMilliseconds(std::uint32_t milliseconds) {
  AccessLocker locker(m_lock);
  m_pollingMilliseconds = milliseconds;
}

std::uint32_t ClientAPIThread::GetPollingIntervalMilliseconds() {
  AccessLocker locker(m_lock);
  return m_pollingMilliseconds;
}

void ClientAPIThread::Pause() {
  AccessLocker locker(m_lock);
  m_paused = true;
}

void ClientAPIThread::Resume() {
  AccessLocker locker(m_lock);
  m_paused = false;
}

// There is one slot, so a newer request replaces one not yet taken: after an Open and a quick
// Close, only the Close is seen. Percent and error restart at zero so that the new run does not
// show the old one's.
void ClientAPIThread::PostRequest(ClientComplianceRequest const& request) {
  AccessLocker locker(m_lock);
  m_percent = 0;
  m_error = 0;
  m_requestSlot = request;
  m_newRequest.store(true, std::memory_order_relaxed);
}

void ClientAPIThread::TakeRequest(std::size_t index, std::string const& document) {
  Connections& all = *m_connections;
  Connection& connection = all.list[index];
  ClientComplianceRequest request;
  bool read = false;
  try {
    read = ClientComplianceRequestRead(document, request);
  } catch (...) {
    read = false;
  }
  if (!read) {
    // A document that throws and one that is merely rejected get the same answer, -10, and the
    // connection stays open.
    Connections::Answer(connection, Refusal(-10));
    return;
  }
  // An empty holder equals no index, so this is false when nobody holds the run.
  bool const holds = all.holder == index;
  if (!holds) {
    if (request.type == kClientComplianceTypeOpen && !all.holder) {
      all.holder = index;
      LogOpen(connection.fd);
    } else if (request.type == kClientComplianceTypeClose && !all.holder) {
      Connections::Answer(connection, ClientComplianceResponse(kClientComplianceTypeClose));
      return;
    } else {
      // Another connection holds the run, or this one never opened it.
      Connections::Answer(connection, Refusal(-6));
      // Closed only when another connection holds the run; with no holder, the client may stay and
      // send an Open.
      connection.closeAfterOutput = all.holder.has_value();
      return;
    }
  } else if (request.type == kClientComplianceTypeOpen) {
    LogOpen(connection.fd);
  }
  ClientComplianceResponse response(request.type);
  if (request.type == kClientComplianceTypeOpen || request.type == kClientComplianceTypeClose) {
    // The acknowledgement goes first: when it cannot be written, the request is not stored.
    Connections::Answer(connection, response);
    PostRequest(request);
    if (request.type == kClientComplianceTypeClose) all.holder.reset();
    return;
  }
  // Any other request type asks how the run stands. A finished response goes before an error, and
  // an error before progress. The response is handed out once: a further question finds percent
  // and error at zero and is told "running, 0 percent".
  AccessLocker locker(m_lock);
  if (m_completeReady) {
    m_completeReady = false;
    m_percent = 0;
    m_error = 0;
    Connections::Answer(connection, m_completeResponse);
    return;
  }
  if (m_error != 0) {
    response.progressState = kComplianceStateFailed;
    response.progressError = m_error;
  } else {
    response.progressState = kComplianceStateRunning;
    response.progressPercent = m_percent;
  }
  Connections::Answer(connection, response);
}

void ClientAPIThread::Main() {
  Connections& all = *m_connections;
  all.listener = MakeListener(m_socketPath);
  // Set only once the socket accepts connections; when MakeListener throws, it is never set.
  m_listening.store(true, std::memory_order_release);
  while (!Stopping()) {
    std::uint32_t wait = GetPollingIntervalMilliseconds();
    bool paused = false;
    {
      AccessLocker locker(m_lock);
      paused = m_paused;
    }
    if (paused) {
      // A paused thread takes nothing and looks again every second.
      auto const until = Clock::now() + std::chrono::milliseconds(kPausedWaitMilliseconds);
      while (!Stopping() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    // Rebuilt on each pass: entry 0 is the listener and connection i is entry i + 1. The list must
    // therefore neither shrink nor change order until the events have been read.
    std::vector<pollfd> watched;
    watched.push_back(pollfd{all.listener, POLLIN, 0});
    // POLLOUT is asked for only while output waits; an idle socket is nearly always writable, and
    // poll would return at once each time.
    for (Connection const& connection : all.list)
      watched.push_back(pollfd{connection.fd, static_cast<short>(POLLIN | (connection.output.empty() ? 0 : POLLOUT)), 0});
    // Short slices, so that a stop request is seen soon.
    int const ready = ::poll(watched.data(), watched.size(), static_cast<int>(std::min<std::uint32_t>(wait, 200)));
    // After an interrupted poll the events are still zero, so the pass goes on to the time limits
    // without reading.
    if (ready < 0 && errno != EINTR) throw ComplianceSocketRefused(Cause("Cannot wait on the compliance socket", m_socketPath));
    Clock::time_point const now = Clock::now();
    for (std::size_t i = 0; i < all.list.size(); ++i) {
      Connection& connection = all.list[i];
      short const events = watched[i + 1].revents;
      if ((events & (POLLIN | POLLHUP | POLLERR)) != 0) {
        char chunk[65536];
        // One chunk per connection and pass, so that a busy client cannot keep the others waiting.
        ssize_t const n = ::recv(connection.fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
          connection.dropped = true;
        } else if (n > 0) {
          connection.lastInput = now;
          try {
            connection.reader.Feed(std::string_view(chunk, static_cast<std::size_t>(n)));
            // A chunk may complete several frames; they are answered in order.
            while (std::optional<std::string> document = connection.reader.Next()) {
              try {
                TakeRequest(i, *document);
              } catch (...) {
                // An answer that cannot be written is dropped; the client sees no answer.
              }
            }
          } catch (ClientComplianceFrameTooLarge const&) {
            connection.dropped = true;
          }
          if (connection.reader.Partial()) {
            if (!connection.partialSince) connection.partialSince = now;
          } else {
            connection.partialSince.reset();
          }
        }
      }
      if (!connection.output.empty() && !connection.dropped) {
        // Tried right after reading, so an answer usually leaves in the same pass. Without
        // MSG_NOSIGNAL, a client that has gone would raise SIGPIPE, which by default ends the
        // process.
        ssize_t const n = ::send(connection.fd, connection.output.data(), connection.output.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
          connection.output.erase(0, static_cast<std::size_t>(n));
          connection.outputSince = now;
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
          connection.dropped = true;
        }
      }
      if (connection.output.empty() && connection.closeAfterOutput) connection.dropped = true;
      // Three limits: an unfinished frame, silence, and answers not taken. The holder is exempt
      // from the silence limit, as its run may take long.
      if ((connection.partialSince && now - *connection.partialSince > m_stallLimit) ||
          (all.holder != i && now - connection.lastInput > m_stallLimit) ||
          (!connection.output.empty() && connection.outputSince && now - *connection.outputSince > m_stallLimit))
        connection.dropped = true;
    }
    // Dropped connections go; the run of a holder that went away without a Close ends as if it
    // had closed, so that the service loop stops working for nobody.
    for (std::size_t i = all.list.size(); i-- > 0;) {
      // Going backwards, an erase shifts only entries already visited.
      if (!all.list[i].dropped) continue;
      ::close(all.list[i].fd);
      all.list.erase(all.list.begin() + static_cast<std::ptrdiff_t>(i));
      if (all.holder == i) {
        all.holder.reset();
        PostRequest(CreateComplianceRequestClose());
      } else if (all.holder && *all.holder > i) {
        // The holder is an index and must follow the shift: with holder 3, erasing entry 1 makes
        // it 2.
        all.holder = *all.holder - 1;
      }
    }
    // New connections come last, when dropped ones have freed their places and the poll results,
    // which have no entry for them, are no longer needed.
    if ((watched[0].revents & POLLIN) != 0) {
      for (;;) {
        int const fd = ::accept4(all.listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) break;
        // Accepted and closed at once, since a client left in the queue would keep the listener
        // readable and poll returning.
        if (all.list.size() >= kMaximumConnections) {
          ::close(fd);
          continue;
        }
        std::optional<uid_t> const user = PeerUser(fd);
        // Connections whose user is unknown compare equal, so together they share one user's
        // allowance.
        std::size_t const held = static_cast<std::size_t>(std::count_if(
            all.list.begin(), all.list.end(), [&](Connection const& other) { return other.user == user; }));
        if (held >= kMaximumConnectionsPerUser) {
          ::close(fd);
          continue;
        }
        Connection connection;
        connection.fd = fd;
        connection.user = user;
        all.list.push_back(std::move(connection));
      }
    }
  }
}
