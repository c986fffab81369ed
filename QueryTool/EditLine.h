#pragma once
// EditLine: the process-wide line input of the interactive mode. When the system's line-editing
// library can be loaded, lines are read through it with a prompt and a history; otherwise they
// are read with getline from standard input, and the caller writes the prompt itself.

#include <cstdio>
#include <string>

class EditLine {
 public:
  // Loads the library once and looks up rl_initialize, readline and add_history; input is
  // available only when all three exist. Returns whether it is.
  static bool LoadReadLineInterface(char const* libraryPath);
  // The next line. With the library the line comes without its break and a non-empty one is
  // added to the history; without it the line keeps its CR or LF. At the end of input `ended`
  // is set, the text is empty and a line feed is written to standard output, so that the
  // terminal's next prompt starts a line; a last line without a break is dropped.
  static std::string GetLineInput(char const* prompt, bool& ended);
  // Frees the last line and unloads the library. Its readline layer keeps the editor and the
  // history in its own globals and has no call that frees them: a leak checker counts that
  // memory as lost once the library is gone.
  static void CloseLineInput();
  static bool Available();

  // The getline reading of GetLineInput, from any stream. A read that fails for any reason other
  // than an interrupted system call ends the input: a terminal that is gone must not be asked
  // again and again.
  static std::string ReadLine(std::FILE* stream, bool& ended);
};

namespace MacintoshPlatform {

// Line editing for the interactive mode: only when standard input is a terminal, since the
// library would otherwise echo prompts into piped answers, and only in a locale whose every
// character the library keeps.
bool InitLineInput();

}  // namespace MacintoshPlatform
