#pragma once
// The local system log as a store of entries: a search from the latest boot or from some
// seconds before now retains the last 1000 matching entries, oldest first, and hands them out
// one at a time. Anyone may write long entries to the log, so the entries retained also hold
// no more than 32 MiB of text together: beyond that the oldest go first. The entries come from a `LogEntrySource`; the system's is the journal, read
// through its own tool.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "Inspectors/Mac/Log/LogEntries.h"
#include "Inspectors/Mac/Log/LogFilter.h"

enum class SearchStart { SinceBoot, SinceSecondsAgo };

class LogEntrySource {
 public:
  virtual ~LogEntrySource() = default;
  // Whether the log can be read at all.
  virtual bool Available() = 0;
  // Calls `each` with every entry matching the search, oldest first. Throws
  // OsLogStoreSetupEnumeratorFailed when the search cannot be run.
  // `checkpoint`, when set, runs regularly while the source waits; what it throws ends the
  // search.
  virtual void Search(LogSearch const& search, SearchStart start, long long seconds,
                      std::function<void(EntryLog&&)> const& each, std::function<void()> const& checkpoint) = 0;
};

// The journal through "/usr/bin/journalctl" under the system root, the tool given a bounded
// time: a search that has not ended by then is ended and fails.
class JournalSource : public LogEntrySource {
 public:
  explicit JournalSource(std::chrono::milliseconds timeLimit = std::chrono::seconds(60));
  bool Available() override;
  void Search(LogSearch const& search, SearchStart start, long long seconds,
              std::function<void(EntryLog&&)> const& each, std::function<void()> const& checkpoint) override;

  // The tool's arguments for a search; `now` is the Unix time the start is counted back from.
  static std::vector<std::string> Arguments(LogSearch const& search, SearchStart start, long long seconds,
                                            long long now);

 private:
  std::chrono::milliseconds m_timeLimit;
};

class OsLogStoreIteratorWrapper {
 public:
  static constexpr std::size_t kRetained = 1000;
  static constexpr std::size_t kRetainedBytes = 32 * 1024 * 1024;

  // Reads the journal.
  explicit OsLogStoreIteratorWrapper(std::string name);
  OsLogStoreIteratorWrapper(std::string name, std::unique_ptr<LogEntrySource> source);
  ~OsLogStoreIteratorWrapper();

  // Throws OsLogStoreInitializationFailed unless the name is "local" in any case and the log
  // can be read.
  void initialize();
  void setCallback(std::function<void()> callback);
  // Runs while a search waits for the log; an exception it throws (an interrupted evaluation)
  // ends the search and the tool reading the log.
  void setCheckpoint(std::function<void()> checkpoint);
  void setupWithTimeIntervalSinceBoot(LogSearch const& search);
  // `seconds` back from now.
  void setupWithTimeIntervalSinceDays(LogSearch const& search, long long seconds);
  // Throws OsLogStoreNoMoreEntries ("No more entries") when all were handed out.
  std::unique_ptr<EntryLog> nextLog();

 private:
  struct Impl;
  void Retrieve(LogSearch const& search, SearchStart start, long long seconds);

  std::unique_ptr<Impl> m_impl;
  std::string m_name;
};
