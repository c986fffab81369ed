#include "Inspectors/Portable/Client/Usage/ApplicationUsageInspectors.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <filesystem>
#include <system_error>
#include <utility>

#include "Inspectors/Portable/Client/InspectorContextAccess.h"
#include "Inspectors/Portable/Contexts/InspectorCorvaneContext.h"
#include "Inspectors/Portable/Contexts/InspectorProcessTableContext.h"
#include "Inspectors/Portable/Contexts/InspectorStorageContext.h"
#include "Inspectors/Portable/Contexts/Usage/ApplicationEvents.h"
#include "Inspectors/Portable/Engine/BuiltIn/BooleanInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/IntegerInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/StringInspectors.h"
#include "Inspectors/Portable/Engine/InspectorContext.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Time/TimeInspectors.h"
#include "Inspectors/Portable/Time/TimeIntervalInspectors.h"
#include "Inspectors/Portable/Time/TimeRangeInspectors.h"
#include "Inspectors/Portable/Time/TimedValueInspectors.h"
#include "Inspectors/Portable/Versions/Version.h"
#include "Strings/CaseMapping.h"

namespace fs = std::filesystem;

char const* execution::TypeName() { return "execution"; }
char const* application_usage_summary::TypeName() { return "application usage summary"; }
char const* application_usage_summary_instance::TypeName() { return "application usage summary instance"; }

namespace {

std::uint64_t Little(unsigned char const* bytes, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t i = width; i-- > 0;) value = (value << 8) | bytes[i];
  return value;
}

}  // namespace

std::vector<UsageEntry> ReadUsageEntries(unsigned char const* image, std::uint32_t count) {
  std::vector<UsageEntry> entries;
  if (image == nullptr) return entries;
  entries.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    unsigned char const* const at = image + kUsageImageHeaderBytes + std::size_t(i) * kUsageEntryBytes;
    UsageEntry entry;
    entry.runCount = std::int32_t(std::uint32_t(Little(at, 4)));
    entry.firstStart = std::int64_t(Little(at + 4, 8));
    entry.lastStart = std::int64_t(Little(at + 12, 8));
    entry.lastSeen = std::int64_t(Little(at + 20, 8));
    entry.duration = std::int64_t(Little(at + 28, 8));
    entry.size = Little(at + 36, 8);
    std::memcpy(entry.version, at + 44, sizeof entry.version);
    entries.push_back(entry);
  }
  return entries;
}

std::string UsageEntryVersion(UsageEntry const& entry) {
  auto const* const end =
      static_cast<unsigned char const*>(std::memchr(entry.version, 0, sizeof entry.version));
  std::size_t const length = end ? std::size_t(end - entry.version) : sizeof entry.version;
  return std::string(reinterpret_cast<char const*>(entry.version), length);
}

application_usage_summary::application_usage_summary(std::string name, std::vector<UsageEntry> entries,
                                                     std::uint32_t running)
    : m_name(std::move(name)), m_running(running) {
  for (UsageEntry const& entry : entries) {
    // Counts sum in 32 bits as the statistics keep them.
    m_runCount += std::uint32_t(entry.runCount);
    m_duration = std::int64_t(std::uint64_t(m_duration) + std::uint64_t(entry.duration));
    m_firstStart = std::min(m_firstStart, entry.firstStart);
    m_lastStart = std::max(m_lastStart, entry.lastStart);
    m_lastSeen = std::max(m_lastSeen, entry.lastSeen);
  }
  m_entries = std::make_shared<std::vector<UsageEntry> const>(std::move(entries));
}

application_usage_summary SummaryOfApplication(std::string const& name) {
  InspectorProcessTableContext const& table = CurrentInspectorContext<InspectorProcessTableContext>();
  unsigned char* image = nullptr;
  std::uint32_t count = 0;
  std::uint32_t running = 0;
  auto const allocate =
      +[](std::size_t size) { return static_cast<unsigned char*>(Allocate_Inspector_Memory(size)); };
  if (!table.GetAppUsage(name, image, count, running, allocate)) throw NoSuchObject();
  return application_usage_summary(name, ReadUsageEntries(image, count), running);
}

void LinkApplicationUsageInspectors() {}

namespace {

std::string NameOf(inspector_string const& text) { return std::string(text.Bytes().AsStringView()); }

inspector_string Text(std::string const& text) { return inspector_string(UTF8Ref(text)); }

// The event phrases are refused while a content message's relevance is evaluated: the log is
// read from disk and may be long.
void GuardEvents(bool requireCorvaneContext) {
  auto const* const corvane = dynamic_cast<InspectorCorvaneContext const*>(Get_Generic_Inspector_Context());
  if (corvane == nullptr) {
    if (requireCorvaneContext) throw NoInspectorContext();
    return;
  }
  if (corvane->GetEvaluatingCorvaneRelevance()) throw CannotEvaluateNow();
}

bool NextEvent(std::string const& name, std::unique_ptr<AppEventCursor>& cursor) {
  return CurrentInspectorContext<InspectorProcessTableContext>().GetAppEvent(name, cursor);
}

class usage_iterator {
 public:
  TimedValue<integer> First(inspector_string const& name) {
    m_cursor.reset();
    m_items.clear();
    m_count = 0;
    m_last = Instant(0);
    return Next(name);
  }

