/*
 * Runs log searches through the journal's tool and keeps the newest matches for handing out one by
 * one. The store must be initialized first; a search then streams the tool's lines through the
 * line parser and the filter, and each match goes into a ring that sheds its oldest entries when
 * it holds too many or too much text. A finished search replaces the earlier ring, and handing out
 * starts again from the oldest entry. Tool timeouts and failed runs come out as log store errors.
 */
#include "Inspectors/Mac/Log/LogStore.h"

#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <deque>
#include <string>
#include <vector>

#include "Files/SystemRoot.h"
#include "Inspectors/Mac/Log/JournalLine.h"
#include "Processes/ToolRunner/ToolRunner.h"

namespace {

constexpr char kJournalTool[] = "/usr/bin/journalctl";
// A journal entry longer than this is not read: the reader's memory stays bounded.
constexpr std::size_t kMaxLine = 1024 * 1024;
// How long the tool may take to exit once its output has ended.
constexpr auto kExitGrace = std::chrono::seconds(30);
// The callback's rhythm during a retrieval, in entries.
constexpr std::size_t kCallbackEvery = 100;

// Counts the text alone, not the record itself. Adding and shedding must use the same sum, or the
// running total drifts.
std::size_t TextBytes(EntryLog const& entry) {
  return entry.composedMessage.size() + entry.process.size() + entry.sender.size() + entry.category.size() +
         entry.subsystem.size();
}

}  // namespace

JournalSource::JournalSource(std::chrono::milliseconds timeLimit) : m_timeLimit(timeLimit) {}

bool JournalSource::Available() {
  try {
    // Resolving the path may throw, which counts as not available.
    std::string const path = SystemRoot::ResolveMachine(kJournalTool);
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
  } catch (ExceptionPL const&) {
    return false;
  }
}

std::vector<std::string> JournalSource::Arguments(LogSearch const& search, SearchStart start, long long seconds,
                                                  long long now) {
  // Without -a the tool writes long fields as null in its JSON, and the parser would take a long
  // message as absent.
  std::vector<std::string> arguments = {"-q", "--no-pager", "-o", "json", "-a"};
  if (start == SearchStart::SinceBoot) {
    arguments.insert(arguments.end(), {"-b", "0"});
  } else {
    // With now at 1700000000 and one day back this is --since=@1699913600.
    arguments.push_back("--since=@" + std::to_string(now - seconds));
  }
  // Each match is one argument of its own: the tool reads "FIELD=value" up to the end of the
  // argument, so the process name cannot add a match of its own.
  arguments.push_back("_COMM=" + search.process);
  // The tool joins matches on different fields with "and"; the plus makes it "or", in step with
  // ProcessMatches.
  arguments.push_back("+");
  arguments.push_back("SYSLOG_IDENTIFIER=" + search.process);
  return arguments;
}

void JournalSource::Search(LogSearch const& search, SearchStart start, long long seconds,
                           std::function<void(EntryLog&&)> const& each, std::function<void()> const& checkpoint) {
  // One deadline covers the whole read, not each line, so a steady stream of lines cannot extend
  // the search.
  auto const deadline = ToolProcess::Clock::now() + m_timeLimit;
  try {
    ToolProcess tool(kJournalTool, Arguments(search, start, seconds, static_cast<long long>(std::time(nullptr))));
    if (checkpoint) tool.SetCheckpoint(checkpoint);
    std::string line;
    while (tool.ReadLine(line, kMaxLine, deadline)) {
      EntryLog entry;
      if (!ParseJournalLine(line, entry)) continue;
      if (!ProcessMatches(search, entry.process, entry.sender)) continue;
      if (!MessageMatches(search, entry.composedMessage)) continue;
      each(std::move(entry));
    }
    // The exit gets its own time, so a search that read everything just before the deadline can
    // still end well.
    tool.Finish(ToolProcess::Clock::now() + kExitGrace);
  } catch (ToolTimedOut const& e) {
    throw OsLogStoreSetupEnumeratorFailed(std::string("the journal search did not finish in time: ") + e.what());
  } catch (ToolRunFailed const& e) {
    throw OsLogStoreSetupEnumeratorFailed(std::string("the journal could not be read: ") + e.what());
  }
}

