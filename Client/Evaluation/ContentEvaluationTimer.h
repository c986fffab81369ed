#pragma once
// The fields of one timed evaluation of content: what is timed (a label, and either the message
// location with an optional number or a text) and its stopwatch. The timer is a scope around
// one evaluation, so it borrows its label and text from the caller: a copy of the label on every
// guard test was a measurable share of a background cycle.

#include <cstdint>
#include <string_view>

#include "Core/Stopwatch.h"

class TimedMessageLocation;

struct ContentEvaluationTimer {
  ContentEvaluationTimer(std::string_view label, TimedMessageLocation const* location, std::uint64_t number,
                         std::string_view text, Stopwatch::Clock clock)
      : label(label), stopwatch(clock), location(location), number(number), text(text) {}

  // Borrowed.
  std::string_view label;
  // Stopped until tracking starts it.
  Stopwatch stopwatch;
  // May be null.
  TimedMessageLocation const* location;
  // 0 for none.
  std::uint64_t number;
  // Borrowed; may be empty.
  std::string_view text;
};
