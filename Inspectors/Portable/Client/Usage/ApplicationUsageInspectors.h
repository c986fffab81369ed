#pragma once
// The application-usage history as content reads it: "application usage" turns the measure
// log's events of one application into time ranges with the number of instances running,
// "execution" lists the raw events, and "application usage summary" with its "instance"s reads
// the per-application statistics. All of them go through the process-table interface of the
// context, which the agent and the query tool both offer.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Inspectors/Portable/Contexts/Usage/ProcessIdentifier.h"
#include "Core/Bytes.h"
#include "Core/Time.h"

class execution {
 public:
  execution(std::string name, Instant time, std::uint32_t type, ProcessIdentifier identifier)
      : m_name(std::move(name)), m_time(time), m_type(type), m_identifier(std::move(identifier)) {}

  std::string const& Name() const { return m_name; }
  Instant Time() const { return m_time; }
  std::uint32_t EventType() const { return m_type; }
  ProcessIdentifier const& Identifier() const { return m_identifier; }

  // "execution".
  static char const* TypeName();

 private:
  std::string m_name;
  Instant m_time;
  std::uint32_t m_type;
  ProcessIdentifier m_identifier;
};

// One 84-byte statistics entry as the process table hands it out.
struct UsageEntry {
  std::int32_t runCount = 0;
  std::int64_t firstStart = 0;
  std::int64_t lastStart = 0;
  std::int64_t lastSeen = 0;
  std::int64_t duration = 0;
  std::uint64_t size = 0;
  unsigned char version[32] = {};
  // The process table's image carries no paths.
  bool hasImagePath = false;
  std::string imagePath;
};

inline constexpr std::size_t kUsageImageHeaderBytes = 8;
inline constexpr std::size_t kUsageEntryBytes = 84;

// The entries of an image of `count` entries after its header, little-endian.
std::vector<UsageEntry> ReadUsageEntries(unsigned char const* image, std::uint32_t count);
// The version field up to its first NUL byte, at most 32 bytes.
std::string UsageEntryVersion(UsageEntry const& entry);

class application_usage_summary {
 public:
  application_usage_summary(std::string name, std::vector<UsageEntry> entries, std::uint32_t running);

  std::string const& Name() const { return m_name; }
  std::uint32_t RunCount() const { return m_runCount; }
  std::int64_t FirstStart() const { return m_firstStart; }
  std::int64_t LastStart() const { return m_lastStart; }
  std::int64_t LastSeen() const { return m_lastSeen; }
  std::int64_t Duration() const { return m_duration; }
  std::uint32_t Running() const { return m_running; }
  std::vector<UsageEntry> const& Entries() const { return *m_entries; }
  std::shared_ptr<std::vector<UsageEntry> const> const& SharedEntries() const { return m_entries; }

  // "application usage summary".
  static char const* TypeName();

 private:
  std::string m_name;
  std::uint32_t m_runCount = 0;
  std::int64_t m_firstStart = INT64_MAX;
  std::int64_t m_lastStart = 0;
  std::int64_t m_lastSeen = 0;
  std::int64_t m_duration = 0;
  std::uint32_t m_running = 0;
  std::shared_ptr<std::vector<UsageEntry> const> m_entries;
};

class application_usage_summary_instance {
 public:
  application_usage_summary_instance(std::shared_ptr<std::vector<UsageEntry> const> entries,
                                     std::size_t index, std::string name)
      : m_entries(std::move(entries)), m_index(index), m_name(std::move(name)) {}

  UsageEntry const& Entry() const { return (*m_entries)[m_index]; }
  std::string const& Name() const { return m_name; }

  // "application usage summary instance".
  static char const* TypeName();

 private:
  std::shared_ptr<std::vector<UsageEntry> const> m_entries;
  std::size_t m_index;
  std::string m_name;
};

// The summary of one application through the context's process table; NoSuchObject when the
// table has none, the table's own error when it refuses.
application_usage_summary SummaryOfApplication(std::string const& name);

// Does nothing; a program that calls it keeps this file's registrations.
void LinkApplicationUsageInspectors();
