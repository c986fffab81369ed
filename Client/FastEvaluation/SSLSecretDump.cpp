#include "Client/FastEvaluation/SSLSecretDump.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "Client/Logging/LogService/LogStreamHandler.h"
#include "Core/Owned.h"
#include "Core/StringFamily/UStringRef.h"
#include "Crypto/TLS/TLSKeyLogPort.h"
#include "Files/FileIO.h"
#include "Files/FileUtilities.h"

namespace {

struct SecretFile {
  // Held for every write and for every change of the descriptor, so that a line is never
  // written to a descriptor number that another thread has just closed (and the system may have
  // handed to another file).
  std::mutex mutex;
  // Empty (0) while no file is open; an open file is always numbered 3 or above.
  Owned<int, DisposeFDByClose> descriptor;
  std::string path;
  std::uint64_t written = 0;
  std::uint64_t limit = 0;
  std::atomic<bool> enabled{false};
};

SecretFile& Secrets() {
  static SecretFile file;
  return file;
}

UStringRef<UTF8> const kCritical = UTF8Ref("critical");

void Critical(std::string const& text) noexcept {
  try {
    if (IsLogging(kCritical)) LogStreamHandler(kCritical, UStringRef<UTF8>()) << text;
  } catch (...) {
  }
}

// The new file, or -1 with the error number in `error`.
int CreateSecretFile(FileLocation const& location, int& error) {
  try {
    FileLocation const parent = location.Parent();
    if (!parent.empty()) CreateDirectoryTree(parent);
  } catch (...) {
    // The open below says what is missing.
  }
  // O_EXCL: an existing file (perhaps one another user made readable, or a link placed there
  // to make the agent write secrets elsewhere) is never reused.
  AutoNullTerminated<Local8Bit> const path = location.LocalPath();
  int const opened =
      ::open(path.Get(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_APPEND | O_CLOEXEC | O_NOCTTY, 0600);
  if (opened == -1) {
    error = errno;
    return -1;
  }
  // With a standard descriptor closed, open hands out its number: secrets must not go to
  // whatever later writes to the standard output or error, and 0 is an empty owner's value
  // (which the owner would never close), so such a number is moved to 3 or above.
  if (opened >= 3) return opened;
  int const moved = ::fcntl(opened, F_DUPFD_CLOEXEC, 3);
  error = errno;
  ::close(opened);
  return moved;
}

// The dump as the TLS contexts' key log.
class SecretDumpKeyLog final : public TLSKeyLogPort {
 public:
  bool IsEnabled() const override { return IsSSLSecretDumpEnabled(); }
  void WriteLine(ssl_st const* ssl, char const* line) noexcept override { SslCtxKeyLogCallback(ssl, line); }
};

}  // namespace

void SetSSLSecretOutputFile(FileLocation const& location, std::uint64_t maxLength) {
  if (location.empty()) return;
  // The contexts built from now on ask the dump whether it is on; it lives as long as the process.
  static SecretDumpKeyLog keyLog;
  InstallTLSKeyLogPort(&keyLog);
  SecretFile& secrets = Secrets();
  std::string const path(AsStringView(location.Path()));
  {
    std::lock_guard<std::mutex> const hold(secrets.mutex);
    if (secrets.enabled && secrets.path == path) {
      // A reload with the same file: it stays as it is, open or closed for good.
      secrets.limit = maxLength;
      return;
    }
  }
  int error = 0;
  Owned<int, DisposeFDByClose> descriptor(CreateSecretFile(location, error));
  if (descriptor.Get() == -1) {
    descriptor.Release();
    Critical("Unable to write the Output SSL Master Secret file: " + path + "; " + std::strerror(error));
    return;
  }
  {
    std::lock_guard<std::mutex> const hold(secrets.mutex);
    secrets.descriptor = std::move(descriptor);
    secrets.path = path;
    secrets.written = 0;
    secrets.limit = maxLength;
    secrets.enabled = true;
  }
  Critical("Writing the SSL Master Secret keys in file: " + path + ".");
  // Also on the standard error, which start-up shows even before the log has its writers.
  std::fprintf(stderr, "Warning: TLS session secrets are being written to %s\n", path.c_str());
}

void ClearSSLSecretOutputFile() {
  SecretFile& secrets = Secrets();
  std::lock_guard<std::mutex> const hold(secrets.mutex);
  secrets.descriptor.Reset();
  secrets.path.clear();
  secrets.written = 0;
  secrets.limit = 0;
  secrets.enabled = false;
}

bool IsSSLSecretDumpEnabled() { return Secrets().enabled; }

extern "C" void SslCtxKeyLogCallback(ssl_st const*, char const* line) noexcept {
  // Called from inside OpenSSL on the thread of the handshake: nothing here may throw, and
  // nothing is allocated unless a line for the log must be made.
  if (line == nullptr) return;
  SecretFile& secrets = Secrets();
  char text[kSSLSecretLineLimit + 1];
  std::size_t length = ::strnlen(line, kSSLSecretLineLimit);
  std::memcpy(text, line, length);
  text[length++] = '\n';
  int failure = 0;
  bool reachedLimit = false;
  std::uint64_t limit = 0;
  std::string path;
  try {
    std::lock_guard<std::mutex> const hold(secrets.mutex);
    if (secrets.descriptor.IsEmpty()) return;
    std::uint64_t const before = secrets.written;
    limit = secrets.limit;
    // A limit of 0 is the setting's "no limit", not a file that may take nothing.
    if (limit != 0 && before >= limit) return;
    secrets.written += length;
    if (::write(secrets.descriptor.Get(), text, length) != ssize_t(length)) {
      failure = errno == 0 ? EIO : errno;
      secrets.descriptor.Reset();
    } else if (limit != 0 && before + length >= limit) {
      reachedLimit = true;
      secrets.descriptor.Reset();
    }
    if (failure != 0 || reachedLimit) path = secrets.path;
  } catch (...) {
    // A lock that cannot be taken drops the line.
    return;
  }
  try {
    if (failure != 0)
      Critical("Error writing to Output SSL Master Secret file " + path + ": " + std::strerror(failure));
    else if (reachedLimit)
      Critical("The Output SSL Master Secret file " + path + " exceeded the max length (" + std::to_string(limit) +
               " B), no line will be added.");
  } catch (...) {
  }
}
