#include "ClientUI/Stores/ProgressStore.h"

#include <string_view>

#include "ClientUI/Stores/RequestHistory.h"

namespace {

// Now minus an age the agent sent, never before the earliest instant: a huge age does not wrap
// round into the future, and a negative one counts as none.
Instant AgeCutoff(Instant now, TimeInterval age) {
  if (age < TimeInterval(0)) return now;
  if (age >= now - ProgressStore::kEarliestInstant) return ProgressStore::kEarliestInstant;
  return now - age;
}

}  // namespace

ProgressID PendingProgressID(std::uint64_t id) {
  ProgressID key;
  key.id = id;
  key.firstSorting = true;
  return key;
}

ProgressID AnyTryProgressID(std::uint64_t id) {
  ProgressID key;
  key.id = id;
  key.anyTry = true;
  return key;
}

void ProgressInfo::UpdateStatus(ProgressNotification const& notification) {
  UIActionStatus const& status = notification.status;
  if (!status.actionStateString.IsNull()) Status.actionStateString = status.actionStateString;
  if (!status.bytesDownloaded.IsNull() && !status.bytesToDownload.IsNull())
    Status.SetDownloadStatus(*status.bytesDownloaded, *status.bytesToDownload);
  if (!status.maxRetryCount.IsNull()) Status.maxRetryCount = status.maxRetryCount;
  if (!notification.issuer.IsNull()) Issuer = notification.issuer;
  if (!notification.issuedTime.IsNull()) IssuedTime = notification.issuedTime;
  if (!notification.lastChange.IsNull()) LastChange = notification.lastChange;
  if (!notification.isTrivial.IsNull()) IsTrivial = *notification.isTrivial;
  if (!notification.noUI.IsNull()) NoUI = *notification.noUI;
}

ProgressStore::ProgressStore(PipeWriter& writer, UIClock clock) : m_writer(writer), m_clock(std::move(clock)) {}

void ProgressStore::Initialize() {
  Instant const now = m_clock();
  m_historyStart = now - kOneDay;
  SendHistoryRangeRequest(m_writer, m_historyStart, now);
}

void ProgressStore::SetHistoryModes(std::uint32_t historyMode, NullOr<TimeInterval> const& maxHistoryAge,
                                    std::uint32_t techHistoryMode, NullOr<TimeInterval> const& maxTechHistoryAge) {
  m_userHistoryMode = historyMode;
  m_maxHistoryAge = maxHistoryAge;
  m_technicianHistoryMode = techHistoryMode;
  m_maxTechHistoryAge = maxTechHistoryAge;
}

void ProgressStore::CreateProgress(ProgressID const& key, UIText title, UIText category, bool isHistory) {
  if (m_entries.count(key) != 0) return;
  m_entries.emplace(key, ProgressInfo(std::move(title), std::move(category), isHistory));
  Changed();
}

void ProgressStore::ApplyUpdate(ProgressID const& key, ProgressNotification const& notification) {
  auto const found = m_entries.find(key);
  if (found != m_entries.end()) {
    found->second.UpdateStatus(notification);
    m_entries.erase(PendingProgressID(key.id));
    return;
  }
  auto pending = m_entries.extract(PendingProgressID(key.id));
  if (pending.empty()) throw NoSuchProgressID();
  pending.mapped().UpdateStatus(notification);
  pending.key() = key;
  m_entries.insert(std::move(pending));
}

void ProgressStore::ProcessBulkUpdate(Creations creations, Updates const& updates) {
  if (creations.empty() && updates.empty()) return;
  for (auto& creation : creations) m_entries.emplace(creation.first, std::move(creation.second));
  for (auto const& update : updates) ApplyUpdate(update.first, *update.second);
  Changed();
}

bool ProgressStore::InProgress(ProgressID const& key) const {
  auto const found = m_entries.lower_bound(key);
  return found != m_entries.end() && found->first == key;
}

ProgressInfo const& ProgressStore::GetProgress(ProgressID const& key) const {
  auto const found = m_entries.lower_bound(key);
  if (found == m_entries.end() || found->first != key) throw NoSuchProgressID();
  return found->second;
}

void ProgressStore::SetTechnician(bool technician) {
  m_technician = technician;
  TechnicianChanged(technician);
}

NullOr<Instant> ProgressStore::Cutoff() const {
  NullOr<TimeInterval> const& age = m_technician ? m_maxTechHistoryAge : m_maxHistoryAge;
  if (age.IsNull()) return NullOr<Instant>();
  return NullOr<Instant>(AgeCutoff(m_clock(), *age));
}

bool ProgressStore::ShowForNoHistoryMode(ProgressInfo const& info, Instant cutoff) {
  if (!info.IsHistory) return true;
  if (info.NoUI) return false;
  if (info.LastChange.IsNull()) return false;
  return static_cast<Instant>(*info.LastChange) > cutoff;
}

bool ProgressStore::ShowForCurrentMode(ProgressInfo const& info) const {
  if (m_selectedMode == kHistoryNone) return ShowForNoHistoryMode(info, m_clock() - kOneDay);
  NullOr<Instant> const cutoff = Cutoff();
  if (!cutoff.IsNull() && !info.LastChange.IsNull() && static_cast<Instant>(*info.LastChange) < *cutoff) return false;
  if (info.NoUI && m_selectedMode == kHistoryUI) return false;
  if (info.IsTrivial && (m_selectedMode == kHistoryUI || m_selectedMode == kHistoryNonTrivial)) return false;
  return true;
}

void ProgressStore::SetSelectedMode(std::uint32_t mode) {
  if (mode == m_selectedMode) return;
  m_selectedMode = mode;
  if (mode > kHistoryNone) {
    NullOr<Instant> const cutoff = Cutoff();
    Instant const start = cutoff.IsNull() ? kEarliestInstant : *cutoff;
    if (m_loadedMode == kHistoryNone || start < m_historyStart) {
      m_loadedMode = mode;
      m_historyStart = start;
      SendHistoryRangeRequest(m_writer, start, m_clock());
    }
  }
  Changed();
}

void ProgressStore::FlushHistory() {
  if (m_loadedMode == kHistoryNone) return;
  m_loadedMode = kHistoryNone;
  m_historyStart = m_clock() - kOneDay;
  bool erased = false;
  for (auto entry = m_entries.begin(); entry != m_entries.end();) {
    if (ShowForNoHistoryMode(entry->second, m_historyStart)) {
      ++entry;
    } else {
      entry = m_entries.erase(entry);
      erased = true;
    }
  }
  if (erased) Changed();
}

void SendActionHistoryRequest(PipeWriter& writer, ProgressStore const& progress, ProgressID const& run) {
  if (!progress.InProgress(run)) return;
  SendToClient(writer, RequestActionHistory(run, NullOr<UIText>(UIText(UTF8Ref(kClientUIOriginator)))));
}

void SendHistoryRangeRequest(PipeWriter& writer, Instant start, Instant end) {
  RequestHistoryRange request;
  request.rangeStart = TimeObject(start, TimeZone(0));
  request.rangeEnd = TimeObject(end, TimeZone(0));
  request.SetOriginator(UTF8Ref(kClientUIOriginator));
  SendToClient(writer, request);
}
