// Stands in for the UI in the launcher's tests: copied under the UI's name, it writes "ready" once
// the reveal signal is blocked (so that an early signal cannot end it) and then "USR1" for every
// reveal signal it receives. It ends on SIGTERM, or by itself after a minute. Started by root
// with an argument, a user id, it first takes that user as its effective user only, keeping root
// as its real and saved user, so that the user's own processes may not signal it.

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc > 1 && setresuid(0, uid_t(strtoul(argv[1], nullptr, 10)), 0) != 0) return 1;
  sigset_t reveal;
  sigemptyset(&reveal);
  sigaddset(&reveal, SIGUSR1);
  sigprocmask(SIG_BLOCK, &reveal, nullptr);
  alarm(60);
  if (write(STDOUT_FILENO, "ready\n", 6) != 6) return 1;
  for (;;) {
    int received = 0;
    if (sigwait(&reveal, &received) != 0) return 1;
    if (write(STDOUT_FILENO, "USR1\n", 5) != 5) return 1;
  }
}
