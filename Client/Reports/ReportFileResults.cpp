// The comparisons of the retrieved-property results files: which properties changed since the
// last report, the lines a report carries, and the purge of revised questions. All of them
// stream their files once, in ascending question order, through fixed line buffers.

#include <sys/stat.h>

#include <cerrno>
#include <set>
#include <string>

#include "Client/Logging/ClientFileRetryLog.h"
#include "Client/Reports/AnalysisPropertyList.h"
#include "Client/Reports/ReportFile.h"
#include "Client/Reports/ResultLineReader.h"
#include "Core/Streams/DataReceiver.h"
#include "Files/FileIO.h"
#include "Files/FileUtilities.h"

namespace {

constexpr std::size_t kResultsLineBuffer = 3104;
constexpr std::size_t kPurgeLineBuffer = 288;

std::uint64_t IdOf(ResultLineReader const& reader) { return LeadingQuestionId(reader.Piece()); }

// The current lines of both readers compared to their ends, piece by piece; the lines are equal
// only when they end together with the same bytes.
bool SameLines(ResultLineReader& a, ResultLineReader& b) {
  for (;;) {
    if (a.Piece() != b.Piece()) return false;
    if (a.PieceEndsLine() || b.PieceEndsLine()) return a.PieceEndsLine() == b.PieceEndsLine();
    bool const moreA = a.LoadMore();
    bool const moreB = b.LoadMore();
    if (moreA != moreB) return false;
    if (!moreA) return true;
  }
}

bool Exists(FileLocation const& location) {
  struct stat info {};
  return ::stat(location.LocalPath().Get(), &info) == 0;
}

}  // namespace

void ReportFile::UpdatePropertyReportSequenceNumbers(AnalysisPropertyList& list, FileLocation const& newResults,
                                                     FileLocation const& oldResults) {
  std::uint32_t const end = m_rangeEnd;
  std::unique_ptr<ResultLineReader> old, fresh;
  try {
    old = std::make_unique<ResultLineReader>(oldResults, kResultsLineBuffer);
  } catch (...) {
    list.SetReportSequence(end);
    return;
  }
  try {
    fresh = std::make_unique<ResultLineReader>(newResults, kResultsLineBuffer);
  } catch (...) {
    return;
  }
  try {
    bool haveNew = fresh->GetNextLine();
    bool haveOld = old->GetNextLine();
    while (haveNew) {
      std::uint64_t const q = IdOf(*fresh);
      if (!haveOld || q < IdOf(*old)) {
        // A question the old results do not have.
        list.SetReportSequence(q, end);
        haveNew = fresh->GetNextLine();
        continue;
      }
      if (q > IdOf(*old)) {
        haveOld = old->GetNextLine();
        continue;
      }
      std::string const timed = std::to_string(q) + "i: timed(";
      for (;;) {
        if (fresh->Piece().starts_with(timed)) list.SetSawTimedValue(q);
        if (!SameLines(*fresh, *old)) {
          list.SetReportSequence(q, end);
          haveNew = fresh->GetNextLine();
          haveOld = old->GetNextLine();
          break;
        }
        haveNew = fresh->GetNextLine();
        haveOld = old->GetNextLine();
        if (!haveNew && !haveOld) return;
        bool const newHasQ = haveNew && IdOf(*fresh) == q;
        bool const oldHasQ = haveOld && IdOf(*old) == q;
        if (newHasQ != oldHasQ) {
          // One more or one less line.
          list.SetReportSequence(q, end);
          break;
        }
        if (!newHasQ) break;
      }
    }
  } catch (...) {
    // The sequences set so far stay.
  }
}

void ReportFile::AddQuestionResultsDifferences(FileLocation const& results, AnalysisPropertyList& list) {
  std::unique_ptr<ResultLineReader> reader;
  try {
    reader = std::make_unique<ResultLineReader>(results, kResultsLineBuffer);
  } catch (...) {
    return;
  }
  std::uint64_t lastUnchanged = 0;
  try {
    while (reader->GetNextLine()) {
      std::uint64_t const q = IdOf(*reader);
      std::uint32_t const sequence = list.GetReportSequence(q);
      if (sequence >= m_rangeStart) {
        if (sequence > m_rangeEnd) list.SetReportSequence(q, m_rangeEnd);
        do Write(reader->Piece());
        while (reader->LoadMore());
      } else if (q != lastUnchanged && m_version && list.IsStatisticalProperty(q) && !list.IsTimedValue(q)) {
        Write(std::to_string(q));
        Write(cUNCHANGEDPOSTFIX);
        Write(cTAG_SEPARATOR);
        Write(cEOL);
        lastUnchanged = q;
      }
    }
  } catch (...) {
    // What was written stays in the report.
  }
}

void ReportFile::PurgeRevisedQuestionResults(FileLocation const& newSource, FileLocation const& oldSource,
                                             FileLocation const& finalResults, FileLocation const& temporaryResults) {
  if (!Exists(finalResults)) return;
  ResultLineReader fresh(newSource, kPurgeLineBuffer);
  ResultLineReader old(oldSource, kPurgeLineBuffer);
  std::set<std::uint64_t> revised;
  bool haveNew = fresh.GetNextLine();
  bool haveOld = old.GetNextLine();
  while (haveNew && haveOld) {
    if (fresh.Piece().front() == '\0' || old.Piece().front() == '\0') throw FormatError();
    // The id follows the line's one-character prefix.
    std::uint64_t const q = LeadingQuestionId(fresh.Piece().substr(1));
    std::uint64_t const p = LeadingQuestionId(old.Piece().substr(1));
    if (q < p) {
      haveNew = fresh.GetNextLine();
      continue;
    }
    if (q > p) {
      haveOld = old.GetNextLine();
      continue;
    }
    if (!SameLines(fresh, old)) revised.insert(q);
    haveNew = fresh.GetNextLine();
    haveOld = old.GetNextLine();
  }
  if (revised.empty()) return;
  {
    FileWritingPath out;
    out.OpenNewOrAsNew(temporaryResults);
    FileDataSink sink;
    DataBufferer<4096> buffer;
    buffer(sink(out, 0));
    buffer.Start();
    ResultLineReader final(finalResults, kPurgeLineBuffer);
    while (final.GetNextLine()) {
      std::uint64_t const q = IdOf(final);
      if (q == 0) throw FormatError();
      // A revised question's line is left out with all its pieces (GetNextLine skips them).
      if (revised.count(q) != 0) continue;
      do buffer.Receive(ConstData(final.Piece()));
      while (final.LoadMore());
    }
    buffer.ReceiveEnd();
    out.Close();
  }
  ForceMoveFileWithRetry(temporaryResults, finalResults, ClientFileRetryLog::The());
}
