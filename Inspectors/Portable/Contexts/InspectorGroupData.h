#pragma once
// The answer about one computer group that the group inspectors ask the advice list for.

#include <cstdint>

struct InspectorGroupData {
  // The group's message is relevant: the computer is a member.
  bool member = false;
  std::uint64_t id = 0;
};
