#pragma once
// How long a test lets an end that is to come promptly take. Some ends have a figure in seconds
// for the shipped agent (a stop within 2 s of SIGTERM, a UI that ends at its next tick): an
// optimised build of the suite holds them as they stand. A checked build (address and
// undefined-behaviour sanitizers) runs the same code several times slower, scans its memory for
// leaks as each program ends, and runs beside twice as many tests as processors; there the
// figure is stretched by that factor, which keeps it far below what a fault would show (a
// network time-out, the UI's next exit check a minute later, a thread never joined).

#include <chrono>

namespace zln_test {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr int kCheckedBuildSlowdown = 3;
#else
inline constexpr int kCheckedBuildSlowdown = 1;
#endif

template <typename Rep, typename Period>
constexpr std::chrono::duration<Rep, Period> PromptBound(std::chrono::duration<Rep, Period> figure) {
  return figure * kCheckedBuildSlowdown;
}

}  // namespace zln_test
