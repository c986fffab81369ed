#include "Client/Reports/PropertyManager/PropertyManager.h"

#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "Client/Evaluation/ClientContentEvaluationTimer.h"
#include "Client/Evaluation/ContentStore/AdviceList.h"
#include "Client/Evaluation/ContentStore/AdviceListReceiver.h"
#include "Client/Evaluation/ContentStore/MemoryFile.h"
#include "Client/Evaluation/ContentStore/MemoryFileCloser.h"
#include "Client/Evaluation/ContentStore/MessageFile.h"
#include "Client/Evaluation/ContentStore/MessageFlags.h"
#include "Client/Evaluation/ContentStore/MessageLocation.h"
#include "Client/Evaluation/ContentStore/Notation.h"
#include "Client/Evaluation/ContentStore/NotationReference.h"
#include "Client/Evaluation/Questions/AnswerReceiver.h"
#include "Client/Evaluation/Questions/NoMoreAnswers.h"
#include "Client/Logging/ClientFileRetryLog.h"
#include "Client/Reports/AnalysisReceiver.h"
#include "Client/Reports/QidReceivers.h"
#include "Client/Reports/ReportFile.h"
#include "Client/Reports/ReportManager/ReportAgentContent.h"
#include "Client/Reports/ReportManager/ReportContents.h"
#include "Client/Sites/Store/Site.h"
#include "Core/Streams/LineReceiver.h"
#include "Files/FileErrors.h"
#include "Files/FileIO.h"
#include "Files/FileName.h"
#include "Files/FileUtilities.h"
#include "Inspectors/Portable/Contexts/InspectorCorvaneData.h"

namespace {

namespace fs = std::filesystem;

PropertyManager* g_propertyManager = nullptr;

constexpr std::uint32_t kNoIndex = UINT32_MAX;
constexpr std::uint32_t kBalanceEveryMessages = 4;
constexpr std::uint32_t kBalanceEveryChunks = 16;
constexpr std::size_t kChunk = 1024;
constexpr std::uint32_t kResultsInMemory = 32768;
constexpr std::uint32_t kValueLimit = 1024;
constexpr std::uint32_t kDumpDetail = 200;
constexpr std::uint16_t kTemplateKind = 0x80;
constexpr std::uint64_t kFourGiB = std::uint64_t{1} << 32;
constexpr MessageFlags kComplete = kMessageLeaf | kMessageComplete;

bool Complete(MessageLocation const& location) { return (location.Flags() & kComplete) == kComplete; }

std::string Text(UStringRef<UTF8> const& text) { return std::string(AsStringView(text)); }
std::string PathText(FileLocation const& location) { return Text(location.Path()); }
URL UrlOf(std::string const& text) { return URL(ConstData(std::string_view(text))); }

Site const* SiteOfEntry(MessageLocation const& location) {
  return location.File() == nullptr ? nullptr : AdviceList::SiteOf(*location.File());
}
bool MasterActionSite(SiteType const& type) { return IsActionTypeSite(type) && !type.IsOperator() && !type.IsMailbox(); }

bool TemplateMessage(MessageLocation& location) {
  try {
    NotationReference const notation(location);
    return (notation->Action().StateFlags & kTemplateKind) != 0;
  } catch (...) {
    return false;
  }
}

// SHA-1 over (path text, modification time) records.
class Fingerprint {
 public:
  Fingerprint() : m_context(EVP_MD_CTX_new()) {
    if (m_context == nullptr || EVP_DigestInit_ex(m_context, EVP_sha1(), nullptr) != 1)
      throw std::runtime_error("SHA-1 digest unavailable");
  }
  ~Fingerprint() { EVP_MD_CTX_free(m_context); }
  Fingerprint(Fingerprint const&) = delete;
  Fingerprint& operator=(Fingerprint const&) = delete;
  void Add(MessageFile const& file) {
    std::string const path = PathText(file.Location());
    EVP_DigestUpdate(m_context, path.data(), path.size());
    std::int64_t const when = file.ModificationTime().Microseconds();
    unsigned char bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(std::uint64_t(when) >> (8 * i));
    EVP_DigestUpdate(m_context, bytes, sizeof bytes);
  }
  std::string Final() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(m_context, digest, &length);
    return std::string(reinterpret_cast<char const*>(digest), length);
  }

