#include "Client/Evaluation/ContentStore/AnalysisProcessor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Client/Evaluation/ContentStore/AdviceList.h"
#include "Client/Evaluation/ContentStore/QidReceiverPort.h"
#include "Core/Streams/LineReceiver.h"
#include "Inspectors/Portable/Contexts/InspectorAnalysisData.h"
#include "tests/Client/Evaluation/ContentStore/AdviceListFixtures.h"

namespace analysis_processor_test {

// The reports subsystem's evaluator, reduced to passing each property line on as its answer.
class EchoQider : public QidReceiverMaker {
 public:
  class Echo : public LineReceiver {
   public:
    explicit Echo(LineReceiver& output) : m_output(output) {}
    void Start(unsigned long long) override {}
    void Receive(ConstData text) override { m_output.Receive(text); }
    void ReceiveLineBreak(Range<unsigned long long> lineBreak) override { m_output.ReceiveLineBreak(lineBreak); }
    void ReceiveEnd(unsigned long long) override {}

   private:
    LineReceiver& m_output;
  };

  std::unique_ptr<LineReceiver> MakeQidReceiver(InspectorContext const* context, LineReceiver& output,
                                                std::uint32_t longestAnswer) override {
    contexts.push_back(context);
    longest = longestAnswer;
    return std::make_unique<Echo>(output);
  }

  std::vector<InspectorContext const*> contexts;
  std::uint32_t longest = 0;
};

class AnalysisProcessorTest : public zln_test::ContentStoreFolder {
 protected:
  FileLocation Folder() const { return FileLocation(UTF8Ref(Data())); }

  // Feeds the answers line by line, each line ending in LF.
  static void Feed(AnalysisProcessor& processor, std::string const& lines) {
    LineReceiver& input = processor.GetLineReceiver();
    std::size_t start = 0;
    while (start < lines.size()) {
      std::size_t const end = lines.find('\n', start);
      input.Receive(ConstData(std::string_view(lines).substr(start, end - start)));
      input.ReceiveLineBreak(Range<unsigned long long>(end, end + 1));
      start = end + 1;
    }
  }

  // Answers of exactly `size` bytes once each line gets its CR LF.
  static std::string AnswerLines(std::size_t lineCount, char fill) {
    std::string lines;
    for (std::size_t i = 0; i < lineCount; ++i) lines += std::string(98, fill) + "\n";
    return lines;
  }
  static std::string Saved(std::string const& lines) {
    std::string saved;
    for (char c : lines) saved += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return saved;
  }

