#include "Client/Reports/AnalysisPropertyList.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Reports/ReplacedFile.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Client/Sites/Store/Site.h"
#include "Core/Bytes.h"
#include "Core/Streams/DataReceiver.h"
#include "Files/FileIO.h"
#include "Files/StringRecords.h"

namespace {

constexpr std::int64_t kMicroseconds = 1'000'000;

PropertyListActionSite* g_actionSite = nullptr;

std::uint32_t Seconds(Instant instant) { return std::uint32_t(instant.Microseconds() / kMicroseconds); }
Instant FromSeconds(std::uint32_t seconds) { return Instant(std::int64_t(seconds) * kMicroseconds); }

void PutNumber(DataReceiver& out, std::uint32_t value) {
  unsigned char bytes[4];
  Data(bytes, bytes + sizeof bytes) << LittleEndian<4>(value);
  out.Receive(ConstData(bytes, bytes + sizeof bytes));
}

std::uint32_t GetNumber(DataReader& in) {
  unsigned char bytes[4];
  in >> Data(bytes, bytes + sizeof bytes);
  std::uint32_t value = 0;
  ConstData(bytes, bytes + sizeof bytes) >> LittleEndian<4>(value);
  return value;
}

// A decimal key of at most 20 digits that fits 64 bits.
std::uint64_t KeyFromText(std::string_view text) {
  if (text.empty() || text.size() > 20) throw FormatError();
  std::uint64_t key = 0;
  for (char c : text) {
    if (c < '0' || c > '9') throw FormatError();
    std::uint64_t const digit = std::uint64_t(c - '0');
    if (key > (UINT64_MAX - digit) / 10) throw FormatError();
    key = key * 10 + digit;
  }
  return key;
}

}  // namespace

AnalysisProperty::AnalysisProperty(std::uint64_t answerId, std::uint32_t siteIndex, std::uint64_t corvaneId,
                                   std::uint64_t propertyId, bool keepStatistics, bool question)
    : answerId(answerId),
      siteIndex(siteIndex),
      corvaneId(corvaneId),
      propertyId(propertyId),
      keepStatistics(keepStatistics),
      question(question) {}

bool AnalysisProperty::TimeToEvaluate(Instant now, Instant base) const {
  if (!HasInterval()) return true;
  std::int64_t const period = evaluationPeriod.Microseconds();
  return (now - base).Microseconds() / period != (lastReportTime - base).Microseconds() / period;
}

void AnalysisProperty::CalculateAndSetlastReportTime(Instant now, Instant base) {
  if (!HasInterval()) {
    lastReportTime = now;
    return;
  }
  std::int64_t const into = (now - base).Microseconds() % evaluationPeriod.Microseconds();
  lastReportTime = Instant(now.Microseconds() - into);
}

bool AnalysisProperty::operator<(AnalysisProperty const& other) const {
  if (answerId != 0 && other.answerId != 0) return answerId < other.answerId;
  if (corvaneId != other.corvaneId) return corvaneId < other.corvaneId;
  return propertyId < other.propertyId;
}

void PropertyListActionSite::Install(PropertyListActionSite* port) { g_actionSite = port; }

AnalysisPropertyList::AnalysisPropertyList(URL siteURL, std::uint64_t corvaneId)
    : m_siteURL(std::move(siteURL)), m_corvaneId(corvaneId) {}

void AnalysisPropertyList::Reset() {
  m_siteTable.clear();
  m_properties.clear();
  m_hasAnswerIds = true;
  m_corvaneId = 0;
  m_siteURL = URL();
}

std::uint32_t AnalysisPropertyList::FindSiteIndexFromURL(URL const& url, bool add) {
  std::string_view const text = AsStringView(url.UText());
  for (std::size_t i = 0; i < m_siteTable.size(); ++i)
    if (m_siteTable[i] == text) return std::uint32_t(i);
  if (!add) throw NoSuchSite();
  m_siteTable.emplace_back(text);
  return std::uint32_t(m_siteTable.size() - 1);
}

AnalysisProperty& AnalysisPropertyList::AddAnalysisProperty(std::uint64_t answerId, URL const& siteURL,
                                                            std::uint64_t corvaneId, std::uint64_t propertyId,
                                                            bool keepStatistics, bool question) {
  std::uint32_t const site = FindSiteIndexFromURL(siteURL, true);
  return m_properties.emplace_back(answerId, site, corvaneId, propertyId, keepStatistics, question);
}

