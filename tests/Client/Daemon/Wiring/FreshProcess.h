#pragma once
// For the wiring's tests, whose installs are process-wide and cannot be undone.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

namespace wiring_test {

// Runs the checks in a fresh run of this program, so that they see nothing an earlier test of
// the process installed and leave nothing set for the later ones; the fixture is set up again in
// it. Its failed checks go to its error output, which the parent shows, and end it with status 1.
template <typename Checks>
void InFreshProcess(Checks checks) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::testing::TestPartResultArray results;
        {
          ::testing::ScopedFakeTestPartResultReporter const reporter(
              ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
          checks();
        }
        int failed = 0;
        for (int i = 0; i < results.size(); ++i) {
          ::testing::TestPartResult const& result = results.GetTestPartResult(i);
          if (!result.failed()) continue;
          ++failed;
          std::fprintf(stderr, "%s:%d: %s\n", result.file_name() ? result.file_name() : "", result.line_number(),
                       result.message());
        }
        std::fflush(nullptr);
        ::_exit(failed == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace wiring_test
