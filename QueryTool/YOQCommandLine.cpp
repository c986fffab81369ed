#include "QueryTool/YOQCommandLine.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "Core/Ascii/AsciiNumerals.h"

namespace {

// Every argument other than an option is a file name, and file names are bytes to the file
// system: the system's local code page is UTF-8, so the name is taken as it stands, whatever
// the terminal's encoding.
CopiedUString<UTF8> ArgumentText(char const* argument) { return CopiedUString<UTF8>(UTF8Ref(argument)); }

}  // namespace

YOQCommandLine::Outcome YOQCommandLine::Parse(int argc, char const* const* argv) {
  YOQCommandLine state;
  for (int i = 1; i < argc; ++i) {
    char const* const argument = argv[i];
    if (std::strcmp(argument, "-t") == 0) {
      state.timing = true;
    } else if (std::strcmp(argument, "-showtypes") == 0) {
      state.showTypes = true;
    } else if (std::strcmp(argument, "-qc") == 0) {
      state.coprocess = true;
    } else if (std::strcmp(argument, "-timelimit") == 0) {
      std::uint32_t seconds = 0;
      if (i + 1 >= argc || TryReadAsciiDecimalNumeral(ConstData(std::string_view(argv[i + 1])), seconds) !=
                               ReadNumeralResult::Read) {
        std::fputs("yoq: -timelimit needs a whole number of seconds after it\n", stderr);
        WriteUsage();
        return Outcome::Help;
      }
      state.timeLimitSeconds = seconds;
      ++i;
    } else if (std::strcmp(argument, "-o") == 0 && i + 1 < argc) {
      state.outputFile = ArgumentText(argv[++i]);
    } else if (std::strcmp(argument, "-help") == 0) {
      WriteUsage();
      return Outcome::Help;
    } else {
      state.inputFiles.push_back(ArgumentText(argument));
    }
  }
  *this = std::move(state);
  return Outcome::Run;
}

void YOQCommandLine::WriteUsage() {
  std::fputs(
      "   yoq [-t] [-showtypes] [-timelimit seconds] [-o output-file name] [zero or more input-file names]\n",
      stderr);
  std::fputs("        -t displays execution time in non-interactive mode\n", stderr);
  std::fputs("        -showtypes shows the result type of each query on a line prefixed by \"I:\"\n", stderr);
  std::fputs(
      "        -timelimit interrupts a question still running after the given seconds (0, the default: no "
      "limit)\n",
      stderr);
  std::fputs("        -help prints this message.\n", stderr);
}
