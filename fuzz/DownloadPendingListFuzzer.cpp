// The download-pending list over hash texts from the relay's availability answer: one download
// per input line (a line starting with "*" is tracked by its action), the entries added, pinged
// by the checksum of each line and by the action, asked for and removed. The checksum is checked
// against a bitwise one over the same decoded bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "Client/Actions/Manager/Manager/PendingList.h"

namespace {

int Digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::uint32_t BitwiseChecksum(std::string_view text) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
    if (Digit(text[i]) < 0 || Digit(text[i + 1]) < 0) break;
    crc ^= static_cast<std::uint32_t>(Digit(text[i]) * 16 + Digit(text[i + 1])) << 24;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
  }
  return ~crc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  if (size > 4096) return 0;
  std::string_view const input(reinterpret_cast<char const*>(data), size);
  std::vector<RelevantDownloadItem> downloads;
  for (std::size_t start = 0; start <= input.size() && downloads.size() < 64;) {
    std::size_t end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    std::string_view line = input.substr(start, end - start);
    RelevantDownloadItem item;
    item.byAction = !line.empty() && line.front() == '*';
    if (item.byAction) line.remove_prefix(1);
    item.hash = std::string(line);
    if (PendingHashChecksum(item.hash) != BitwiseChecksum(item.hash)) std::abort();
    downloads.push_back(std::move(item));
    start = end + 1;
  }
  std::uint64_t const id = size % 3 + 1;
  PendingList::Add(id, Instant(1), cMinimumRetryInterval, downloads, static_cast<PendingDownloadStatus>(size % 2));
  PendingList::Add(id + 1, Instant(2), cMinimumRetryInterval, downloads, 1);
  Instant since;
  TimeInterval interval;
  bool triggered = false;
  bool ready = false;
  for (RelevantDownloadItem const& item : downloads) PendingList::SetReceivedCRCPing(PendingHashChecksum(item.hash));
  bool const listed = PendingList::InList(id, since, interval, triggered, ready);
  // Every file entry was pinged; only an action entry can still wait.
  if (listed && !ready && (downloads.empty() || !downloads.front().byAction)) {
    bool anyByAction = false;
    for (RelevantDownloadItem const& item : downloads) anyByAction = anyByAction || item.byAction;
    if (!anyByAction) std::abort();
  }
  PendingList::SetReceivedPing(id);
  PendingList::TriggerBlockedByBusy();
  PendingList::RemoveFromList(id + 1);
  PendingList::Cleanup();
  return 0;
}
