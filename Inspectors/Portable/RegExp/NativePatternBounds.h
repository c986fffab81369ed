#pragma once
// The C library's pattern compiler is one call that the evaluation time limit cannot stop: its
// parser recurses once per nesting level and once per link of a chain of empty-width steps, its
// memory grows with the square of those chains (far faster again where word or line anchors
// sit among them), and it crashes when an allocation fails. Patterns come from content and,
// through concatenation, from machine data, so each is measured before it is compiled and
// refused beyond bounds within which every pattern compiles in bounded memory and time on the
// smallest thread stack the base library hands out.

#include <cstdint>
#include <string_view>

// What a pattern (in the content-file encoding, extended syntax) would cost the compiler.
struct NativePatternCost {
  std::uint64_t length = 0;
  // Parentheses open at once.
  std::uint64_t depth = 0;
  // Items once repetition counts are multiplied out: a{3} is three, (a{3}){4} twelve.
  std::uint64_t size = 0;
  // Empty-width steps once multiplied out: alternatives, optional and repeated items, group
  // boundaries and anchors.
  std::uint64_t branches = 0;
  // Anchors followed by anything but a plain character: each multiplies what its chain of
  // empty-width steps costs. One inside an optional or repeated group counts four times.
  std::uint64_t costlyAnchors = 0;
  // Steps of the compiler's walk over the empty-width steps, worked out only for a pattern
  // within the other bounds (zero otherwise), and saturated once past its bound.
  std::uint64_t closureWork = 0;
  // Back references ("\\1" to "\\9" outside brackets). No bound on the pattern bounds a search
  // with them: its work grows with a high power of the text's length, and some (a reference
  // repeated round a group that may match nothing) make the search recurse until the stack is
  // gone.
  std::uint64_t backReferences = 0;
  // Whether an item that may match the empty string is repeated without bound ("(a|)*",
  // "(a*)+", "(|b)**"): the pass that places a match's groups can run round such a loop for
  // ever.
  bool loopsOverEmpty = false;
};

struct NativePatternBounds {
  static constexpr std::uint64_t kLength = 8192;
  static constexpr std::uint64_t kDepth = 100;
  static constexpr std::uint64_t kSize = 16384;
  // Also the bound of branches times two to the power of the costly anchors.
  static constexpr std::uint64_t kBranches = 1000;
  // Within it the compiler's walk over the empty-width steps takes some tens of milliseconds at
  // most, and so does its simulation.
  static constexpr std::uint64_t kClosureWork = 16000000;
};

// Measures the pattern. Stops early (with depth one past the bound) when the nesting or the
// length is already too much, so that no measurement walks a huge pattern.
NativePatternCost MeasureNativePattern(std::string_view pattern);

// Whether the cost is within every bound.
bool WithinNativePatternBounds(NativePatternCost const& cost);
