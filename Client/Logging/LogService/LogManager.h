#pragma once
// LogManager: routes named log messages from any thread to the writers that write them. A
// synchronous writer is written at once on the thread that logs; the others get their messages
// queued and delivered by the manager's thread "Logging" once a second, by FlushMessages, or
// when they are removed. The manager starts stopped: until Start, nobody is logging.
//
// Writers are called with the manager's (counted) lock held, so a writer may log again from
// inside Write without deadlocking, but must not wait for another thread that logs.

#include <atomic>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Client/Logging/LogService/LogWriter.h"
#include "Core/AutoThread.h"
#include "Core/Callable.h"
#include "Core/Event.h"
#include "Core/MutexGuarded.h"
#include "Core/Time.h"

class LogManager : public Callable<void (*)()> {
 public:
  LogManager();
  // Stops and joins the logging thread when one runs, then delivers what is still queued.
  ~LogManager() override;
  LogManager(LogManager const&) = delete;
  LogManager& operator=(LogManager const&) = delete;

  static LogManager& The();

  void Start();
  void Stop();
  // Until Start, and again after Stop, nobody is logging.
  bool IsStopped() const { return m_stopped.load(); }
  // Starts the logging thread (clearing the stop state); a thread that runs already is stopped
  // and joined first.
  void CreateThread();
  // Stops and waits for the logging thread to end.
  void JoinThread();

  // The writer is not owned; its owner removes it before destroying it.
  void AddWriter(LogWriter* writer);
  void AddFolderWriter(FolderLogWriter* writer);
  // Removes the writer and hands it what was queued for it. Null does nothing.
  void RemoveWriter(LogWriter* writer);
  void RemoveFolderWriter(FolderLogWriter* writer);

  bool HasWriter(UStringRef<UTF8> const& logName);

  // A failure of a synchronous writer reaches the caller.
  void QueueMessage(UStringRef<UTF8> const& logName, UStringRef<UTF8> const& text, bool flag);
  void QueueMessage(UStringRef<UTF8> const& logName, AuditFields const& audit, UStringRef<UTF8> const& text);
  void QueueFolderMessage(UStringRef<UTF8> const& logName, UStringRef<UTF8> const& text,
                          UStringRef<UTF8> const& folder);
  void QueueFolderMessage(UStringRef<UTF8> const& logName, AuditFields const& audit,
                          UStringRef<UTF8> const& text, UStringRef<UTF8> const& folder);

  // Delivers every pending message; a writer's failure loses its messages and nothing else.
  void FlushMessages();
  void UpdateActiveWriters();

  // The body of the logging thread.
  void operator()() override;

  // The logging thread's delivery period.
  static constexpr TimeInterval kWaitPeriod = TimeInterval::FromSeconds(1);

 private:
  struct State {
    std::set<LogWriter*> writers;
    std::map<std::string, std::vector<LogWriter*>> writersByName;
    std::map<LogWriter*, std::vector<CopiedUString<UTF8>>> pending;
    std::set<FolderLogWriter*> folderWriters;
    std::map<std::string, std::vector<FolderLogWriter*>> folderWritersByName;
    std::map<FolderLogWriter*, std::vector<FolderLogWriter::FolderMessage>> pendingFolder;
    std::set<std::string> knownNames;
  };
  using Access = MutexGuarded<State>::Accessor;

  static void Rebuild(State& state);
  // Adds the name to those routed, building its routes the first time.
  static void Learn(State& state, std::string const& name);
  template <typename Formatter>
  void Route(UStringRef<UTF8> const& logName, Formatter const& format);
  template <typename Formatter>
  void RouteFolder(UStringRef<UTF8> const& logName, UStringRef<UTF8> const& folder, Formatter const& format);
  void SetStopped(bool stopped);

  MutexGuarded<State> m_state;
  // Mirrors the stop event, so that HasWriter can answer a stopped manager without waiting.
  std::atomic<bool> m_stopped{true};
  MacintoshPlatform::EventMaster m_stopEvent;
  AutoThread m_thread;
};
