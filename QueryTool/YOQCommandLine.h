#pragma once
// YOQCommandLine: the query tool's command line, read in one pass from left to right. Options
// may come anywhere and any number of times; every other argument names an input file.

#include <vector>

#include "Strings/Family/UString.h"

class YOQCommandLine {
 public:
  enum class Outcome : unsigned char { Run, Help };

  // Reads the arguments after the program name. "-help" stops the reading at once: what came
  // before it has no effect, what comes after it is not examined.
  Outcome Parse(int argc, char const* const* argv);

  // The usage text, four lines, to standard error.
  static void WriteUsage();

  bool timing = false;
  bool showTypes = false;
  bool coprocess = false;
  // Empty when "-o" was not given; a later "-o" replaces an earlier one.
  CopiedUString<UTF8> outputFile;
  std::vector<CopiedUString<UTF8>> inputFiles;
};