  TimedValue<integer> Next(inspector_string const& name) {
    std::string const application = NameOf(name);
    while (true) {
      GuardEvents(false);
      if (!NextEvent(application, m_cursor)) throw NoSuchObject();
      AppEvent const& event = m_cursor->event;
      Instant const t = event.when;
      switch (static_cast<std::uint32_t>(event.kind)) {
        case 0:
          m_last = t;
          m_count = 0;
          break;
        case 1:
        case 2: {
          Instant const from = m_last;
          std::uint32_t const count = m_count;
          // Events at one instant fold into one change of the count.
          m_count += event.kind == AppEventKind::Start ? 1u : std::uint32_t(-1);
          m_last = t;
          if (t != from) return Period(from, t, count);
          break;
        }
        case 3:
          if (t == m_last) break;
          {
            Instant const from = m_last;
            m_count = 0;
            m_last = t;
            return Period(from, t, 0);
          }
        default:
          break;
      }
    }
  }

 private:
  // A timed value only points at its range and count, so they live here, one pair per period
  // handed out, for as long as the iteration.
  TimedValue<integer> Period(Instant from, Instant to, std::uint32_t count) {
    m_items.emplace_back(time_range(AsMoment(from), AsMoment(to)), integer(std::int64_t(count)));
    return TimedValue<integer>(m_items.back().first, m_items.back().second);
  }

  std::unique_ptr<AppEventCursor> m_cursor;
  std::uint32_t m_count = 0;
  Instant m_last{0};
  std::deque<std::pair<time_range, integer>> m_items;
};

class execution_iterator {
 public:
  execution First(inspector_string const& name) {
    m_cursor.reset();
    return Next(name);
  }
  execution Next(inspector_string const& name) {
    GuardEvents(true);
    std::string application = NameOf(name);
    if (!NextEvent(application, m_cursor)) throw NoSuchObject();
    AppEvent const& event = m_cursor->event;
    return execution(std::move(application), event.when, static_cast<std::uint32_t>(event.kind),
                     event.executable);
  }

 private:
  std::unique_ptr<AppEventCursor> m_cursor;
};

class summaries_iterator {
 public:
  application_usage_summary First() {
    FileLocation const global = CurrentInspectorContext<InspectorStorageContext>().GetGlobalLocation();
    fs::path const folder = fs::path(std::string(AsStringView(global.Path()))) / "UsageData";
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
      std::string const file = entry->path().filename().string();
      constexpr std::string_view kExtension = ".stat";
      if (file.size() <= kExtension.size() ||
          file.compare(file.size() - kExtension.size(), kExtension.size(), kExtension) != 0)
        continue;
      m_names.push_back(file.substr(0, file.size() - kExtension.size()));
    }
    std::sort(m_names.begin(), m_names.end());
    return Next();
  }
  application_usage_summary Next() {
    while (m_next < m_names.size()) {
      std::string const& name = m_names[m_next++];
      try {
        return SummaryOfApplication(name);
      } catch (...) {
        // A file the table cannot summarise is skipped.
      }
    }
    throw NoSuchObject();
  }

 private:
  std::vector<std::string> m_names;
  std::size_t m_next = 0;
};

class instance_iterator {
 public:
  application_usage_summary_instance First(Of, application_usage_summary const& summary) {
    m_next = 0;
    return Next(Of{}, summary);
  }
  application_usage_summary_instance Next(Of, application_usage_summary const& summary) {
    if (m_next >= summary.Entries().size()) throw NoSuchObject();
    return application_usage_summary_instance(summary.SharedEntries(), m_next++, summary.Name());
  }

 private:
  std::size_t m_next = 0;
};

Type<execution, NotFingerprintable> const executionType;
Type<application_usage_summary, NotFingerprintable> const summaryType;
Type<application_usage_summary_instance, NotFingerprintable> const instanceType;

IteratedPropertyByIndexOfWorld<usage_iterator, TimedValue<integer>, inspector_string> const
    usageOfApplication("application usage", "application usages", &usage_iterator::First,
                       &usage_iterator::Next, nullptr);
IteratedPropertyByIndexOfWorld<execution_iterator, execution, inspector_string> const executions(
    "execution", "executions", &execution_iterator::First, &execution_iterator::Next, nullptr);

Property<execution, inspector_string> const executionIdentity(
    "identity", "identites", +[](execution const& e) { return Text(e.Name()); }, nullptr);
