#include "Client/Actions/Manager/Manager/PendingList.h"

#include <vector>

#include "Crypto/Checksum/ChecksumReceiver.h"

std::unique_ptr<PendingList::Entry> PendingList::head;

namespace {

PendingListCleaner pendingListCleaner;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

TimeInterval const kPingedInterval{6 * cMinimumRetryInterval.Microseconds()};

}  // namespace

std::uint32_t PendingHashChecksum(std::string_view hashText) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(hashText.size() / 2);
  for (std::size_t i = 0; i + 1 < hashText.size(); i += 2) {
    int const high = HexDigit(hashText[i]);
    int const low = HexDigit(hashText[i + 1]);
    if (high < 0 || low < 0) break;
    bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  ChecksumReceiver checksum;
  checksum.Start();
  checksum.Receive(ConstData(bytes.data(), bytes.data() + bytes.size()));
  checksum.ReceiveEnd();
  return checksum.Checksum();
}

void PendingList::Push(std::unique_ptr<Entry> entry) {
  entry->next = std::move(head);
  head = std::move(entry);
}

void PendingList::Add(std::uint64_t actionId, Instant const& since, TimeInterval const& interval,
                      std::vector<RelevantDownloadItem> const& downloads, PendingDownloadStatus status) {
  for (RelevantDownloadItem const& download : downloads) {
    auto entry = std::make_unique<Entry>();
    entry->actionId = actionId;
    entry->since = since;
    entry->interval = interval;
    entry->status = status;
    entry->byAction = download.byAction;
    entry->crc = download.byAction ? 0 : PendingHashChecksum(download.hash);
    Push(std::move(entry));
    if (download.byAction) return;
  }
}

bool PendingList::InList(std::uint64_t actionId, Instant& since, TimeInterval& interval, bool& triggered,
                         bool& ready) {
  bool pingedFileSeen = false;
  for (Entry const* entry = head.get(); entry != nullptr; entry = entry->next.get()) {
    if (entry->actionId != actionId) continue;
    since = entry->since;
    interval = entry->interval;
    triggered = entry->triggered;
    if (entry->byAction) {
      ready = entry->pinged;
      return true;
    }
    if (!entry->pinged) {
      ready = false;
      return true;
    }
    pingedFileSeen = true;
  }
  if (pingedFileSeen) ready = true;
  return pingedFileSeen;
}

namespace {

// Unlinks every entry the predicate picks; true when one was.
template <class Pick>
bool RemoveWhere(std::unique_ptr<PendingList::Entry>& first, Pick pick) {
  bool removed = false;
  std::unique_ptr<PendingList::Entry>* link = &first;
  while (*link != nullptr) {
    if (pick(**link)) {
      std::unique_ptr<PendingList::Entry> gone = std::move(*link);
      *link = std::move(gone->next);
      removed = true;
    } else {
      link = &(*link)->next;
    }
  }
  return removed;
}

}  // namespace

bool PendingList::RemoveFromList(std::uint64_t actionId) {
  return RemoveWhere(head, [actionId](Entry const& entry) { return entry.actionId == actionId; });
}

void PendingList::TriggerBlockedByBusy() {
  RemoveWhere(head, [](Entry const& entry) { return entry.status == kPendingDownloadBusy; });
}

void PendingList::SetReceivedPing(std::uint64_t actionId) {
  for (Entry* entry = head.get(); entry != nullptr; entry = entry->next.get()) {
    if (entry->actionId != actionId) continue;
    entry->pinged = true;
    entry->since = Instant::Now();
    entry->interval = kPingedInterval;
    return;
  }
}

void PendingList::SetReceivedCRCPing(std::uint32_t crc) {
  for (Entry* entry = head.get(); entry != nullptr; entry = entry->next.get()) {
    if (entry->crc != crc || entry->byAction) continue;
    entry->pinged = true;
    entry->since = Instant::Now();
    entry->interval = kPingedInterval;
  }
}

void PendingList::TriggerAll() {
  for (Entry* entry = head.get(); entry != nullptr; entry = entry->next.get()) entry->triggered = true;
}

bool PendingList::AnyPinged() {
  for (Entry const* entry = head.get(); entry != nullptr; entry = entry->next.get())
    if (entry->pinged) return true;
  return false;
}

void PendingList::Cleanup() {
  // One by one, so that a long list is not freed by a deep chain of destructors.
  while (head != nullptr) head = std::move(head->next);
}
