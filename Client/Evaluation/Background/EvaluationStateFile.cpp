#include "Client/Evaluation/Background/EvaluationStateFile.h"

#include <filesystem>

#include "Core/Calendar.h"
#include "Core/Parsing/TimeText.h"
#include "Core/StringFamily/UStringRef.h"
#include "Files/FileOperations.h"
#include "Files/FileStrings.h"
#include "Files/FileUtilities.h"

namespace {

bool ParseTime(std::string_view text, Instant& into) {
  try {
    into = static_cast<Instant>(TextToTime(UTF8Ref(text)));
    return true;
  } catch (...) {
    return false;
  }
}

std::string TimeText(Instant instant) { return std::string(TimeToText(instant, TimeZone(0)).Content().AsStringView()); }

std::string PathOf(FileLocation const& location) { return std::string(AsStringView(location.Path())); }

}  // namespace

std::string EvaluationStateFile::Text(Times const& times) {
  return TimeText(times.lastCommand) + ";" + TimeText(times.lastReport) + ";";
}

void EvaluationStateFile::Parse(std::string_view text, Times& times) {
  std::size_t const first = text.find_first_of(";|");
  if (first == std::string_view::npos) return;
  if (!ParseTime(text.substr(0, first), times.lastCommand)) return;
  std::size_t const second = text.find_first_of(";|", first + 1);
  if (second == std::string_view::npos) return;
  ParseTime(text.substr(first + 1, second - first - 1), times.lastReport);
}

void EvaluationStateFile::Read(FileLocation const& folder, Times& times, FileRetryLog const& log) {
  try {
    FileLocation const state = folder.Relative(UTF8Ref(kName));
    if (!std::filesystem::exists(PathOf(state))) {
      FileLocation const legacy = folder.Relative(UTF8Ref(kLegacyName));
      if (!std::filesystem::exists(PathOf(legacy))) return;
      std::string const text = ReadFileIntoRawString(legacy, kMaxLength);
      ParseTime(text, times.lastCommand);
      ForceNonexistenceWithRetry(legacy, log);
      return;
    }
    Parse(ReadFileIntoRawString(state, kMaxLength), times);
  } catch (...) {
    // The times keep what was read before the failure.
  }
}

void EvaluationStateFile::Save(FileLocation const& folder, Times const& times) {
  try {
    ReplaceFileContents(PathOf(folder.Relative(UTF8Ref(kName))), Text(times), 0644);
  } catch (...) {
    // Only two statistics are lost.
  }
}