 private:
  EVP_MD_CTX* m_context;
};

void StreamAnalysisTemplateBody(AnalysisPropertyList& list, MessageLocation const& location, bool allowAdd) {
  Client::AnalysisTemplateReceiver receiver(list, location, allowAdd);
  AnalysisTemplateCorvaneReceiver reader(location, receiver);
  reader.Parse();
}

void FindAndEraseInvalid(AnalysisPropertyList& list) {
  list.GetProperties().remove_if([](AnalysisProperty const& property) { return !property.valid; });
}

void WriteLine(LineReceiver& writer, std::uint64_t key, char const* suffix, std::string const& text) {
  std::string const line = std::to_string(key) + suffix + ": " + text;
  writer.Receive(ConstData(std::string_view(line)));
  writer.ReceiveLineBreak(Range<unsigned long long>(0, 0));
}

// Passes copied lines on and knows whether the last one is still without its break, so that a
// final results file whose last line lacks one cannot run into the next line written.
class CopiedLines : public LineReceiver {
 public:
  explicit CopiedLines(LineReceiver& output) : m_output(output) {}
  void Start(unsigned long long) override {}
  void Receive(ConstData data) override {
    if (data.empty()) return;
    m_open = true;
    m_output.Receive(data);
  }
  void ReceiveLineBreak(Range<unsigned long long> lineBreak) override {
    m_open = false;
    m_output.ReceiveLineBreak(lineBreak);
  }
  void ReceiveEnd(unsigned long long) override {}
  void EndOpenLine() {
    if (m_open) ReceiveLineBreak(Range<unsigned long long>(0, 0));
  }

 private:
  LineReceiver& m_output;
  bool m_open = false;
};

std::string LastFileErrorText() {
  try {
    return Text(FileErrorMessage::GetErrorMessage().Ref());
  } catch (...) {
    return "Unspecified";
  }
}

int FileErrorCode() {
  try {
    throw;
  } catch (FileIOError const& error) {
    return error.GetCode();
  } catch (FileError const& error) {
    return error.GetCode();
  } catch (...) {
    return 0;
  }
}

// The error line's text of the failure being handled.
std::string FailureText(bool reusing) {
  char const* const action = reusing ? "copying" : "evaluating";
  try {
    throw;
  } catch (SiteNotFoundError const&) {
    if (!reusing) return "Site not found error evaluating property.";
  } catch (CorvaneNotFoundError const&) {
    if (!reusing) return "Corvane not found error evaluating property.";
  } catch (FileReadingLoopEndOfFileError const&) {
    return std::string("End of file error while ") + action + " property.";
  } catch (EndOfFileError const&) {
    return std::string("End of file error while ") + action + " property.";
  } catch (FileIOError const&) {
    return LastFileErrorText() + " error while " + action + " property (" + std::to_string(FileErrorCode()) + ").";
  } catch (FileError const&) {
    return LastFileErrorText() + " error while " + action + " property (" + std::to_string(FileErrorCode()) + ").";
  } catch (...) {
  }
  return std::string("Unknown error while ") + action + " property.";
}

bool FileExists(FileLocation const& location, std::uintmax_t& size) {
  std::error_code error;
  fs::path const path(PathText(location));
  if (!fs::is_regular_file(path, error)) return false;
  size = fs::file_size(path, error);
  return !error;
}

// The in-memory results hold the same bytes as the file.
bool SameAsFile(MemoryFile& results, FileLocation const& location) {
  std::uintmax_t size = 0;
  if (!FileExists(location, size) || size != results.Length()) return false;
  std::ifstream in(PathText(location), std::ios::binary);
  if (!in) return false;
  results.Start();
  while (results.Unfinished()) {
    BufferOfSize<kChunk> ours;
    results >> ours;
    if (ours.FilledLength() == 0) return false;
    char theirs[kChunk];
    in.read(theirs, std::streamsize(ours.FilledLength()));
    if (std::size_t(in.gcount()) != ours.FilledLength()) return false;
    if (std::memcmp(theirs, ours.Start(), ours.FilledLength()) != 0) return false;
  }
  return true;
}

}  // namespace

