#include "Client/Reports/ReportManager/ReportAgentContent.h"

#include <cerrno>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "Client/Actions/Scripts/Messages/ActionContent.h"
#include "Client/Evaluation/ContentStore/AdviceList.h"
#include "Client/Evaluation/ContentStore/MessageFile.h"
#include "Client/Evaluation/ContentStore/MessageFlags.h"
#include "Client/Evaluation/ContentStore/MessageLocation.h"
#include "Client/Evaluation/ContentStore/MessageStorePorts.h"
#include "Client/Evaluation/ContentStore/Notation.h"
#include "Client/Evaluation/ContentStore/NotationReference.h"
#include "Client/Reports/ReportFile.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Client/Sites/Store/Site.h"
#include "Files/FileErrors.h"
#include "Files/FileIO.h"

namespace {

namespace fs = std::filesystem;

// The CPU budget gives way after this many entries, files or notations.
constexpr std::uint32_t kBalanceEvery = 4;

// Whose header a message's state is written under: the master action site's for the messages of
// action-type and custom sites.
Site const* ReportingSite(Site const& site, Site const* actionSite) {
  SiteType const& type = site.Type();
  return (IsActionTypeSite(type) || type.IsCustom()) && actionSite != nullptr ? actionSite : &site;
}

void HeaderOnce(ReportFile& report, Site const* site, Site const*& lastHeader) {
  if (site == lastHeader) return;
  report.AddSiteHeader(*site);
  lastHeader = site;
}

std::string DeletedStorePath(Site const& site) {
  return std::string(AsStringView(StoragePath::GetSiteDeletedStoreLocation(FileName(UTF8Ref(site.Name()))).Path()));
}

void RemoveQuietly(std::string const& path) {
  std::error_code error;
  fs::remove(path, error);
}

std::string FileErrorText() {
  try {
    return std::string(AsStringView(FileErrorMessage::GetErrorMessage().Ref()));
  } catch (...) {
    return "FileIOError";
  }
}

std::uint16_t& StateWord(Notation& notation) { return notation.Action().StateFlags; }

CorvaneFacts FactsOf(MessageLocation const& location, Notation const& notation, Site const* site) {
  CorvaneFacts facts;
  facts.relevant = location.Flag(kMessageRelevant);
  facts.userNotify = location.Flag(kMessageUserNotify);
  facts.multiActionGroupMember = location.Flag(kMessageMultiActionGroup);
  facts.reportSequence = notation.ReportSequence();
  facts.everNotRelevant = notation.DateFalse() != Instant();
  facts.siteKnown = site != nullptr;
  facts.actionTypeSite = site != nullptr && IsActionTypeSite(site->Type());
  facts.type = CorvaneTypeOf(notation.Action().StateFlags);
  return facts;
}

}  // namespace

bool IsActionTypeSite(SiteType const& type) { return type.IsMailbox() || (type.IsAction() && !type.IsCustom()); }

CorvaneShape AgentCorvaneClassifier::Shape(MessageLocation const& location) {
  MessageFile* const file = location.File();
  if (file == nullptr || location.RangeEnd() < location.RangeStart()) throw MessageFormatError();
  ActionContent content;
  ActionContentFiller const filler(content, *file, location.RangeStart(), location.RangeEnd() - location.RangeStart());
  CorvaneShape shape;
  shape.readable = true;
  shape.newStyleAnalysis = filler.foundNewStyleAnalysis;
  shape.analysisTemplate = filler.foundAnalysisTemplate;
  if (content.contentType == MIMEType::multipartRelated) {
    shape.type = "multipart";
    shape.subtype = "related";
  } else if (content.contentType == action_types::AnalysisType()) {
    shape.type = "application";
    shape.subtype = "x-zelnor-itclient-analysis";
  }
  // The parts are the script parts the reader keeps; a description is no part of its own.
  shape.parts = static_cast<std::uint32_t>(content.items.size());
  if (!content.items.empty() && content.items.front().contentType == action_types::ActionType()) {
    shape.firstPartType = "application";
    shape.firstPartSubtype = "x-zelnor-itclient-action";
  }
  return shape;
}