  EchoQider m_qider;
};

TEST_F(AnalysisProcessorTest, NamesItsFilesAfterTheAnalysisInTheSiteFolder) {
  AnalysisProcessor processor(4096, Folder(), nullptr, m_qider);
  EXPECT_EQ(AsStringView(processor.TempLocation().Path()), Data("__4096.qtp"));
  EXPECT_EQ(AsStringView(processor.ResultLocation().Path()), Data("__4096.qid"));
  EXPECT_EQ(m_qider.longest, 1024u);
  ASSERT_EQ(m_qider.contexts.size(), 1u);
}

TEST_F(AnalysisProcessorTest, ResultsEqualToTheSavedOnesAreNotWritten) {
  std::string const lines = AnswerLines(30, 'a');
  Write("__7.qid", Saved(lines));
  {
    AnalysisProcessor processor(7, Folder(), nullptr, m_qider);
    Feed(processor, lines);
    EXPECT_FALSE(processor.SaveDifferentResults());
  }
  EXPECT_FALSE(Exists("__7.qtp"));
  EXPECT_EQ(Read("__7.qid"), Saved(lines));
}

TEST_F(AnalysisProcessorTest, OneByteChangedInALaterChunkIsADifference) {
  // 3,000 bytes: the change at 1,500 lies in the second chunk of 1,024.
  std::string const lines = AnswerLines(30, 'a');
  std::string changed = lines;
  changed[1500] = 'b';
  ASSERT_EQ(Saved(lines).size(), 3000u);
  Write("__7.qid", Saved(lines));
  AnalysisProcessor processor(7, Folder(), nullptr, m_qider);
  Feed(processor, changed);
  EXPECT_TRUE(processor.SaveDifferentResults());
  EXPECT_EQ(Read("__7.qtp"), Saved(changed));
}

TEST_F(AnalysisProcessorTest, DifferencesOfLengthOrPlaceAreWritten) {
  struct Case {
    char const* name;
    std::string saved;
    std::string fed;
  } const cases[] = {
      {"no saved results", "", AnswerLines(2, 'a')},
      {"shorter saved results", Saved(AnswerLines(1, 'a')), AnswerLines(2, 'a')},
      {"longer saved results", Saved(AnswerLines(3, 'a')), AnswerLines(2, 'a')},
      {"first byte", Saved(AnswerLines(2, 'a')), "b" + AnswerLines(2, 'a').substr(1)},
      {"last byte of the first chunk", Saved(AnswerLines(20, 'a')),
       AnswerLines(20, 'a').substr(0, 1023 - 10) + "b" + AnswerLines(20, 'a').substr(1024 - 10)},
      {"beyond the memory", Saved(AnswerLines(100, 'a')), AnswerLines(99, 'a') + AnswerLines(1, 'b')},
  };
  for (Case const& c : cases) {
    if (c.name != std::string("no saved results")) Write("__9.qid", c.saved);
    {
      AnalysisProcessor processor(9, Folder(), nullptr, m_qider);
      Feed(processor, c.fed);
      EXPECT_TRUE(processor.SaveDifferentResults()) << c.name;
    }
    EXPECT_EQ(Read("__9.qtp"), Saved(c.fed)) << c.name;
    std::filesystem::remove(Data("__9.qtp"));
    std::filesystem::remove(Data("__9.qid"));
  }
}

TEST_F(AnalysisProcessorTest, LargeResultsEqualToTheSavedOnesAreNotWritten) {
  // Beyond the 8,192 bytes kept in memory, the results are read back from their file.
  std::string const lines = AnswerLines(100, 'c');
  Write("__8.qid", Saved(lines));
  {
    AnalysisProcessor processor(8, Folder(), nullptr, m_qider);
    Feed(processor, lines);
    EXPECT_FALSE(processor.SaveDifferentResults());
  }
  EXPECT_FALSE(Exists("__8.qtp"));
}

TEST_F(AnalysisProcessorTest, NoResultsDifferOnlyFromSavedOnes) {
  {
    AnalysisProcessor processor(5, Folder(), nullptr, m_qider);
    EXPECT_FALSE(processor.SaveDifferentResults());
  }
  EXPECT_FALSE(Exists("__5.qtp"));
  Write("__5.qid", "A: old\r\n");
  {
    AnalysisProcessor processor(5, Folder(), nullptr, m_qider);
    EXPECT_TRUE(processor.SaveDifferentResults());
  }
  EXPECT_TRUE(Exists("__5.qtp"));
  EXPECT_EQ(Read("__5.qtp"), "");
}

TEST_F(AnalysisProcessorTest, AnErrorCountsAsUnchanged) {
  // The ".qtp" cannot be made: a folder stands in its place.
  MakeFolder("__6.qtp/x");
  AnalysisProcessor processor(6, Folder(), nullptr, m_qider);
  Feed(processor, AnswerLines(1, 'a'));
  EXPECT_FALSE(processor.SaveDifferentResults());
}

class CurrentAnalysisDataTest : public zln_test::AdviceListFolder {
 protected:
  void TearDown() override {
    AdviceList::ReleaseAll();
    zln_test::AdviceListFolder::TearDown();
  }
};

TEST_F(CurrentAnalysisDataTest, GivesTheAnalysedDateOfTheMessageBeingEvaluated) {
  InspectorAnalysisData data;
  data.lastTime = Instant(1);
  EXPECT_FALSE(AnalysisManager::GetCurrentAnalysisData(nullptr));
  // No message is being evaluated.
  EXPECT_FALSE(AnalysisManager::GetCurrentAnalysisData(&data));

  AdviceList& list = AdviceList::TheAdviceList();
  MessageFile* const file = SiteFile(m_contentSite, "analyses", "unused");
  list.RestoreAdvice(*file, 0, 0, 10, 0, kMessageLeaf, InspectionFingerprint::Empty(), 70, false, false);
  list.RestoreAdvice(*file, 1, 10, 20, 0, kMessageLeaf, InspectionFingerprint::Empty(), 71, false, false);
  list.Entry(1).SetDateAnalyzed(Instant(1'700'000'000'000'000));
  list.SetCurrentEvaluationIndex(1);
  ASSERT_TRUE(AnalysisManager::GetCurrentAnalysisData(&data));
  EXPECT_EQ(data.lastTime, Instant(1'700'000'000'000'000));
  list.SetCurrentEvaluationIndex(2);
  EXPECT_FALSE(AnalysisManager::GetCurrentAnalysisData(&data));
  list.SetCurrentEvaluationIndex(AdviceList::kNoEvaluation);
  EXPECT_FALSE(AnalysisManager::GetCurrentAnalysisData(&data));
}

TEST_F(CurrentAnalysisDataTest, AMessageWhoseNotationCannotBeReadGivesNoData) {
  AdviceList& list = AdviceList::TheAdviceList();
  MessageFile* const file = SiteFile(m_contentSite, "unreadable", "unused");
  list.RestoreAdvice(*file, 0, 0, 10, 0, kMessageLeaf, InspectionFingerprint::Empty(), 72, false, false);
  NotationCache::TheNotationCache().ReleaseAll(*file);
  m_storages.Of(*file).failReads = true;
  list.SetCurrentEvaluationIndex(0);
  InspectorAnalysisData data;
  data.lastTime = Instant(5);
  EXPECT_FALSE(AnalysisManager::GetCurrentAnalysisData(&data));
  EXPECT_EQ(data.lastTime, Instant(5));
  list.SetCurrentEvaluationIndex(AdviceList::kNoEvaluation);
}

}  // namespace analysis_processor_test