bool IsUniversalProperty(MessageLocation const& location) {
  if (location.File() == nullptr) return false;
  std::string name = Text(location.File()->Location().Name());
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  std::string_view const prefix = "question";
  std::string_view const suffix = ".vkf";
  return name.size() >= prefix.size() + suffix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

MessageLocation& FindCorvaneMessageLocation(URL const& siteURL, std::uint64_t corvaneId, std::uint32_t& index) {
  Site const* const site = Site::FindSite(siteURL);
  if (site == nullptr) throw SiteNotFoundError();
  AdviceList& list = AdviceList::TheAdviceList();
  for (std::uint32_t i = 0; i < list.EntryCount(); ++i) {
    MessageLocation& entry = list.Entry(i);
    if (!Complete(entry) || entry.Id() != corvaneId || SiteOfEntry(entry) != site) continue;
    index = i;
    return entry;
  }
  throw CorvaneNotFoundError();
}

PropertyManager::PropertyManager(PropertyManagerServices const& services, Instant now)
    : m_services(services), m_firstReportTime(now), m_actionList(URL(), 0) {
  m_actionList.Reset();
}

PropertyManager::~PropertyManager() {
  if (g_propertyManager == this) g_propertyManager = nullptr;
}

PropertyManager& PropertyManager::The() {
  if (g_propertyManager == nullptr) throw std::logic_error("the property manager is not installed");
  return *g_propertyManager;
}
void PropertyManager::Install(PropertyManager* manager) { g_propertyManager = manager; }

void PropertyManager::Balance() {
  if (CpuBudget* const budget = Site::GetCpuBudget()) budget->Balance();
}

bool PropertyManager::StopRequested() { return m_services.control->HasStopRequest(); }

void PropertyManager::EraseAllLists() {
  m_merged = true;
  m_templates.clear();
  m_actionList.Reset();
  // Dropped lists must be built again from content at the next preparation, even when the
  // content itself did not change.
  m_phaseOne.clear();
  m_phaseTwo.clear();
}

void PropertyManager::Reset() { EraseAllLists(); }

void PropertyManager::ReadActivatedAnalysis(MessageLocation& location) {
  AnalysisReceiver receiver(m_actionList);
  ReadMessageRange(location, receiver);
  std::string const& context = receiver.GetSiteContext();
  if (context.empty()) return;
  Site const* const site = Site::FindSite(UrlOf(context));
  if (site == nullptr) return;
  std::uint32_t index = 0;
  MessageLocation& analysis = FindCorvaneMessageLocation(site->GetURL(), receiver.GetCorvaneID(), index);
  if (!Complete(analysis) || !analysis.Flag(kMessageRelevant)) return;
  std::string const url = Text(site->GetURL().UText());
  AnalysisTemplate const probe(url, receiver.GetCorvaneID());
  auto at = std::lower_bound(m_templates.begin(), m_templates.end(), probe);
  if (at != m_templates.end() && !(probe < *at)) {
    at->seen = true;
    StreamAnalysisTemplateBody(at->templateList, analysis, at->templateList.GetProperties().empty());
    return;
  }
  auto const made = m_templates.emplace(at, url, receiver.GetCorvaneID());
  StreamAnalysisTemplateBody(made->templateList, analysis, true);
}

void PropertyManager::ReadQuestionFile(MessageLocation& location, Site const& site) {
  if (!m_actionList.ExistsProperty(location.Id(), true))
    m_actionList.AddAnalysisProperty(location.Id(), site.GetURL(), location.Id(), 1, false, true);
  StreamAnalysisTemplateBody(m_actionList, location, false);
}

bool PropertyManager::Rebuild() {
  ++m_rebuilds;
  m_actionList.Invalidate();
  for (AnalysisTemplate& item : m_templates) {
    item.templateList.Invalidate();
    item.seen = false;
  }
  Balance();
  AdviceList& list = AdviceList::TheAdviceList();
  std::uint32_t walked = 0;
  for (std::uint32_t i = 0; i < list.EntryCount(); ++i) {
    MessageLocation& entry = list.Entry(i);
    if (!Complete(entry)) continue;
    if (++walked % kBalanceEveryMessages == 0) Balance();
    Site const* const site = SiteOfEntry(entry);
    if (site == nullptr) continue;
    bool const activated = entry.Flag(kMessageRelevant) && entry.Flag(kMessageAnalysis);
    try {
      if (activated && IsActionTypeSite(site->Type())) {
        Balance();
        if (StopRequested()) return false;
        ReadActivatedAnalysis(entry);
      } else if (IsUniversalProperty(entry) && MasterActionSite(site->Type())) {
        Balance();
        if (StopRequested()) return false;
        ReadQuestionFile(entry, *site);
      }
    } catch (...) {
      // One unreadable message is skipped; the walk goes on.
    }
  }
  std::uint32_t erased = 0;
  for (auto it = m_templates.begin(); it != m_templates.end();) {
    if (it->seen) {
      ++it;
      continue;
    }
    it = m_templates.erase(it);
    if (++erased % kBalanceEveryMessages == 0) Balance();
  }
  return true;
}

std::string PropertyManager::PhaseTwoDigestAndPairs(std::vector<std::pair<std::string, std::uint64_t>>& pairs) {
  std::set<std::pair<std::string, std::uint64_t>> ordered;
  std::vector<std::string> const& sites = m_actionList.SiteTable();
  for (AnalysisProperty const& property : m_actionList.GetProperties()) {
    if (property.question || property.siteIndex >= sites.size()) continue;
    ordered.emplace(sites[property.siteIndex], property.corvaneId);
  }
  for (AnalysisTemplate const& item : m_templates) {
    AnalysisPropertyList::Properties const& properties = item.templateList.GetProperties();
    if (!properties.empty()) ordered.emplace(item.siteURL, properties.front().corvaneId);
  }
  pairs.assign(ordered.begin(), ordered.end());
  Fingerprint digest;
  for (auto const& [url, id] : pairs) {
    try {
      std::uint32_t index = 0;
      MessageLocation& found = FindCorvaneMessageLocation(UrlOf(url), id, index);
      if (Complete(found) && found.File() != nullptr) digest.Add(*found.File());
    } catch (...) {
    }
  }
  return digest.Final();
}

bool PropertyManager::PrepareToEvaluateProperties(Instant now, bool activationsCompatible) {
  Balance();
  if (activationsCompatible != m_activationsCompatible) {
    EraseAllLists();
    m_activationsCompatible = activationsCompatible;
    Balance();
  }
  AdviceList& list = AdviceList::TheAdviceList();
  bool changed = false;
  bool stopped = false;
  {
    Fingerprint digest;
    for (std::uint32_t i = 0; i < list.EntryCount(); ++i) {
      MessageLocation& entry = list.Entry(i);
      if (!Complete(entry) || entry.File() == nullptr) continue;
      bool const relevant = entry.Flag(kMessageRelevant);
      bool const activated = entry.Flag(kMessageAnalysis);
      bool counts = relevant && (activated || TemplateMessage(entry));
      if (!counts && !(relevant && activated)) {
        Site const* const site = SiteOfEntry(entry);
        counts = site != nullptr && IsUniversalProperty(entry) && MasterActionSite(site->Type());
      }
      if (counts) digest.Add(*entry.File());
    }
    std::string const fingerprint = digest.Final();
    if (fingerprint != m_phaseOne) {
      m_phaseOne = fingerprint;
      changed = true;
      stopped = !Rebuild();
    }
  }
  if (!stopped) {
    std::vector<std::pair<std::string, std::uint64_t>> pairs;
    std::string const fingerprint = PhaseTwoDigestAndPairs(pairs);
    if (changed || fingerprint != m_phaseTwo) {
      m_phaseTwo = fingerprint;
      std::uint32_t done = 0;
      for (auto const& [url, id] : pairs) {
        if (++done % kBalanceEveryMessages == 0) Balance();
        try {
          std::uint32_t index = 0;
          MessageLocation& found = FindCorvaneMessageLocation(UrlOf(url), id, index);
          if (!Complete(found)) continue;
          Balance();
          StreamAnalysisTemplateBody(m_actionList, found, false);
        } catch (...) {
        }
      }
    }
    if (changed) {
      FindAndEraseInvalid(m_actionList);
      Balance();
      for (AnalysisTemplate& item : m_templates) {
        FindAndEraseInvalid(item.templateList);
        Balance();
      }
    }
    if (!m_merged) {
      m_merged = true;
      MergeSavedPropertyList(m_actionList, m_firstReportTime);
      for (AnalysisTemplate& item : m_templates) MergeSavedPropertyList(item.templateList, m_firstReportTime);
    }
    Balance();
    m_actionList.GetProperties().sort();
    Balance();
    for (AnalysisTemplate& item : m_templates) {
      item.templateList.GetProperties().sort();
      Balance();
    }
    if (m_services.log != nullptr && m_services.log->Detail() == kDumpDetail) {
      DumpProperties(m_actionList);
      for (AnalysisTemplate const& item : m_templates) DumpProperties(item.templateList);
    }
  }
  m_reportTime = now;
  if (m_actionList.NeedToEvaluate(m_reportTime, m_firstReportTime)) return true;
  for (AnalysisTemplate const& item : m_templates) {
    Balance();
    if (item.templateList.NeedToEvaluate(m_reportTime, m_firstReportTime)) return true;
  }
  return false;
}

void PropertyManager::EvaluateProperties(bool forceAll, ReportFile& report, std::uint32_t rangeStart,
                                         std::uint32_t rangeEnd) {
  try {
    EvaluateList(m_actionList, forceAll, report, rangeStart, rangeEnd, true);
  } catch (NoSuchSite const&) {
    // Without an action site the action list has nowhere to report.
  }
  for (AnalysisTemplate& item : m_templates) EvaluateList(item.templateList, forceAll, report, rangeStart, rangeEnd, false);
}

void PropertyManager::EvaluateList(AnalysisPropertyList& list, bool forceAll, ReportFile& report,
                                   std::uint32_t rangeStart, std::uint32_t rangeEnd, bool actionList) {
  FileLocation const temporary = list.GetTemporaryResultsFileLocation();
  FileLocation const final = list.GetFinalResultsFileLocation();
  Site& site = list.GetSite();
  MemoryFile results(temporary, kResultsInMemory);
  MemoryFileCloser writer(results, MemoryFileCloser::crlf);
  writer.Start(0);

  std::uintmax_t finalSize = 0;
  bool const finalExists = FileExists(final, finalSize);
  if (finalExists && finalSize >= kFourGiB) throw RequiredValueWouldOverflow();
  std::ifstream stored;
  if (finalExists) stored.open(PathText(final), std::ios::binary);
  bool const reusable = finalExists && stored.is_open();
  std::uint64_t copyPosition = 0;

  bool statistical = false;
  std::vector<std::string> const& sites = list.SiteTable();
  for (AnalysisProperty& property : list.GetProperties()) {
    Balance();
    if (StopRequested() || m_services.ui->HasRestartCommand()) break;
    property.evaluated = false;
    if (property.keepStatistics) statistical = true;
    std::uint64_t const key = list.KeyOf(property);
    if (key == 0) continue;
    if (!property.defined) {
      WriteLine(writer, key, "e", "Property not found.");
      continue;
    }
    bool const reuse = !forceAll && !property.NeverReported() && property.HasInterval() &&
                       !(property.sawTimedValue && property.keepStatistics) && reusable &&
                       !property.TimeToEvaluate(m_reportTime, m_firstReportTime);
    bool stop = false;
    try {
      if (reuse) {
        CopiedLines copied(writer);
        AnswerReceiver answers(copied, key);
        LineMaker lines(answers);
        stored.clear();
        stored.seekg(std::streamoff(copyPosition));
        lines.Start(0);
        std::uint32_t chunks = 0;
        bool more = true;
        try {
          while (more) {
            char chunk[kChunk];
            stored.read(chunk, kChunk);
            std::size_t const got = std::size_t(stored.gcount());
            if (got == 0) break;
            lines.Receive(ConstData(reinterpret_cast<unsigned char const*>(chunk),
                                    reinterpret_cast<unsigned char const*>(chunk) + got));
            if (++chunks % kBalanceEveryChunks == 0) {
              Balance();
              if (StopRequested()) {
                stop = true;
                more = false;
              }
            }
          }
          if (!stop) lines.ReceiveEnd();
        } catch (NoMoreAnswers const&) {
        }
        copied.EndOpenLine();
        copyPosition += answers.GetLastSeek();
      } else {
        property.evaluated = true;
        QidAsker asker(writer, AdviceListReceiver::context, kValueLimit, m_activationsCompatible);
        URL const url = property.siteIndex < sites.size() ? UrlOf(sites[property.siteIndex]) : list.SiteURL();
        std::uint32_t index = 0;
        MessageLocation& message = FindCorvaneMessageLocation(url, property.corvaneId, index);
        m_currentIndex = index;
        struct ResetIndex {
          std::uint32_t& index;
          ~ResetIndex() { index = kNoIndex; }
        } const resetIndex{m_currentIndex};
        bool const firstSample = m_activationsCompatible && property.NeverReported() && property.keepStatistics;
        std::ifstream body(PathText(message.File()->Location()), std::ios::binary);
        if (!body) throw FileIOError(message.File()->Location(), ENOENT);
        body.seekg(std::streamoff(property.bodyRange.start));
        std::uint64_t left = property.bodyRange.end > property.bodyRange.start
                                 ? std::uint64_t(property.bodyRange.end - property.bodyRange.start)
                                 : 0;
        LineMaker lines(asker);
        asker.Start(0);
        std::string const id = std::to_string(key);
        asker.SetId(ConstData(std::string_view(id)));
        lines.Start(0);
        std::uint32_t chunks = 0;
        while (left != 0 && !stop) {
          char chunk[kChunk];
          body.read(chunk, std::streamsize(std::min<std::uint64_t>(left, kChunk)));
          std::size_t const got = std::size_t(body.gcount());
          if (got == 0) throw FileReadingLoopEndOfFileError();
          lines.Receive(ConstData(reinterpret_cast<unsigned char const*>(chunk),
                                  reinterpret_cast<unsigned char const*>(chunk) + got));
          left -= got;
          if (++chunks % kBalanceEveryChunks == 0) {
            Balance();
            stop = StopRequested();
          }
        }
        if (!stop) {
          std::string const label = std::to_string(property.propertyId);
          ClientContentEvaluationTimer const timer("Evaluate Property", label);
          lines.ReceiveEnd();
          property.sawTimedValue = asker.Timed();
          if (firstSample) WriteLine(writer, key, "f", "");
        }
        Balance();
      }
    } catch (...) {
      WriteLine(writer, key, "e", FailureText(reuse));
    }
    if (stop) break;
  }

  bool changed;
  if (results.Length() == 0)
    changed = finalExists && finalSize != 0;
  else
    changed = !SameAsFile(results, final);
  if (!changed && rangeStart == rangeEnd && !statistical) return;
  results.WriteToFile();
  if (changed) report.UpdatePropertyReportSequenceNumbers(list, temporary, final);
  m_resultsReplaced = true;
  if (actionList)
    report.AddQuestionResultsHeader(site, false);
  else
    report.AddActivatedAnalysisResultsHeader(site, list.CorvaneId());
  if (rangeStart == 0)
    report.AddFile(temporary);
  else
    report.AddQuestionResultsDifferences(temporary, list);
}

void PropertyManager::UpdateReported() {
  auto replace = [&](AnalysisPropertyList& list) {
    FileLocation const temporary = list.GetTemporaryResultsFileLocation();
    std::uintmax_t size = 0;
    if (m_resultsReplaced && FileExists(temporary, size))
      ForceMoveFileWithRetry(temporary, list.GetFinalResultsFileLocation(), ClientFileRetryLog::The());
    for (AnalysisProperty& property : list.GetProperties())
      if (property.evaluated) property.CalculateAndSetlastReportTime(m_reportTime, m_firstReportTime);
  };
  replace(m_actionList);
  for (AnalysisTemplate& item : m_templates) replace(item.templateList);
  auto save = [&](AnalysisPropertyList& list, bool answerIds) {
    try {
      SavePropertyList(list.GetPropertyListFileLocation(), answerIds, list.GetProperties(), m_firstReportTime);
    } catch (...) {
      // A list that cannot be saved is skipped; the others are still saved.
    }
  };
  save(m_actionList, true);
  for (AnalysisTemplate& item : m_templates) save(item.templateList, false);
}

void PropertyManager::PurgeRevisedQuestionResults() {
  Site* const site = m_services.actions->GetActionSite();
  if (site == nullptr) return;
  FileLocation const newSource(site->GatherFolder(), UTF8Ref(cQuestionSourceFile));
  FileLocation const oldSource(site->SiteFolder(), UTF8Ref(cQuestionSourceFile));
  std::uintmax_t size = 0;
  if (FileExists(newSource, size) && !SameFileContent(newSource, oldSource)) {
    FileLocation const final = m_actionList.GetFinalResultsFileLocation();
    FileLocation const temporary = m_actionList.GetTemporaryResultsFileLocation();
    try {
      ReportFile::PurgeRevisedQuestionResults(newSource, oldSource, final, temporary);
    } catch (...) {
      try {
        ForceNonexistence(final);
      } catch (...) {
      }
      try {
        ForceNonexistence(temporary);
      } catch (...) {
      }
    }
  }
  if (m_services.forceColumnUpdate != nullptr) m_services.forceColumnUpdate();
}

bool PropertyManager::GetCurrentAnalysisProperties(InspectorCorvaneData* record) const {
  if (record == nullptr) return false;
  AdviceList& list = AdviceList::TheAdviceList();
  if (m_currentIndex >= list.EntryCount()) return false;
  MessageLocation const& entry = list.Entry(m_currentIndex);
  if (!entry.Flag(kMessageComplete)) return false;
  Site const* const site = SiteOfEntry(entry);
  *record = InspectorCorvaneData();
  record->adviceIndex = m_currentIndex;
  record->id = entry.Id();
  record->relevant = entry.Flag(kMessageRelevant);
  if (site != nullptr) record->siteURL = Text(site->GetURL().UText());
  return true;
}

bool PropertyManager::ContextGetCurrentAnalysisProperties(InspectorCorvaneData* record) {
  return g_propertyManager != nullptr && g_propertyManager->GetCurrentAnalysisProperties(record);
}

void PropertyManager::DumpProperties(AnalysisPropertyList const& list) {
  ReportLogPort& log = *m_services.log;
  std::vector<std::string> const& sites = list.SiteTable();
  if (list.HasAnswerIds()) {
    log.Debug("HaveAnswerIDs");
    for (AnalysisProperty const& property : list.GetProperties()) {
      std::string const site = property.siteIndex < sites.size() ? sites[property.siteIndex] : std::string();
      log.Debug(site + " : CorvaneID:" + std::to_string(property.corvaneId) +
                " PropertyID:" + std::to_string(property.propertyId) + " :AnswerID=" + std::to_string(property.answerId));
    }
    return;
  }
  log.Debug("Do Not HaveAnswerIDs");
  std::string name;
  try {
    name = list.GetSite().Name();
  } catch (...) {
  }
  for (AnalysisProperty const& property : list.GetProperties())
    log.Debug(name + " : CorvaneID:" + std::to_string(property.corvaneId) +
              " PropertyID:" + std::to_string(property.propertyId));
}