void AnalysisPropertyList::SetMatchingPropertyItems(bool allowAdd, URL const& siteURL, std::uint64_t corvaneId,
                                                    std::uint64_t propertyId, bool keepStatistics,
                                                    TimeInterval period, PropertyBodyRange range,
                                                    Instant definitionTime) {
  std::uint32_t site = 0;
  try {
    site = FindSiteIndexFromURL(siteURL, allowAdd);
  } catch (NoSuchSite const&) {
    return;
  }
  auto const update = [&](AnalysisProperty& property) {
    property.evaluationPeriod = period;
    property.bodyRange = range;
    property.keepStatistics = keepStatistics;
    // A changed message makes the property due again.
    if (property.definitionTime != Instant() && property.definitionTime != definitionTime)
      property.lastReportTime = Instant();
    property.definitionTime = definitionTime;
    property.defined = true;
    if (property.answerId == 0 && !m_hasAnswerIds) property.valid = true;
  };
  bool analysisHasProperties = false;
  if (!allowAdd) {
    for (AnalysisProperty& property : m_properties) {
      if (property.corvaneId != corvaneId || property.siteIndex != site) continue;
      if (property.propertyId == propertyId) {
        update(property);
        return;
      }
      analysisHasProperties = true;
    }
  }
  if (m_hasAnswerIds) return;
  if (!analysisHasProperties && !allowAdd) return;
  AnalysisProperty& added = m_properties.emplace_back(0, site, corvaneId, propertyId, keepStatistics, false);
  added.evaluationPeriod = period;
  added.bodyRange = range;
  added.definitionTime = definitionTime;
  added.defined = true;
}

bool AnalysisPropertyList::ExistsProperty(std::uint64_t answerId, bool mark) {
  for (AnalysisProperty& property : m_properties)
    if (property.answerId == answerId) {
      if (mark) property.valid = true;
      return true;
    }
  return false;
}

AnalysisProperty* AnalysisPropertyList::FindByKey(std::uint64_t key) {
  for (AnalysisProperty& property : m_properties)
    if (KeyOf(property) == key) return &property;
  return nullptr;
}

AnalysisProperty const* AnalysisPropertyList::FindByKey(std::uint64_t key) const {
  return const_cast<AnalysisPropertyList*>(this)->FindByKey(key);
}

AnalysisProperty const* AnalysisPropertyList::FindStatistical(std::uint64_t key) const {
  for (AnalysisProperty const& property : m_properties)
    if (property.answerId == key || (property.answerId == 0 && property.propertyId == key)) return &property;
  return nullptr;
}

bool AnalysisPropertyList::IsStatisticalProperty(std::uint64_t key) const {
  AnalysisProperty const* const found = FindStatistical(key);
  return found != nullptr && found->keepStatistics;
}

bool AnalysisPropertyList::IsTimedValue(std::uint64_t key) const {
  AnalysisProperty const* const found = FindStatistical(key);
  return found != nullptr && found->sawTimedValue;
}

void AnalysisPropertyList::SetLastReported(std::uint64_t key, Instant lastReport, Instant definition,
                                           std::uint32_t sequence) {
  AnalysisProperty* const property = FindByKey(key);
  if (property == nullptr) return;
  property->lastReportTime = property->definitionTime == definition ? lastReport : Instant();
  property->definitionTime = definition;
  property->reportSequence = sequence;
}

std::uint32_t AnalysisPropertyList::GetReportSequence(std::uint64_t key) const {
  AnalysisProperty const* const property = FindByKey(key);
  return property == nullptr ? 0 : property->reportSequence;
}

void AnalysisPropertyList::SetReportSequence(std::uint64_t key, std::uint32_t sequence) {
  if (AnalysisProperty* const property = FindByKey(key)) property->reportSequence = sequence;
}

void AnalysisPropertyList::SetReportSequence(std::uint32_t sequence) {
  for (AnalysisProperty& property : m_properties) property.reportSequence = sequence;
}

void AnalysisPropertyList::SetSawTimedValue(std::uint64_t key) {
  if (AnalysisProperty* const property = FindByKey(key)) property->sawTimedValue = true;
}

