#pragma once
// The writers the log manager delivers to. A writer says which logs it writes, formats a
// message for its medium and writes it; a folder writer gets each message with the folder it
// is meant for. Writers are owned by whoever adds them to the manager, which must remove them
// before they go.

#include <cstdint>
#include <utility>
#include <vector>

#include "Core/NullOr.h"
#include "Core/StringFamily/OwnedUString.h"

// The fields of an audit record. The agent itself sends no audit message; the values are those
// the writers of audit records agree on.
enum class AuditMessageVersion : std::uint32_t { Version1 = 1 };
enum class AuditMessagePriority : std::uint32_t {
  Emergency,
  Alert,
  Critical,
  Error,
  Warning,
  Notice,
  Information,
  Debug
};
enum class AuditEventSource : std::uint32_t { Agent, Relay, Server };
enum class AuditEventLabel : std::uint32_t { None, Connection, Authentication, Transfer };
enum class AuditEventType : std::uint32_t { None, Success, Failure };

struct AuditFields {
  AuditMessageVersion version = AuditMessageVersion::Version1;
  AuditMessagePriority priority = AuditMessagePriority::Information;
  CopiedUString<UTF8> subject;
  AuditEventSource source = AuditEventSource::Agent;
  AuditEventLabel label = AuditEventLabel::None;
  AuditEventType type = AuditEventType::None;
  // The peer's address in its text form, when the event has a peer.
  NullOr<CopiedUString<UTF8>> peerAddress;
};

class LogWriter {
 public:
  virtual ~LogWriter() = default;

  virtual bool IsWriting(UStringRef<UTF8> const& logName) const = 0;
  virtual AutoUString<UTF8> Format(UStringRef<UTF8> const& logName, UStringRef<UTF8> const& text) = 0;
  // The flag is the message's own; writers that do not look at it format as above.
  virtual AutoUString<UTF8> Format(UStringRef<UTF8> const& logName, UStringRef<UTF8> const& text, bool flag);
  // Writers that produce audit records override this one.
  virtual AutoUString<UTF8> Format(UStringRef<UTF8> const& logName, AuditFields const& audit,
                                   UStringRef<UTF8> const& text);
  // Writes a batch in order.
  virtual void Write(std::vector<CopiedUString<UTF8>> const& messages);
  virtual void Write(UStringRef<UTF8> const& message) = 0;
  // True when the writer is written at once, on the thread that logs, instead of being queued.
  virtual bool Sync() const = 0;
};

class FolderLogWriter {
 public:
  using FolderMessage = std::pair<CopiedUString<UTF8>, CopiedUString<UTF8>>;  // folder, message

  virtual ~FolderLogWriter() = default;

  virtual bool IsWriting(UStringRef<UTF8> const& logName) const = 0;
  virtual AutoUString<UTF8> Format(UStringRef<UTF8> const& logName, UStringRef<UTF8> const& text) = 0;
  virtual AutoUString<UTF8> Format(UStringRef<UTF8> const& logName, AuditFields const& audit,
                                   UStringRef<UTF8> const& text);
  virtual void Write(std::vector<FolderMessage> const& messages) = 0;
};

// The audit form of a writer that does not produce audit records.
AutoUString<UTF8> NotImplementedAuditFormat();
