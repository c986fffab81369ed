#pragma once
// A command line run through ProcessClientCommands in this process, standard output captured.

#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <vector>

#include "Client/Daemon/CommandLine/CommandLineVerbs.h"

namespace command_line_test {

// Whether a verb ran; the exit code and what it printed are set. A verb that throws fails the
// test (the capture still ends).
inline bool RunVerb(std::vector<std::string> const& words, int& exitCode, std::string& output) {
  std::vector<char const*> argv;
  for (std::string const& word : words) argv.push_back(word.c_str());
  argv.push_back(nullptr);
  bool handled = false;
  ::testing::internal::CaptureStdout();
  try {
    handled = ProcessClientCommands(static_cast<int>(words.size()), argv.data(), exitCode);
  } catch (std::exception const& error) {
    ADD_FAILURE() << "the verb threw " << error.what();
  } catch (...) {
    ADD_FAILURE() << "the verb threw";
  }
  output = ::testing::internal::GetCapturedStdout();
  return handled;
}

// The exit code of a command line that must name a verb.
inline int VerbExit(std::vector<std::string> const& words, std::string& output) {
  int code = 12345;
  EXPECT_TRUE(RunVerb(words, code, output));
  return code;
}

}  // namespace command_line_test
