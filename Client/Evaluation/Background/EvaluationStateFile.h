#pragma once
// The two instants the evaluation manager keeps across restarts of the agent, in
// "__EMSerialization" in the global folder: the time texts (in UTC) of the last command and of the
// last report, each followed by ";". Older agents kept only the last command time, in
// "__LastUDPTime". Reading never fails visibly: what cannot be read keeps its value.

#include <string>
#include <string_view>

#include "Core/Time.h"
#include "Files/FileLocation.h"

class FileRetryLog;

class EvaluationStateFile {
 public:
  struct Times {
    Instant lastCommand;
    Instant lastReport;
  };

  static constexpr char const* kName = "__EMSerialization";
  static constexpr char const* kLegacyName = "__LastUDPTime";
  // Far beyond the two time texts; a longer file is no state file.
  static constexpr std::uint64_t kMaxLength = 1024;

  // From the state file; without one, the last command time from the legacy file, which is then
  // deleted.
  static void Read(FileLocation const& folder, Times& times, FileRetryLog const& log);
  // Replaces the state file as one step; failures are dropped.
  static void Save(FileLocation const& folder, Times const& times);

  static std::string Text(Times const& times);
  // Either separator: ";" as written, "|" as earlier readers expected.
  static void Parse(std::string_view text, Times& times);
};
