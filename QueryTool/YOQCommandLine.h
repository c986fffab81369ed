#pragma once
// YOQCommandLine: the query tool's command line, read in one pass from left to right. Options
// may come anywhere and any number of times; every other argument names an input file.

#include <cstdint>
#include <vector>

#include "Core/StringFamily/UString.h"

class YOQCommandLine {
 public:
  enum class Outcome : unsigned char { Run, Help };

  // Reads the arguments after the program name. "-help" stops the reading at once: what came
  // before it has no effect, what comes after it is not examined. "-timelimit" without a whole
  // number of seconds after it is reported on standard error and ends the reading the same way.
  Outcome Parse(int argc, char const* const* argv);

  // The usage text, five lines, to standard error.
  static void WriteUsage();

  bool timing = false;
  bool showTypes = false;
  bool coprocess = false;
  // Seconds after which a question still being evaluated is interrupted; 0, the default, lets
  // every question run to its end.
  std::uint32_t timeLimitSeconds = 0;
  // Empty when "-o" was not given; a later "-o" replaces an earlier one.
  CopiedUString<UTF8> outputFile;
  std::vector<CopiedUString<UTF8>> inputFiles;
};
