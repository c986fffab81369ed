#include "Client/Evaluation/ContentStore/AnalysisProcessor.h"

#include <cstring>
#include <string>

#include "Client/Evaluation/ContentStore/AdviceList.h"
#include "Client/Evaluation/ContentStore/NotationReference.h"
#include "Client/Evaluation/ContentStore/QidReceiverPort.h"
#include "Client/Sites/Store/Site.h"
#include "Core/Buffers.h"
#include "Files/ExaminedPath.h"
#include "Files/FileIO.h"
#include "Files/FileUtilities.h"
#include "Inspectors/Portable/Contexts/InspectorAnalysisData.h"

char const* const cAnalysisTempExtension = ".qtp";
char const* const cAnalysisExtension = ".qid";
char const* const cAnalysisWorkingExtension = ".qtw";

namespace {

// The saved answers are compared in pieces of this size, stopping at the first that differs.
constexpr std::size_t kCompareChunk = 1024;

FileLocation AnalysisFile(FileLocation const& siteFolder, std::uint64_t id, char const* extension) {
  std::string const name = "__" + std::to_string(id) + extension;
  auto const* begin = reinterpret_cast<unsigned char const*>(name.data());
  return FileLocation(siteFolder, UStringRef<UTF8>(begin, begin + name.size()));
}

}  // namespace

AnalysisProcessor::AnalysisProcessor(std::uint64_t analysisId, Site const& site, InspectorContext const* context,
                                     QidReceiverMaker& qider)
    : AnalysisProcessor(analysisId, site.SiteFolder(), context, qider) {}

AnalysisProcessor::AnalysisProcessor(std::uint64_t analysisId, FileLocation const& siteFolder,
                                     InspectorContext const* context, QidReceiverMaker& qider)
    : m_tempLocation(AnalysisFile(siteFolder, analysisId, cAnalysisTempExtension)),
      m_resultLocation(AnalysisFile(siteFolder, analysisId, cAnalysisExtension)),
      m_workingLocation(AnalysisFile(siteFolder, analysisId, cAnalysisWorkingExtension)),
      m_results(m_workingLocation, kResultCapacity),
      m_closer(m_results, MemoryFileCloser::crlf) {
  m_closer.Start(0);
  m_input = qider.MakeQidReceiver(context, m_closer, kLongestAnswer);
}

AnalysisProcessor::~AnalysisProcessor() = default;

bool AnalysisProcessor::SameAsSaved() {
  FileReadingPath saved(m_resultLocation);
  FileReader reader;
  reader.Start(saved, 0);
  if (reader.Length() != m_results.Length()) return false;
  while (m_results.Unfinished()) {
    BufferOfSize<kCompareChunk> ours;
    m_results >> ours;
    if (ours.FilledLength() == 0) return false;
    unsigned char theirs[kCompareChunk];
    reader >> Data(theirs, theirs + ours.FilledLength());
    if (std::memcmp(theirs, ours.Start(), ours.FilledLength()) != 0) return false;
  }
  return true;
}

void AnalysisProcessor::AppendAnswers(ConstData lines) {
  m_results.End();
  m_results << lines;
}

bool AnalysisProcessor::SaveDifferentResults() {
  try {
    m_results.Start();
    bool const hasData = m_results.Unfinished();
    MacFileStats const saved = FilePathChecks::Examine(m_resultLocation);
    bool const savedExists = FilePathChecks::Exists(saved);
    if (!hasData && !savedExists) return false;
    if (hasData && FilePathChecks::LeadsToRegularFile(saved) &&
        static_cast<std::uint64_t>(saved.followed.st_size) == m_results.Length() && SameAsSaved())
      return false;
    // Written whole under the working name, then renamed: a report never carries a short file.
    m_results.WriteToFile();
    ForceMoveFile(m_workingLocation, m_tempLocation);
    return true;
  } catch (...) {
    return false;
  }
}

bool AnalysisManager::GetCurrentAnalysisData(InspectorAnalysisData* data) {
  if (data == nullptr) return false;
  try {
    AdviceList& list = AdviceList::TheAdviceList();
    std::uint32_t const index = list.CurrentEvaluationIndex();
    if (index >= list.EntryCount()) return false;
    NotationReference const notation(list.Entry(index));
    data->lastTime = notation->DateAnalyzed();
    return true;
  } catch (...) {
    return false;
  }
}
