#include "Client/Logging/LogService/LogManager.h"

#include "Core/ThreadName.h"

namespace {

std::string Key(UStringRef<UTF8> const& name) { return std::string(AsStringView(name)); }

// A writer's failure costs only its own messages.
template <typename Writer, typename Messages>
void Deliver(Writer* writer, Messages const& messages) {
  try {
    writer->Write(messages);
  } catch (...) {
  }
}

// Takes out what waits for a writer that is leaving and hands it over; what it cannot take is
// lost.
template <typename Writer, typename Messages>
void DeliverPending(std::map<Writer*, Messages>& pending, Writer* writer) {
  auto const found = pending.find(writer);
  if (found == pending.end()) return;
  Messages const messages = std::move(found->second);
  pending.erase(found);
  Deliver(writer, messages);
}

}  // namespace

LogManager::LogManager() { m_stopEvent.SetEvent(); }

LogManager::~LogManager() {
  try {
    JoinThread();
    FlushMessages();
  } catch (...) {
    // Exit must go on; what was still queued is lost.
  }
}

LogManager& LogManager::The() {
  static LogManager manager;
  return manager;
}

void LogManager::SetStopped(bool stopped) {
  m_stopped.store(stopped);
  if (stopped)
    m_stopEvent.SetEvent();
  else
    m_stopEvent.ResetEvent();
}

void LogManager::Start() { SetStopped(false); }

void LogManager::Stop() { SetStopped(true); }

void LogManager::CreateThread() {
  // A thread still running only ends once it sees the stop: it is stopped and joined before the
  // stop is cleared, or replacing it would wait for it forever.
  JoinThread();
  SetStopped(false);
  m_thread = AutoThread::CreateThread(*this);
}

void LogManager::JoinThread() {
  SetStopped(true);
  AutoThread thread;
  thread.Swap(m_thread);
  // `thread` joins when it goes.
}

void LogManager::Rebuild(State& state) {
  std::map<std::string, std::vector<LogWriter*>> writers;
  std::map<std::string, std::vector<FolderLogWriter*>> folderWriters;
  for (std::string const& name : state.knownNames) {
    UStringRef<UTF8> const ref = UTF8Ref(name);
    std::vector<LogWriter*>& named = writers[name];
    for (LogWriter* writer : state.writers)
      if (writer->IsWriting(ref)) named.push_back(writer);
    std::vector<FolderLogWriter*>& folderNamed = folderWriters[name];
    for (FolderLogWriter* writer : state.folderWriters)
      if (writer->IsWriting(ref)) folderNamed.push_back(writer);
  }
  state.writersByName.swap(writers);
  state.folderWritersByName.swap(folderWriters);
}

void LogManager::UpdateActiveWriters() {
  Access state = m_state.Acquire();
  Rebuild(*state);
}

void LogManager::AddWriter(LogWriter* writer) {
  Access state = m_state.Acquire();
  state->writers.insert(writer);
  Rebuild(*state);
}

void LogManager::AddFolderWriter(FolderLogWriter* writer) {
  Access state = m_state.Acquire();
  state->folderWriters.insert(writer);
  Rebuild(*state);
}

void LogManager::RemoveWriter(LogWriter* writer) {
  if (!writer) return;
  Access state = m_state.Acquire();
  state->writers.erase(writer);
  Rebuild(*state);
  DeliverPending(state->pending, writer);
}

void LogManager::RemoveFolderWriter(FolderLogWriter* writer) {
  if (!writer) return;
  Access state = m_state.Acquire();
  state->folderWriters.erase(writer);
  Rebuild(*state);
  DeliverPending(state->pendingFolder, writer);
}

void LogManager::Learn(State& state, std::string const& name) {
  if (state.knownNames.insert(name).second) Rebuild(state);
}

bool LogManager::HasWriter(UStringRef<UTF8> const& logName) {
  if (m_stopped.load()) return false;
  Access state = m_state.Acquire();
  std::string const name = Key(logName);
  Learn(*state, name);
  if (!state->writersByName[name].empty()) return true;
  return !state->folderWritersByName[name].empty();
}

template <typename Formatter>
void LogManager::Route(UStringRef<UTF8> const& logName, Formatter const& format) {
  Access state = m_state.Acquire();
  // A name nobody asked about yet has no routes: they are made now, or its message is lost.
  std::string const name = Key(logName);
  Learn(*state, name);
  // A copy: a synchronous writer that logs again may change the routing table meanwhile.
  std::vector<LogWriter*> const writers = state->writersByName[name];
  for (LogWriter* writer : writers) {
    try {
      if (writer->Sync())
        writer->Write(format(*writer).Ref());
      else
        state->pending[writer].emplace_back(format(*writer));
    } catch (...) {
      // One writer's failure costs only its own message.
    }
  }
}

template <typename Formatter>
void LogManager::RouteFolder(UStringRef<UTF8> const& logName, UStringRef<UTF8> const& folder,
                             Formatter const& format) {
  Access state = m_state.Acquire();
  std::string const name = Key(logName);
  Learn(*state, name);
  std::vector<FolderLogWriter*> const writers = state->folderWritersByName[name];
  for (FolderLogWriter* writer : writers)
    state->pendingFolder[writer].emplace_back(CopiedUString<UTF8>(folder),
                                              CopiedUString<UTF8>(format(*writer)));
}

void LogManager::QueueMessage(UStringRef<UTF8> const& logName, UStringRef<UTF8> const& text, bool flag) {
  Route(logName, [&](LogWriter& writer) { return writer.Format(logName, text, flag); });
}

void LogManager::QueueMessage(UStringRef<UTF8> const& logName, AuditFields const& audit,
                              UStringRef<UTF8> const& text) {
  Route(logName, [&](LogWriter& writer) { return writer.Format(logName, audit, text); });
}

void LogManager::QueueFolderMessage(UStringRef<UTF8> const& logName, UStringRef<UTF8> const& text,
                                    UStringRef<UTF8> const& folder) {
  RouteFolder(logName, folder, [&](FolderLogWriter& writer) { return writer.Format(logName, text); });
}

void LogManager::QueueFolderMessage(UStringRef<UTF8> const& logName, AuditFields const& audit,
                                    UStringRef<UTF8> const& text, UStringRef<UTF8> const& folder) {
  RouteFolder(logName, folder, [&](FolderLogWriter& writer) { return writer.Format(logName, audit, text); });
}

void LogManager::FlushMessages() {
  Access state = m_state.Acquire();
  // Taken out first: what is queued while the writers write waits for the next delivery.
  std::map<LogWriter*, std::vector<CopiedUString<UTF8>>> pending;
  pending.swap(state->pending);
  std::map<FolderLogWriter*, std::vector<FolderLogWriter::FolderMessage>> pendingFolder;
  pendingFolder.swap(state->pendingFolder);
  for (auto const& [writer, messages] : pending) Deliver(writer, messages);
  for (auto const& [writer, messages] : pendingFolder) Deliver(writer, messages);
}

void LogManager::operator()() {
  SetThreadName("Logging");
  for (;;) {
    bool stop = true;
    try {
      stop = MacintoshPlatform::WaitForSingleEvent(m_stopEvent, kWaitPeriod);
    } catch (...) {
      // A wait that cannot be made would turn the loop into a spin: end as if stopped.
    }
    if (stop) break;
    try {
      FlushMessages();
      UpdateActiveWriters();
    } catch (...) {
      // The thread goes on; the next period tries again.
    }
  }
  try {
    FlushMessages();
  } catch (...) {
  }
}