void DetermineCorvaneType(MessageLocation& location, NotationReference& notation, CorvaneClassifier& classifier) {
  CorvaneType type = CorvaneType::Content;
  bool newStyle = false;
  try {
    CorvaneShape const shape = classifier.Shape(location);
    type = ClassifyCorvane(shape);
    newStyle = type == CorvaneType::NewStyleAnalysis;
  } catch (...) {
    type = CorvaneType::Content;
  }
  std::uint16_t const state = notation->Action().StateFlags;
  std::uint16_t const typed = WithCorvaneType(state, type);
  if (typed != state) StateWord(notation.Settable()) = typed;
  if (newStyle && !location.Flag(kMessageAnalysis)) location.SetAnalysis(true);
}

AgentReportContent::AgentReportContent(Services services) : m_services(std::move(services)) {}

void AgentReportContent::Balance() {
  if (CpuBudget* const budget = Site::GetCpuBudget()) budget->Balance();
}

void AgentReportContent::MarkAllForFullReport() {
  for (Site* site = Site::m_list; site != nullptr; site = site->Next()) {
    for (SiteMessageFile* file = site->FirstMessageFile(); file != nullptr; file = file->NextFile())
      static_cast<MessageFile*>(file)->SetRefreshPending(true);
  }
}

bool AgentReportContent::ReportThisCorvane(bool full, MessageLocation& location, std::uint32_t rangeStart,
                                           bool version) {
  MessageFile* const file = location.File();
  Site const* const site = file != nullptr ? AdviceList::SiteOf(*file) : nullptr;
  NotationReference notation(location);
  CorvaneFacts facts = FactsOf(location, *notation, site);
  std::string_view name;
  if (file != nullptr) {
    name = AsStringView(file->Location().Path());
    name.remove_prefix(name.rfind('/') == std::string_view::npos ? 0 : name.rfind('/') + 1);
  }
  facts.fileName = name;
  // The type is read from the message only where it decides: on an action-type site, for a
  // message that the flags and the range do not leave out already.
  if (facts.actionTypeSite && facts.type == CorvaneType::Unknown) {
    if (!CorvaneWithinReport(full, facts, rangeStart)) return false;
    DetermineCorvaneType(location, notation, *m_services.classifier);
    facts.type = CorvaneTypeOf(notation->Action().StateFlags);
  }
  return ::ReportThisCorvane(full, facts, rangeStart, version);
}

void AgentReportContent::AddProblematicFiles(Site& site, Site const*& lastHeader, ReportFile& report, bool version) {
  Site const* const actionSite = m_services.actionSite ? m_services.actionSite() : nullptr;
  Site const* const header = IsActionTypeSite(site.Type()) && actionSite != nullptr ? actionSite : &site;
  std::uint32_t steps = 0;
  Balance();
  try {
    for (SiteMessageFile* each = site.FirstMessageFile(); each != nullptr; each = each->NextFile()) {
      auto* const file = static_cast<MessageFile*>(each);
      if (++steps % kBalanceEvery == 0) Balance();
      if (file->SideLined()) continue;
      if (!file->Missing() && !file->FileChanged()) continue;
      NotationStorage& notations = file->GetNotationFile();
      struct Closer {
        NotationStorage& file;
        ~Closer() {
          try {
            file.Close();
          } catch (...) {
          }
        }
      } const closer{notations};
      std::uint32_t groupStart = 0;
      std::uint32_t groupEnd = 0;
      std::uint32_t const count = notations.NotationCount();
      for (std::uint32_t index = 0; index < count; ++index) {
        if (++steps % kBalanceEvery == 0) Balance();
        Notation notation(0, PersistentMessageLocationData{});
        notations.Read(index, notation);
        bool examined = notation.Flag(kMessageLeaf);
        if (!examined && notation.Flag(kMessageMultiActionGroup)) {
          PersistentMessageLocationData const& range = notation.LocationData();
          if (range.rangeStart < groupStart || range.rangeEnd > groupEnd) {
            examined = true;
            groupStart = range.rangeStart;
            groupEnd = range.rangeEnd;
          }
        }
        if (!examined) continue;
        CorvaneFacts facts;
        facts.relevant = notation.Flag(kMessageRelevant);
        facts.everNotRelevant = notation.DateFalse() != Instant();
        facts.actionTypeSite = IsActionTypeSite(site.Type());
        facts.type = CorvaneTypeOf(notation.Action().StateFlags);
        if (!ReportThisProblematicCorvane(facts, version)) continue;
        HeaderOnce(report, header, lastHeader);
        report.AddCorvaneStateAbsolute(notation.CorvaneID(), facts.relevant);
      }
    }
  } catch (FileError const&) {
    m_services.log->Client("Non fatal issue while building report: " + FileErrorText());
  } catch (...) {
  }
}

