#pragma once
// AnalysisProcessor: evaluates one analysis's property lines into memory and tells whether the
// answers differ from those last saved for it ("__{id}.qid" in the site's folder). Only
// different answers are written, to "__{id}.qtp" beside it, for the report code to take up;
// unchanged analyses cost neither a disk write nor a report. Main thread only.

#include <cstdint>
#include <memory>

#include "Client/Evaluation/ContentStore/MemoryFile.h"
#include "Client/Evaluation/ContentStore/MemoryFileCloser.h"
#include "Files/FileLocation.h"

class InspectorContext;
class LineReceiver;
class QidReceiverMaker;
class Site;
struct InspectorAnalysisData;

// The new answers of an evaluation and the answers last saved.
extern char const* const cAnalysisTempExtension;
extern char const* const cAnalysisExtension;
// The answers are written under this extension and renamed to the ".qtp" name when whole.
extern char const* const cAnalysisWorkingExtension;

class AnalysisProcessor {
 public:
  // Answers stay in memory up to this size.
  static constexpr std::uint32_t kResultCapacity = 8192;
  // The longest answer written for one property.
  static constexpr std::uint32_t kLongestAnswer = 1024;

  // The maker is the reports subsystem's evaluator of property lines; the context is the one
  // the lines are evaluated in. Neither is owned; both must outlive the processor.
  AnalysisProcessor(std::uint64_t analysisId, Site const& site, InspectorContext const* context,
                    QidReceiverMaker& qider);
  // The same with the site's folder given.
  AnalysisProcessor(std::uint64_t analysisId, FileLocation const& siteFolder, InspectorContext const* context,
                    QidReceiverMaker& qider);
  AnalysisProcessor(AnalysisProcessor const&) = delete;
  AnalysisProcessor& operator=(AnalysisProcessor const&) = delete;
  // Removes the ".qtp" file unless SaveDifferentResults wrote it.
  ~AnalysisProcessor();

  // Where the caller feeds the analysis's property text.
  LineReceiver& GetLineReceiver() { return *m_input; }

  // Adds lines after the answers fed so far (each line ending in CR LF), before they are saved.
  void AppendAnswers(ConstData lines);

  // True when the answers differ from the saved ones and were written to the ".qtp" file;
  // false when they are the same, when there are none and none were saved, and on any error.
  bool SaveDifferentResults();

  FileLocation const& TempLocation() const { return m_tempLocation; }
  FileLocation const& ResultLocation() const { return m_resultLocation; }

 private:
  bool SameAsSaved();

  FileLocation m_tempLocation;
  FileLocation m_resultLocation;
  FileLocation m_workingLocation;
  MemoryFile m_results;
  MemoryFileCloser m_closer;
  std::unique_ptr<LineReceiver> m_input;
};

namespace AnalysisManager {

// The date the analysis being evaluated was last analysed, from its notation; false when no
// message is being evaluated or its notation cannot be read.
bool GetCurrentAnalysisData(InspectorAnalysisData* data);

}  // namespace AnalysisManager