void AnalysisPropertyList::Invalidate() {
  for (AnalysisProperty& property : m_properties) property.valid = false;
}

bool AnalysisPropertyList::NeedToEvaluate(Instant now, Instant base) const {
  std::size_t count = 0;
  for (AnalysisProperty const& property : m_properties) {
    if (++count % 8 == 0)
      if (CpuBudget* const budget = Site::GetCpuBudget()) budget->Balance();
    if (!property.defined || KeyOf(property) == 0) continue;
    if (property.NeverReported() || (property.HasInterval() && property.TimeToEvaluate(now, base))) return true;
  }
  return false;
}

Site& AnalysisPropertyList::GetSite() const {
  Site* site = nullptr;
  if (m_hasAnswerIds)
    site = g_actionSite != nullptr ? g_actionSite->GetActionSite() : nullptr;
  else
    site = Site::FindSite(m_siteURL);
  if (site == nullptr) throw NoSuchSite();
  return *site;
}

FileLocation AnalysisPropertyList::BuildFileLocation(char const* name) const {
  if (m_hasAnswerIds) return FileLocation(StoragePath::GetGlobalLocation(), UTF8Ref(name));
  std::string const named = std::string(name) + "_" + std::to_string(m_corvaneId);
  return FileLocation(GetSite().DataFolder(), UTF8Ref(named));
}

FileLocation AnalysisPropertyList::GetPropertyListFileLocation() const { return BuildFileLocation("__PropertyList"); }
FileLocation AnalysisPropertyList::GetFinalResultsFileLocation() const { return BuildFileLocation("__results"); }
FileLocation AnalysisPropertyList::GetTemporaryResultsFileLocation() const {
  return BuildFileLocation("__resultmp");
}

void SavePropertyList(FileLocation const& location, bool keysAreAnswerIds,
                      AnalysisPropertyList::Properties const& properties, Instant firstReportTime) {
  WriteReplacingFile(location, [&](DataReceiver& out) {
    WriteUTF8File(UTF8Ref(cPropertyListStart2), out);
    PutNumber(out, Seconds(firstReportTime));
    for (AnalysisProperty const& property : properties) {
      WriteUTF8File(UTF8Ref(std::to_string(keysAreAnswerIds ? property.answerId : property.propertyId)), out);
      PutNumber(out, Seconds(property.lastReportTime));
      PutNumber(out, Seconds(property.definitionTime));
      PutNumber(out, property.reportSequence);
    }
    WriteUTF8File(UTF8Ref(cPropertyListEnd), out);
  });
}

void MergeSavedPropertyList(AnalysisPropertyList& list, Instant& firstReportTime) {
  FileLocation location;
  try {
    location = list.GetPropertyListFileLocation();
  } catch (...) {
    EMsg::DebugMessage("Saved property list merge error");
    return;
  }
  MergeSavedPropertyList(list, location, firstReportTime);
}

void MergeSavedPropertyList(AnalysisPropertyList& list, FileLocation const& location, Instant& firstReportTime) {
  try {
    struct stat info {};
    if (::stat(location.LocalPath().Get(), &info) != 0 && errno == ENOENT) return;
    FileReadingPath path(location);
    FileReader reader(path, 0);
    std::string const start(AsStringView(ReadUTF8File(reader).Ref()));
    bool const withSequence = start == cPropertyListStart2;
    if (!withSequence && start != cPropertyListStart1) throw FormatError();
    firstReportTime = FromSeconds(GetNumber(reader));
    // Every record takes at least 19 bytes of the file, so the file's length bounds the loop;
    // a string claims at most 1,023 bytes before anything is read into it.
    for (;;) {
      std::string const key(AsStringView(ReadUTF8File(reader).Ref()));
      if (key == cPropertyListEnd) break;
      std::uint64_t const number = KeyFromText(key);
      Instant const lastReport = FromSeconds(GetNumber(reader));
      Instant const definition = FromSeconds(GetNumber(reader));
      std::uint32_t const sequence = withSequence ? GetNumber(reader) : 0;
      if (number != 0) list.SetLastReported(number, lastReport, definition, sequence);
    }
  } catch (...) {
    EMsg::DebugMessage("Saved property list merge error");
  }
}
