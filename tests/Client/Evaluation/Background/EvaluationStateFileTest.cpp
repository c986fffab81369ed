#include <gtest/gtest.h>

#include <string>

#include "Client/Evaluation/Background/EvaluationStateFile.h"
#include "Files/FileLocation.h"
#include "tests/Client/Sites/Store/SiteStoreFolder.h"

namespace evaluation_state_file_test {

class NoRetries : public FileRetryLog {
 public:
  void LogRetrySuccess(UStringRef<UTF8> const&, FileLocation const*, FileLocation const*, unsigned) const override {}
  void LogRetryFailure(UStringRef<UTF8> const&, FileLocation const*, FileLocation const*, unsigned) const override {}
};

class EvaluationStates : public zln_test::SiteStoreFolder {
 protected:
  FileLocation Folder() const { return FileLocation(UTF8Ref(Data())); }
  EvaluationStateFile::Times ReadBack() const {
    EvaluationStateFile::Times times;
    EvaluationStateFile::Read(Folder(), times, m_retries);
    return times;
  }
  NoRetries m_retries;
};

constexpr Instant kCommand(1'600'000'000'000'000);
constexpr Instant kReport(1'650'000'000'000'000);

TEST_F(EvaluationStates, SavedTimesComeBack) {
  EvaluationStateFile::Save(Folder(), {kCommand, kReport});
  std::string const text = Read(EvaluationStateFile::kName);
  EXPECT_EQ(text, "Sun, 13 Sep 2020 12:26:40 +0000;Fri, 15 Apr 2022 05:20:00 +0000;");
  EvaluationStateFile::Times const times = ReadBack();
  EXPECT_EQ(times.lastCommand, kCommand);
  EXPECT_EQ(times.lastReport, kReport);
}

TEST_F(EvaluationStates, EitherSeparatorAndDamageAreRead) {
  struct Case {
    char const* text;
    Instant command;
    Instant report;
  };
  Case const cases[] = {
      {"Sun, 13 Sep 2020 12:26:40 +0000|Fri, 15 Apr 2022 05:20:00 +0000|", kCommand, kReport},
      {"Sun, 13 Sep 2020 12:26:40 +0000;Fri, 15 Apr 2022 05:20:00 +0000", kCommand, Instant()},
      {"Sun, 13 Sep 2020 12:26:40 +0000", Instant(), Instant()},
      {"not a time;Fri, 15 Apr 2022 05:20:00 +0000;", Instant(), Instant()},
      {"Sun, 13 Sep 2020 12:26:40 +0000;garbage;", kCommand, Instant()},
      {"", Instant(), Instant()},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.text);
    Write(EvaluationStateFile::kName, c.text);
    EvaluationStateFile::Times const times = ReadBack();
    EXPECT_EQ(times.lastCommand, c.command);
    EXPECT_EQ(times.lastReport, c.report);
  }
}

TEST_F(EvaluationStates, TheLegacyFileGivesTheCommandTimeAndGoes) {
  Write(EvaluationStateFile::kLegacyName, "Sun, 13 Sep 2020 12:26:40 +0000");
  EvaluationStateFile::Times const times = ReadBack();
  EXPECT_EQ(times.lastCommand, kCommand);
  EXPECT_EQ(times.lastReport, Instant());
  EXPECT_FALSE(Exists(EvaluationStateFile::kLegacyName));
  // With a state file the legacy file is left alone.
  Write(EvaluationStateFile::kLegacyName, "Fri, 15 Apr 2022 05:20:00 +0000");
  EvaluationStateFile::Save(Folder(), {kReport, kReport});
  EXPECT_EQ(ReadBack().lastCommand, kReport);
  EXPECT_TRUE(Exists(EvaluationStateFile::kLegacyName));
}

TEST_F(EvaluationStates, AnOversizedFileIsNoStateFile) {
  Write(EvaluationStateFile::kName, "Sun, 13 Sep 2020 12:26:40 +0000;" + std::string(2000, ' '));
  EXPECT_EQ(ReadBack().lastCommand, Instant());
}

}  // namespace evaluation_state_file_test
