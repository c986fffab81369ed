#pragma once
// PropertyManager: the agent's retrieved properties. Before a report it rebuilds the action
// list (the properties the server asked for, with their answer ids) and one template list per
// analysis template from the content the advice list holds, but only when that content changed
// (two SHA-1 digests over message file paths and modification times say so); it tells whether
// any property is due. While the report is built it evaluates the due properties, reuses the
// stored results of the others and adds one results section per list; after a successful post
// the temporary results become the final ones and the lists' bookkeeping is saved. Inspectors
// ask it which message's property is under evaluation. Main thread only.

#include <cstdint>
#include <list>
#include <string>

#include "Client/Reports/AnalysisPropertyList.h"
#include "Client/Reports/AnalysisTemplateReceivers.h"
#include "Client/Reports/ReportManager/ReportManagerPorts.h"
#include "Core/Exceptions/Exceptions.h"
#include "Core/Time.h"

class MessageLocation;
class ReportFile;
class Site;
struct InspectorCorvaneData;

// The site a property refers to is not subscribed.
class SiteNotFoundError : public DebuggableException {};
// The site has no complete message with the property's message id.
class CorvaneNotFoundError : public DebuggableException {};

// The question source file of the action site.
inline constexpr char const cQuestionSourceFile[] = "columns_qid";

// What the property manager asks of the rest of the agent; none is owned. The CPU budget is
// the sites' (Site::GetCpuBudget).
struct PropertyManagerServices {
  ReportControlPort* control = nullptr;
  ReportUIPort* ui = nullptr;
  ReportActionPort* actions = nullptr;
  ReportLogPort* log = nullptr;
  // Asked for a full column update after a purge of revised questions; may be null.
  void (*forceColumnUpdate)() = nullptr;
};

class PropertyManager : public ReportPropertyPort {
 public:
  // The first report time is `now` until the saved lists are merged.
  PropertyManager(PropertyManagerServices const& services, Instant now);
  PropertyManager(PropertyManager const&) = delete;
  PropertyManager& operator=(PropertyManager const&) = delete;
  ~PropertyManager() override;

  // The process-wide manager, installed by start-up; std::logic_error when there is none.
  static PropertyManager& The();
  static void Install(PropertyManager* manager);

  // The saved lists will not be merged; every list is dropped.
  void Reset();
  bool PrepareToEvaluateProperties(Instant now, bool activationsCompatible) override;
  void EvaluateProperties(bool forceAll, ReportFile& report, std::uint32_t rangeStart,
                          std::uint32_t rangeEnd) override;
  void UpdateReported() override;
  void PurgeRevisedQuestionResults();
  // The message whose property is being evaluated; false when none or the record is null.
  bool GetCurrentAnalysisProperties(InspectorCorvaneData* record) const;
  // The same for the installed manager; false when none is installed.
  static bool ContextGetCurrentAnalysisProperties(InspectorCorvaneData* record);

  // State, for tests and the debug dump.
  AnalysisPropertyList& ActionList() { return m_actionList; }
  std::list<AnalysisTemplate>& Templates() { return m_templates; }
  Instant FirstReportTime() const { return m_firstReportTime; }
  Instant ReportTime() const { return m_reportTime; }
  // How many times the lists were rebuilt from content.
  std::uint32_t Rebuilds() const { return m_rebuilds; }

 private:
  void Balance();
  bool StopRequested();
  void EraseAllLists();
  // False when a stop request abandoned it.
  bool Rebuild();
  void ReadActivatedAnalysis(MessageLocation& location);
  void ReadQuestionFile(MessageLocation& location, Site const& site);
  std::string PhaseTwoDigestAndPairs(std::vector<std::pair<std::string, std::uint64_t>>& pairs);
  void EvaluateList(AnalysisPropertyList& list, bool forceAll, ReportFile& report, std::uint32_t rangeStart,
                    std::uint32_t rangeEnd, bool actionList);
  void DumpProperties(AnalysisPropertyList const& list);

  PropertyManagerServices m_services;
  Instant m_firstReportTime;
  Instant m_reportTime;
  AnalysisPropertyList m_actionList;
  std::list<AnalysisTemplate> m_templates;
  std::string m_phaseOne;
  std::string m_phaseTwo;
  bool m_merged = false;
  bool m_activationsCompatible = false;
  std::uint32_t m_currentIndex = UINT32_MAX;
  bool m_resultsReplaced = false;
  std::uint32_t m_rebuilds = 0;
};

// Whether the message file is a question file: its name begins with "question" and ends with
// ".vkf", both without regard to case.
bool IsUniversalProperty(MessageLocation const& location);
// The first complete message of the advice list, in index order, with the id in the subscribed
// site of the URL, and its index; SiteNotFoundError or CorvaneNotFoundError.
MessageLocation& FindCorvaneMessageLocation(URL const& siteURL, std::uint64_t corvaneId, std::uint32_t& index);
