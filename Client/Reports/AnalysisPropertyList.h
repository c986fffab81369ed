#pragma once
// Retrieved properties: one relevance expression of an analysis whose values the agent
// evaluates on a schedule and reports (`AnalysisProperty`), kept in lists (`AnalysisPropertyList`):
// the action list of the whole agent, whose properties carry the answer ids the server expects
// their results under, and one template list per analysis, keyed by property ids. A list knows
// the sites its properties refer to, its three files and whether any property is due. Main
// thread only.
//
// The property list file keeps the report bookkeeping across restarts: the length-framed texts
// "PropertyListStart-2", then the first report time (whole seconds, 4 bytes little-endian), per
// property its key as a decimal text, its last report time, its definition time (seconds, 4
// bytes each) and its report sequence (4 bytes), and the text "PropertyListEnd". The older
// "PropertyListStart-1" form has no report sequences; it is read, never written.

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "Core/Exceptions/Exceptions.h"
#include "Core/Time.h"
#include "Files/FileLocation.h"
#include "Network/URL/URL.h"

class Site;

// A site a property list refers to is not in its table, or not subscribed.
class NoSuchSite : public DebuggableException {};

inline constexpr char const cPropertyListStart2[] = "PropertyListStart-2";
inline constexpr char const cPropertyListStart1[] = "PropertyListStart-1";
inline constexpr char const cPropertyListEnd[] = "PropertyListEnd";

// The byte range of a property's relevance text in its message file.
struct PropertyBodyRange {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  bool operator==(PropertyBodyRange const&) const = default;
};

struct AnalysisProperty {
  AnalysisProperty(std::uint64_t answerId, std::uint32_t siteIndex, std::uint64_t corvaneId, std::uint64_t propertyId,
                   bool keepStatistics, bool question);

  bool NeverReported() const { return lastReportTime == Instant(); }
  bool HasInterval() const { return evaluationPeriod != TimeInterval(); }
  TimeInterval EvaluationInterval() const { return evaluationPeriod; }
  // Due once per cell of the evaluation period, the grid starting at the base; always due
  // without a period.
  bool TimeToEvaluate(Instant now, Instant base) const;
  // The last report time becomes now (without a period) or the start of now's cell.
  void CalculateAndSetlastReportTime(Instant now, Instant base);

  // By answer id when both have one, otherwise by corvane id, then property id.
  bool operator<(AnalysisProperty const& other) const;

  std::uint64_t answerId;
  std::uint32_t siteIndex;
  std::uint64_t corvaneId;
  std::uint64_t propertyId;
  bool keepStatistics;
  bool question;
  bool valid = true;
  TimeInterval evaluationPeriod;
  PropertyBodyRange bodyRange;
  // The modification time of the message file the settings were last read from; 0: never.
  Instant definitionTime;
  bool defined = false;
  // 0: never reported.
  Instant lastReportTime;
  bool evaluated = false;
  bool sawTimedValue = false;
  std::uint32_t reportSequence = 0;
};

// Where a property list finds the action site, which the action manager owns; installed by
// start-up.
class PropertyListActionSite {
 public:
  PropertyListActionSite() = default;
  PropertyListActionSite(PropertyListActionSite const&) = delete;
  PropertyListActionSite& operator=(PropertyListActionSite const&) = delete;
  virtual ~PropertyListActionSite() = default;
  // Null when there is none.
  virtual Site* GetActionSite() = 0;

  // Not owned; null uninstalls.
  static void Install(PropertyListActionSite* port);
};

class AnalysisPropertyList {
 public:
  using Properties = std::list<AnalysisProperty>;

  // A template list of the analysis: no answer ids.
  AnalysisPropertyList(URL siteURL, std::uint64_t corvaneId);
  AnalysisPropertyList(AnalysisPropertyList const&) = delete;
  AnalysisPropertyList& operator=(AnalysisPropertyList const&) = delete;

