// A stand-in journal tool for the log tests, installed as "usr/bin/journalctl" of a fixture
// root: it saves its arguments in "journal-arguments" (one a line) beside "usr", prints
// "journal.jsonl" of that folder, and then never ends when "journal-hangs" is there.
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
  std::string const self = argv[0];
  std::string const root = self.substr(0, self.rfind("/usr/bin/"));
  {
    std::ofstream arguments(root + "/journal-arguments", std::ios::trunc);
    for (int i = 1; i < argc; ++i) arguments << argv[i] << '\n';
  }
  std::ifstream lines(root + "/journal.jsonl", std::ios::binary);
  std::cout << lines.rdbuf();
  std::cout.flush();
  if (access((root + "/journal-hangs").c_str(), F_OK) == 0)
    for (;;) pause();
  return 0;
}
