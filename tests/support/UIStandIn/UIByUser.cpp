// Placed where the agent starts its UI program, for the tests that run the real UI and the
// stand-in side by side in sessions of two users: it replaces itself, in the same process and
// with the agent's arguments, by the program "$ZLN_ROOT/ui-by-user/{its user id}" names. That
// file's first line is the program's path; every further line is one more argument, put after
// the agent's three and before the words of the agent's UI argument text. Exit 126 without the
// file, 127 when the program cannot be started.

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  char const* const root = std::getenv("ZLN_ROOT");
  if (root == nullptr || argc < 4) return 126;
  std::ifstream file(std::string(root) + "/ui-by-user/" + std::to_string(getuid()));
  std::vector<std::string> words;
  for (std::string line; std::getline(file, line);)
    if (!line.empty()) words.push_back(line);
  if (words.empty()) return 126;
  std::vector<std::string> arguments{words[0], argv[1], argv[2], argv[3]};
  arguments.insert(arguments.end(), words.begin() + 1, words.end());
  for (int at = 4; at < argc; ++at) arguments.emplace_back(argv[at]);
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  execv(pointers[0], pointers.data());
  return 127;
}