struct OsLogStoreIteratorWrapper::Impl {
  std::unique_ptr<LogEntrySource> source;
  bool open = false;
  // Oldest first. Entries before `position` have been handed out, and their slots hold null.
  std::deque<std::unique_ptr<EntryLog>> ring;
  std::size_t position = 0;
  std::function<void()> callback;
  std::function<void()> checkpoint;
};

OsLogStoreIteratorWrapper::OsLogStoreIteratorWrapper(std::string name)
    : OsLogStoreIteratorWrapper(std::move(name), std::make_unique<JournalSource>()) {}

OsLogStoreIteratorWrapper::OsLogStoreIteratorWrapper(std::string name, std::unique_ptr<LogEntrySource> source)
    : m_impl(std::make_unique<Impl>()), m_name(std::move(name)) {
  m_impl->source = std::move(source);
}

OsLogStoreIteratorWrapper::~OsLogStoreIteratorWrapper() = default;

void OsLogStoreIteratorWrapper::initialize() {
  std::string lower = m_name;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  if (lower != "local")
    throw OsLogStoreInitializationFailed("Failed to initialize OsLogStoreIterator: Invalid log archive " + m_name);
  if (!m_impl->source->Available())
    throw OsLogStoreInitializationFailed("Failed to initialize OsLogStoreIterator: the system log cannot be read");
  // Set only once both checks have passed; Retrieve refuses to search before that.
  m_impl->open = true;
}

void OsLogStoreIteratorWrapper::setCallback(std::function<void()> callback) { m_impl->callback = std::move(callback); }

void OsLogStoreIteratorWrapper::setCheckpoint(std::function<void()> checkpoint) {
  m_impl->checkpoint = std::move(checkpoint);
}

void OsLogStoreIteratorWrapper::setupWithTimeIntervalSinceBoot(LogSearch const& search) {
  Retrieve(search, SearchStart::SinceBoot, 0);
}

void OsLogStoreIteratorWrapper::setupWithTimeIntervalSinceDays(LogSearch const& search, long long seconds) {
  Retrieve(search, SearchStart::SinceSecondsAgo, seconds);
}

void OsLogStoreIteratorWrapper::Retrieve(LogSearch const& search, SearchStart start, long long seconds) {
  if (!m_impl->open) {
    throw OsLogStoreSetupEnumeratorFailed(std::string(start == SearchStart::SinceBoot
                                                          ? "Failed to set up log enumerator with interval since boot: "
                                                          : "Failed to set up log enumerator with interval since end: ") +
                                          "Log store not initialized");
  }
  // A failed search leaves the previous one's entries in place.
  std::deque<std::unique_ptr<EntryLog>> ring;
  std::size_t count = 0;
  std::size_t bytes = 0;
  m_impl->source->Search(search, start, seconds, [&](EntryLog&& entry) {
    // Measured before the move, which may leave the strings empty.
    bytes += TextBytes(entry);
    ring.push_back(std::make_unique<EntryLog>(std::move(entry)));
    // The newest entry stays whatever its length (the reader bounds each one).
    while (ring.size() > kRetained || (bytes > kRetainedBytes && ring.size() > 1)) {
      bytes -= TextBytes(*ring.front());
      ring.pop_front();
    }
    // Counts every match, shed ones included, so the callback keeps its rhythm at 100, 200 and so
    // on after the ring is full.
    if (++count % kCallbackEvery == 0 && m_impl->callback) m_impl->callback();
  }, m_impl->checkpoint);
  // Reached only when the search returned normally; an exception, the checkpoint's included, skips
  // both lines. The position indexes the ring, so it goes back to 0 together with the new one.
  m_impl->ring = std::move(ring);
  m_impl->position = 0;
}

std::unique_ptr<EntryLog> OsLogStoreIteratorWrapper::nextLog() {
  if (m_impl->position >= m_impl->ring.size()) throw OsLogStoreNoMoreEntries("No more entries");
  // Ownership passes to the caller, so an entry is handed out once and cannot be reached here
  // again.
  std::unique_ptr<EntryLog> entry = std::move(m_impl->ring[m_impl->position++]);
  if (m_impl->callback) m_impl->callback();
  return entry;
}