void AgentReportContent::WriteDeletedStores(ReportFile& report) {
  Site const* const actionSite = m_services.actionSite ? m_services.actionSite() : nullptr;
  // Content sites first, under their own headers; then the sites reported under the action site's.
  for (bool underActionSite : {false, true}) {
    for (Site* site = Site::m_list; site != nullptr; site = site->Next()) {
      SiteType const& type = site->Type();
      if ((IsActionTypeSite(type) || type.IsCustom()) != underActionSite) continue;
      std::string const path = DeletedStorePath(*site);
      std::error_code error;
      if (!fs::is_regular_file(fs::symlink_status(path, error))) continue;
      Site const* const header = underActionSite && actionSite != nullptr ? actionSite : site;
      report.AddSiteHeader(*header);
      try {
        report.AddFile(FileLocation(UTF8Ref(path)));
      } catch (BadReportComponent const&) {
        RemoveQuietly(path);
      }
    }
  }
}

void AgentReportContent::WriteSiteStates(Site& site, Site const*& lastHeader, ReportFile& report,
                                         std::uint32_t rangeStart, std::uint32_t count, bool version,
                                         std::function<bool()> const& abort, bool& aborted) {
  AdviceList& list = AdviceList::TheAdviceList();
  Site const* const actionSite = m_services.actionSite ? m_services.actionSite() : nullptr;
  Site const* const header = ReportingSite(site, actionSite);
  bool wrote = false;
  for (std::uint32_t index = 0; index < count && index < list.EntryCount(); ++index) {
    if (index % kBalanceEvery == 0) Balance();
    MessageLocation& location = list.Entry(index);
    MessageFile* const file = location.File();
    if (file == nullptr || AdviceList::SiteOf(*file) != &site) continue;
    if (!list.IsLeafOrGroupLeader(index)) continue;
    if (abort && abort()) {
      aborted = true;
      return;
    }
    bool const full = file->RefreshPending();
    if (!ReportThisCorvane(full, location, rangeStart, version)) continue;
    HeaderOnce(report, header, lastHeader);
    if (full && !location.Flag(kMessageUserNotify))
      report.AddCorvaneStateAbsolute(location);
    else
      report.AddCorvaneStateDiff(location);
    wrote = true;
  }
  AddProblematicFiles(site, lastHeader, report, version);
  if (wrote || site.Changed()) site.Save(m_services.computerId ? m_services.computerId() : 0);
}

void AgentReportContent::WriteMessageStates(ReportFile& report, std::uint32_t rangeStart, bool version,
                                            std::uint32_t count, std::function<bool()> const& abort) {
  try {
    Site const* lastHeader = nullptr;
    bool aborted = false;
    for (Site* site = Site::m_list; site != nullptr && !aborted; site = site->Next())
      WriteSiteStates(*site, lastHeader, report, rangeStart, count, version, abort, aborted);
  } catch (FileError const&) {
    m_services.log->Client("Error building corvane relevance for report: " + FileErrorText());
    m_services.log->Debug("Error reporting Corvane state.");
    throw FileIOError(EIO);
  } catch (...) {
    m_services.log->Debug("Error reporting Corvane state.");
    throw;
  }
}

