#pragma once
// The runs of actions and offers whose progress the user can follow: those taken or accepted in
// this session, those the agent reports running, and the lines of history the agent sends on
// request. Entries are keyed by run, an ID's entry made before the agent reported a try count
// sorting first. The store also decides which entries the progress list shows in each history
// mode, asks the agent for older history as the user reaches further back, and forgets that
// history again. Main thread only.

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "Client/UIChannel/Messages/ActionMessages.h"
#include "Client/UIChannel/Messages/ProgressMessages.h"
#include "ClientUI/Stores/UIClock.h"
#include "Core/Exceptions/Exceptions.h"

class PipeWriter;

class NoSuchProgressID : public DebuggableException {};

enum HistoryMode : std::uint32_t { kHistoryNone = 0, kHistoryUI = 1, kHistoryNonTrivial = 2, kHistoryAll = 3 };

struct ProgressInfo {
  ProgressInfo(UIText title, UIText category, bool isHistory)
      : Title(std::move(title)), Category(std::move(category)), IsHistory(isHistory) {}

  // Takes only what the notification carries; title and category never change.
  void UpdateStatus(ProgressNotification const& notification);

  UIActionStatus Status;
  UIText Title;
  UIText Category;
  NullOr<UIText> Issuer;
  NullOr<TimeObject> IssuedTime;
  NullOr<TimeObject> LastChange;
  bool IsTrivial = false;
  bool NoUI = false;
  bool IsHistory = false;
};

// The key of the entry made when the user takes an action or accepts an offer, before the agent
// reported its first try.
ProgressID PendingProgressID(std::uint64_t id);
// The key that finds the first entry of an ID.
ProgressID AnyTryProgressID(std::uint64_t id);

class ProgressStore {
 public:
  using Entries = std::map<ProgressID, ProgressInfo>;
  // The updates refer to notifications that outlive the call.
  using Creations = std::vector<std::pair<ProgressID, ProgressInfo>>;
  using Updates = std::vector<std::pair<ProgressID, ProgressNotification const*>>;

  static constexpr TimeInterval kOneDay = TimeInterval::FromSeconds(86'400);
  // The first instant a history range can name: 0000-01-01 00:00:00.
  static constexpr Instant kEarliestInstant = Instant(-719'528LL * 86'400 * 1'000'000);

  ProgressStore(PipeWriter& writer, UIClock clock);
  ProgressStore(ProgressStore const&) = delete;
  ProgressStore& operator=(ProgressStore const&) = delete;

  boost::signals2::signal<void()> Changed;
  boost::signals2::signal<void(bool)> TechnicianChanged;
  // Carries a line of action history to whoever listens; nothing of it is kept.
  boost::signals2::signal<void(ActionHistoryInfo const&)> HistoryInfoReceived;

  // Asks for the last day's history.
  void Initialize();
  void SetHistoryModes(std::uint32_t historyMode, NullOr<TimeInterval> const& maxHistoryAge,
                       std::uint32_t techHistoryMode, NullOr<TimeInterval> const& maxTechHistoryAge);

  // Stores a new entry unless one is stored under exactly that key.
  void CreateProgress(ProgressID const& key, UIText title, UIText category, bool isHistory);
  // Inserts the creations not stored yet, applies the updates in order (an update for a key not
  // stored moves the ID's pending entry there), then emits Changed once. Throws NoSuchProgressID,
  // without Changed, for an update that finds neither its key nor a pending entry.
  void ProcessBulkUpdate(Creations creations, Updates const& updates);

  // Both accept the any-try key.
  bool InProgress(ProgressID const& key) const;
  ProgressInfo const& GetProgress(ProgressID const& key) const;

  void SetTechnician(bool technician);
  bool Technician() const { return m_technician; }
  void SetSelectedMode(std::uint32_t mode);
  std::uint32_t SelectedMode() const { return m_selectedMode; }
  std::uint32_t LoadedMode() const { return m_loadedMode; }
  Instant HistoryStart() const { return m_historyStart; }
  std::uint32_t UserHistoryMode() const { return m_userHistoryMode; }
  std::uint32_t TechnicianHistoryMode() const { return m_technicianHistoryMode; }
  NullOr<TimeInterval> const& MaxHistoryAge() const { return m_maxHistoryAge; }
  NullOr<TimeInterval> const& MaxTechHistoryAge() const { return m_maxTechHistoryAge; }

  bool ShowForCurrentMode(ProgressInfo const& info) const;
  static bool ShowForNoHistoryMode(ProgressInfo const& info, Instant cutoff);
  bool ShowHistoryColumns() const { return m_selectedMode > 0 || m_technician; }
  // Forgets the history asked for since the last flush.
  void FlushHistory();

  Entries const& All() const { return m_entries; }

 private:
  // Now minus the age that applies; empty without an age.
  NullOr<Instant> Cutoff() const;
  void ApplyUpdate(ProgressID const& key, ProgressNotification const& notification);

  PipeWriter& m_writer;
  UIClock m_clock;
  Entries m_entries;
  bool m_technician = false;
  std::uint32_t m_userHistoryMode = kHistoryNone;
  std::uint32_t m_technicianHistoryMode = kHistoryNone;
  std::uint32_t m_selectedMode = kHistoryNone;
  std::uint32_t m_loadedMode = kHistoryNone;
  Instant m_historyStart = Instant(INT64_MAX);
  NullOr<TimeInterval> m_maxHistoryAge;
  NullOr<TimeInterval> m_maxTechHistoryAge;
};
