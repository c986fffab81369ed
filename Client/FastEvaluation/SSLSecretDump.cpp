#include "Client/FastEvaluation/SSLSecretDump.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "Client/LogService/LogStreamHandler.h"
#include "Core/Owned.h"
#include "Core/StringFamily/UStringRef.h"
#include "Crypto/TLS/TLSKeyLogPort.h"
#include "Files/FileIO.h"

namespace {

struct SecretFile {
  std::mutex mutex;
  // Empty (0) while the dump is off; an open file is always numbered 3 or above, so that 0
  // never stands for a file the dump writes to.
  Owned<int, DisposeFDByClose> descriptor;
  std::uint64_t written = 0;
  std::uint64_t limit = 0;
};

SecretFile& Secrets() {
  static SecretFile file;
  return file;
}

// The dump as the TLS contexts' key log.
class SecretDumpKeyLog final : public TLSKeyLogPort {
 public:
  bool IsEnabled() const override { return IsSSLSecretDumpEnabled(); }
  void WriteLine(ssl_st const* ssl, char const* line) noexcept override { SslCtxKeyLogCallback(ssl, line); }
};

}  // namespace

void SetSSLSecretOutputFile(FileLocation const& location, std::uint64_t maxLength) {
  // The earlier file is closed before the new one is tried, so that a failure leaves the dump
  // off rather than still writing to a file the caller meant to replace.
  ClearSSLSecretOutputFile();
  // The contexts built from now on ask the dump whether it is on; it lives as long as the process.
  static SecretDumpKeyLog keyLog;
  InstallTLSKeyLogPort(&keyLog);
  // O_EXCL: an existing file (perhaps one another user made readable, or a link placed there
  // to make the agent write secrets elsewhere) is never reused.
  AutoNullTerminated<Local8Bit> const path = location.LocalPath();
  int const opened =
      ::open(path.Get(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_APPEND | O_CLOEXEC | O_NOCTTY, 0600);
  if (opened == -1) MacintoshPlatform::FileReadingPath::ThrowError(errno, &location);
  // With a standard descriptor closed, open hands out its number: secrets must not go to
  // whatever later writes to the standard output or error, and 0 is an empty owner's value
  // (which the owner would never close), so such a number is moved to 3 or above.
  Owned<int, DisposeFDByClose> descriptor(opened >= 3 ? opened : ::fcntl(opened, F_DUPFD_CLOEXEC, 3));
  if (opened < 3) {
    int const error = errno;
    ::close(opened);
    if (descriptor.Get() == -1) MacintoshPlatform::FileReadingPath::ThrowError(error, &location);
  }
  {
    SecretFile& secrets = Secrets();
    std::lock_guard<std::mutex> const hold(secrets.mutex);
    secrets.descriptor = std::move(descriptor);
    secrets.written = 0;
    secrets.limit = maxLength;
  }
  LogStreamHandler(UTF8Ref("error"), UStringRef<UTF8>())
      << "Warning: the TLS session secrets of every connection are being written to "
      << location.Path() << "; anyone who can read that file can decrypt the agent's traffic.";
  // Also on the standard error, which start-up shows even before the log has its writers.
  std::string const shown(AsStringView(location.Path()));
  std::fprintf(stderr, "Warning: TLS session secrets are being written to %s\n", shown.c_str());
}

void ClearSSLSecretOutputFile() {
  SecretFile& secrets = Secrets();
  std::lock_guard<std::mutex> const hold(secrets.mutex);
  secrets.descriptor.Reset();
  secrets.written = 0;
  secrets.limit = 0;
}

bool IsSSLSecretDumpEnabled() {
  SecretFile& secrets = Secrets();
  std::lock_guard<std::mutex> const hold(secrets.mutex);
  return !secrets.descriptor.IsEmpty();
}

extern "C" void SslCtxKeyLogCallback(ssl_st const*, char const* line) noexcept {
  // Called from inside OpenSSL: nothing here may throw, so the line is written as it is,
  // without a copy, and a lock that cannot be taken drops the line.
  if (line == nullptr) return;
  try {
    SecretFile& secrets = Secrets();
    std::lock_guard<std::mutex> const hold(secrets.mutex);
    if (secrets.descriptor.IsEmpty()) return;
    std::size_t const length = std::strlen(line) + 1;
    // A cap of 0 is the setting's "no limit", not a file that may take nothing.
    if (secrets.limit != 0 && length > secrets.limit - secrets.written) return;
    // One write per line under the lock, so lines of concurrent handshakes never interleave.
    char newline = '\n';
    iovec parts[2] = {{const_cast<char*>(line), length - 1}, {&newline, 1}};
    ssize_t const result = ::writev(secrets.descriptor.Get(), parts, 2);
    if (result > 0) secrets.written += std::uint64_t(result);
  } catch (...) {
  }
}