void AgentReportContent::AddActionResultsHeader(ReportFile& report) {
  Site* const actionSite = m_services.actionSite ? m_services.actionSite() : nullptr;
  if (actionSite != nullptr) report.AddQuestionResultsHeader(*actionSite, true);
}

void AgentReportContent::WriteUnsubscribedStates(Site& site, ReportFile& report) {
  std::string const store = DeletedStorePath(site);
  std::error_code error;
  if (fs::is_regular_file(fs::symlink_status(store, error))) {
    try {
      report.AddFile(FileLocation(UTF8Ref(store)));
    } catch (BadReportComponent const&) {
    }
    RemoveQuietly(store);
  }
  AdviceList& list = AdviceList::TheAdviceList();
  for (std::uint32_t index = 0; index < list.EntryCount(); ++index) {
    MessageLocation& location = list.Entry(index);
    MessageFile* const file = location.File();
    if (file == nullptr || AdviceList::SiteOf(*file) != &site || !list.IsLeafOrGroupLeader(index)) continue;
    if (!ReportThisCorvane(true, location, 0, true)) continue;
    if (location.Flag(kMessageRelevant)) location.SetRelevant(false, index, MessageLocation::kReevaluated);
    if (location.Flag(kMessageUserNotify))
      report.AddCorvaneStateDiff(location);
    else
      report.AddCorvaneStateAbsolute(location);
  }
}

std::vector<std::uint64_t> AgentReportContent::ActionIdsOfSite(Site& site) {
  std::vector<std::uint64_t> ids;
  AdviceList& list = AdviceList::TheAdviceList();
  for (std::uint32_t index = 0; index < list.EntryCount(); ++index) {
    MessageLocation& location = list.Entry(index);
    MessageFile* const file = location.File();
    if (file == nullptr || AdviceList::SiteOf(*file) != &site || !list.IsLeafOrGroupLeader(index)) continue;
    NotationReference notation(location);
    if (CorvaneTypeOf(notation->Action().StateFlags) == CorvaneType::Unknown)
      DetermineCorvaneType(location, notation, *m_services.classifier);
    if (CorvaneTypeOf(notation->Action().StateFlags) == CorvaneType::Action) ids.push_back(location.Id());
  }
  return ids;
}

void AgentReportContent::ReportedSuccessfully(std::uint32_t sequence) {
  AdviceList& list = AdviceList::TheAdviceList();
  for (std::uint32_t index = 0; index < list.EntryCount(); ++index) {
    if (index % kBalanceEvery == 0) Balance();
    MessageLocation& location = list.Entry(index);
    if (!location.Flag(kMessageUserNotify)) continue;
    NotationReference notation(location);
    // An action keeps its flag.
    if (CorvaneTypeOf(notation->Action().StateFlags) == CorvaneType::Action) continue;
    list.SetUserNotify(index, false);
    notation.Settable().SetReportSequence(sequence);
  }
  std::uint32_t steps = 0;
  for (Site* site = Site::m_list; site != nullptr; site = site->Next()) {
    RemoveQuietly(DeletedStorePath(*site));
    for (SiteMessageFile* file = site->FirstMessageFile(); file != nullptr; file = file->NextFile()) {
      if (++steps % kBalanceEvery == 0) Balance();
      static_cast<MessageFile*>(file)->SetRefreshPending(false);
    }
  }
  std::uint64_t const computerId = m_services.computerId ? m_services.computerId() : 0;
  for (Site* site = Site::m_list; site != nullptr; site = site->Next())
    if (site->Changed()) site->Save(computerId);
}