Property<execution, moment> const executionTime(
    "time", "times", +[](execution const& e) { return AsMoment(e.Time()); }, nullptr);
Property<execution, inspector_string> const executionType_(
    "type", "types",
    +[](execution const& e) {
      static char const* const names[] = {"Start Sampling", "Application Start", "Application End",
                                          "End Sampling"};
      if (e.EventType() >= 4) throw NoSuchObject();
      return Text(names[e.EventType()]);
    },
    nullptr);
Property<execution, inspector_string> const executionPath(
    "path", "paths", +[](execution const& e) { return Text(e.Identifier().TextRepresentation()); }, nullptr);
Property<execution, moment> const executionModificationTime(
    "modification time", "modification times",
    +[](execution const& e) { return AsMoment(e.Identifier().modificationTime); }, nullptr);
Property<execution, inspector_string> const executionVersionInfo(
    "version info", "version infos", +[](execution const&) { return inspector_string(); }, nullptr);

PropertyByIndexOfWorld<application_usage_summary, inspector_string> const summaryOfName(
    "application usage summary", "application usage summaries",
    +[](inspector_string const& name) { return SummaryOfApplication(NameOf(name)); }, nullptr);
IteratedPropertyOfWorld<summaries_iterator, application_usage_summary> const allSummaries(
    "application usage summary", "application usage summaries", &summaries_iterator::First,
    &summaries_iterator::Next, nullptr);

using Summary = application_usage_summary;
Property<Summary, inspector_string> const summaryName(
    "name", "names", +[](Summary const& s) { return Text(s.Name()); }, nullptr);
Property<Summary, integer> const summaryRunCount(
    "total run count", "total run counts",
    +[](Summary const& s) { return integer(std::int64_t(s.RunCount())); }, nullptr);
Property<Summary, moment> const summaryFirstStart(
    "first start time", "first start times", +[](Summary const& s) { return moment(s.FirstStart()); },
    nullptr);
Property<Summary, moment> const summaryLastStart(
    "last start time", "last start times", +[](Summary const& s) { return moment(s.LastStart()); }, nullptr);
Property<Summary, moment> const summaryLastSeen(
    "last time seen", "last times seen", +[](Summary const& s) { return moment(s.LastSeen()); }, nullptr);
Property<Summary, time_interval> const summaryDuration(
    "total duration", "total durations", +[](Summary const& s) { return time_interval(s.Duration()); },
    nullptr);
Property<Summary, boolean> const summaryRunning(
    "running", "runnings", +[](Summary const& s) { return boolean(s.Running() > 0); }, nullptr);
IteratedPropertyOfObject<instance_iterator, application_usage_summary_instance, Summary> const
    summaryInstances("instance", "instances", &instance_iterator::First, &instance_iterator::Next,
                     DependsOnlyOnParameters);

using Instance = application_usage_summary_instance;
Property<Instance, inspector_string> const instanceName(
    "name", "names", +[](Instance const& i) { return Text(i.Name()); }, nullptr);
Property<Instance, integer> const instanceRunCount(
    "total run count", "total run counts",
    +[](Instance const& i) { return integer(std::int64_t(i.Entry().runCount)); }, nullptr);
Property<Instance, moment> const instanceFirstStart(
    "first start time", "first start times", +[](Instance const& i) { return moment(i.Entry().firstStart); },
    nullptr);
Property<Instance, moment> const instanceLastStart(
    "last start time", "last start times", +[](Instance const& i) { return moment(i.Entry().lastStart); },
    nullptr);
Property<Instance, moment> const instanceLastSeen(
    "last time seen", "last times seen", +[](Instance const& i) { return moment(i.Entry().lastSeen); },
    nullptr);
Property<Instance, time_interval> const instanceDuration(
    "total duration", "total durations", +[](Instance const& i) { return time_interval(i.Entry().duration); },
    nullptr);
Property<Instance, integer> const instanceSize(
    "size", "sizes",
    +[](Instance const& i) {
      if (i.Entry().size > std::uint64_t(INT64_MAX)) throw NoSuchObject();
      return integer(std::int64_t(i.Entry().size));
    },
    nullptr);
Property<Instance, inspector_string> const instanceStringVersion(
    "string version", "string versions",
    +[](Instance const& i) { return inspector_string(CanonicalNFC(UTF8Ref(UsageEntryVersion(i.Entry())))); },
    nullptr);
Property<Instance, MacintoshPlatform::inspector_version> const instanceVersion(
    "version", "versions",
    +[](Instance const& i) {
      return MacintoshPlatform::AsVersion(inspector_string(UTF8Ref(UsageEntryVersion(i.Entry()))));
    },
    nullptr);
Property<Instance, inspector_string> const instanceImagePath(
    "image path", "image paths",
    +[](Instance const& i) {
      if (!i.Entry().hasImagePath) throw NoSuchObject();
      return Text(i.Entry().imagePath);
    },
    nullptr);

}  // namespace