  // Empties the list and makes it the action list (answer ids, no site, corvane id 0).
  void Reset();

  // The index of the URL's text in the site table; a missing one is appended when `add` is set,
  // else NoSuchSite.
  std::uint32_t FindSiteIndexFromURL(URL const& url, bool add);
  AnalysisProperty& AddAnalysisProperty(std::uint64_t answerId, URL const& siteURL, std::uint64_t corvaneId,
                                        std::uint64_t propertyId, bool keepStatistics, bool question);
  // The settings of a property as its message gives them: with `allowAdd` every call appends;
  // without, an existing property of the analysis is updated, and a template list gains a new
  // one only for an analysis that has properties in it already.
  void SetMatchingPropertyItems(bool allowAdd, URL const& siteURL, std::uint64_t corvaneId,
                                std::uint64_t propertyId, bool keepStatistics, TimeInterval period,
                                PropertyBodyRange range, Instant definitionTime);
  // Whether a property has the answer id (also in a template list); `mark` makes it valid.
  bool ExistsProperty(std::uint64_t answerId, bool mark);
  bool IsStatisticalProperty(std::uint64_t key) const;
  bool IsTimedValue(std::uint64_t key) const;
  // Restores saved bookkeeping: the last report time only when the definition time is the same.
  void SetLastReported(std::uint64_t key, Instant lastReport, Instant definition, std::uint32_t sequence);
  std::uint32_t GetReportSequence(std::uint64_t key) const;
  void SetReportSequence(std::uint64_t key, std::uint32_t sequence);
  void SetReportSequence(std::uint32_t sequence);
  void SetSawTimedValue(std::uint64_t key);
  void Invalidate();
  // Some defined property with a key is never reported or due in its period.
  bool NeedToEvaluate(Instant now, Instant base) const;

  // The action site for the action list, the subscribed site of the URL for a template list;
  // NoSuchSite when there is none.
  Site& GetSite() const;
  FileLocation GetPropertyListFileLocation() const;
  FileLocation GetFinalResultsFileLocation() const;
  FileLocation GetTemporaryResultsFileLocation() const;

  // The answer id in a list with answer ids, the property id otherwise.
  std::uint64_t KeyOf(AnalysisProperty const& property) const {
    return m_hasAnswerIds ? property.answerId : property.propertyId;
  }
  Properties& GetProperties() { return m_properties; }
  Properties const& GetProperties() const { return m_properties; }
  std::vector<std::string> const& SiteTable() const { return m_siteTable; }
  bool HasAnswerIds() const { return m_hasAnswerIds; }
  URL const& SiteURL() const { return m_siteURL; }
  std::uint64_t CorvaneId() const { return m_corvaneId; }

 private:
  AnalysisProperty* FindByKey(std::uint64_t key);
  AnalysisProperty const* FindByKey(std::uint64_t key) const;
  AnalysisProperty const* FindStatistical(std::uint64_t key) const;
  FileLocation BuildFileLocation(char const* name) const;

  std::vector<std::string> m_siteTable;
  Properties m_properties;
  bool m_hasAnswerIds = false;
  URL m_siteURL;
  std::uint64_t m_corvaneId = 0;
};

// Writes the list's bookkeeping under a temporary name beside the file, flushed to the disk and
// renamed into place, so that an interruption leaves the old or the new file. Failures pass on.
void SavePropertyList(FileLocation const& location, bool keysAreAnswerIds,
                      AnalysisPropertyList::Properties const& properties, Instant firstReportTime);
// Applies the saved bookkeeping of the list's file, when there is one; the first report time
// it holds replaces `firstReportTime`. A damaged file ends the merge with the records applied
// so far and the debug message "Saved property list merge error". Never throws.
void MergeSavedPropertyList(AnalysisPropertyList& list, Instant& firstReportTime);
// The same from the file at the location.
void MergeSavedPropertyList(AnalysisPropertyList& list, FileLocation const& location, Instant& firstReportTime);
