// A stand-in system tool for the runner's tests: its first argument says how to behave.
#include <signal.h>
#include <unistd.h>
#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern char** environ;

int main(int argc, char** argv) {
  std::string const mode = argc > 1 ? argv[1] : "";
  if (mode == "args") {
    for (int i = 2; i < argc; ++i) std::printf("%s\n", argv[i]);
  } else if (mode == "env") {
    for (char** entry = environ; *entry != nullptr; ++entry) std::printf("%s\n", *entry);
  } else if (mode == "fds") {
    // Every open descriptor but the one the listing itself uses.
    DIR* dir = opendir("/proc/self/fd");
    int const own = dirfd(dir);
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] == '.' || std::atoi(entry->d_name) == own) continue;
      std::printf("%s\n", entry->d_name);
    }
    closedir(dir);
  } else if (mode == "stdin") {
    char buffer[64];
    ssize_t const got = read(STDIN_FILENO, buffer, sizeof buffer);
    std::printf("%zd\n", got);
  } else if (mode == "stderr") {
    std::fprintf(stderr, "to standard error\n");
    std::printf("out\n");
  } else if (mode == "exit") {
    return std::atoi(argv[2]);
  } else if (mode == "bytes") {
    // argv[2] bytes of "x" without an end of line, then argv[3] when given.
    std::string const text(std::size_t(std::atol(argv[2])), 'x');
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (argc > 3) std::printf("%s", argv[3]);
  } else if (mode == "hang") {
    std::printf("started\n");
    std::fflush(stdout);
    for (;;) pause();
  } else if (mode == "stubborn") {
    signal(SIGTERM, SIG_IGN);
    std::printf("started\n");
    std::fflush(stdout);
    for (;;) pause();
  } else if (mode == "linger") {
    // Ends its output but keeps running.
    std::printf("done\n");
    std::fflush(stdout);
    close(STDOUT_FILENO);
    for (;;) pause();
  }
  return 0;
}
