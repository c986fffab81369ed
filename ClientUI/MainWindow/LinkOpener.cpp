#include "ClientUI/MainWindow/LinkOpener.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "Files/SystemRoot.h"
#include "Processes/FileDescriptors/FileDescriptors.h"

void SystemLinkOpener::OpenLink(std::string const& url) {
  std::string const program = SystemRoot::ResolveMachine(kOpenerPath);
  // Everything the children use is made before the fork: between fork and exec only system
  // calls are made, since other threads may hold the allocator's locks.
  char* const arguments[] = {const_cast<char*>(program.c_str()), const_cast<char*>(url.c_str()), nullptr};
  int const high = HighestFileDescriptor();
  int const null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0) return;
  pid_t const intermediate = ::fork();
  if (intermediate == 0) {
    pid_t const opener = ::fork();
    if (opener != 0) ::_exit(opener < 0 ? 1 : 0);
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    // dup2 leaves the copies open across exec; every other descriptor is marked to close.
    if (::dup2(null, 0) < 0 || ::dup2(null, 1) < 0 || ::dup2(null, 2) < 0) ::_exit(1);
    CloseFileDescriptors(3, high, nullptr, 0);
    ::execv(arguments[0], arguments);
    ::_exit(1);
  }
  ::close(null);
  if (intermediate < 0) return;
  int status = 0;
  while (::waitpid(intermediate, &status, 0) < 0 && errno == EINTR) {
  }
}
