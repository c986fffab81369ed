#pragma once
// Runs test code that a fault could turn into an endless loop, or an endless growth, in a child
// process that a timer ends, so that such a fault fails the test within seconds instead of
// hanging the run or exhausting the machine's memory. Use it inside EXPECT_EXIT:
//
//   EXPECT_EXIT(zln_test::RunBounded([&] { return Check(); }), ::testing::ExitedWithCode(0), "");
//
// The check returns an empty text when it holds and what it found otherwise; the child writes
// that text to its error output (gtest shows it) and ends with code 1. A child still running
// after the bound dies of SIGALRM, which fails the expectation too.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace zln_test {

constexpr unsigned kBoundSeconds = 5;

template <typename Check>
[[noreturn]] void RunBounded(Check check, unsigned seconds = kBoundSeconds) {
  ::alarm(seconds);
  std::string const failure = check();
  if (!failure.empty()) std::fprintf(stderr, "%s\n", failure.c_str());
  std::fflush(stderr);
  std::_Exit(failure.empty() ? 0 : 1);
}

}  // namespace zln_test
