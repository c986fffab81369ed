#pragma once
// One of the slowest timed evaluations the tracking log keeps: how long it ran and what it was.
// The evaluation timer fills it; the evaluation-cycle inspectors read it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class TimedMessageLocation;

struct TrackingLogEntry {
  // Microseconds.
  std::int64_t elapsed = 0;
  std::string description;

  // The description of a timed evaluation, at most kMaxDescription bytes (the rest is cut):
  // for a message of a site "{site}.{id}" (or "{site}.{file}@{range start as 8 hex digits}"
  // when the id is 0), ":" and the label, then " {number}" when the number is not 0; else,
  // with a text, "{text}:{label}"; else empty.
  static std::string Format(TimedMessageLocation const* location, std::string_view label, std::string_view text,
                            std::uint64_t number);
  void FormatMe(TimedMessageLocation const* location, std::string_view label, std::string_view text,
                std::uint64_t number) {
    description = Format(location, label, text, number);
  }

  static constexpr std::size_t kMaxDescription = 1024;
};
