#pragma once
// The actions that wait for their downloads: per action, when it started waiting, how long before
// the relay is asked again, why it waits (the download manager's status) and whether the relay has
// since announced the downloads, by a ping naming the action or a CRC ping naming one file by the
// checksum of its hash. Process-wide, main thread only, freed at process exit.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "Client/Actions/Execution/Parsing/ActionParsingPorts.h"
#include "Core/Time.h"

// The download manager's reason for a wait; 0 means it was busy.
using PendingDownloadStatus = std::uint32_t;
inline constexpr PendingDownloadStatus kPendingDownloadBusy = 0;

// Ten minutes: the shortest wait before the relay is asked again.
inline constexpr TimeInterval cMinimumRetryInterval{600'000'000};

// The checksum of a download's hash: CRC-32 (polynomial 0x04C11DB7, most significant bit first,
// initial value and final exclusive-or 0xFFFFFFFF) over the bytes the hexadecimal text decodes
// to. Decoding stops at the first pair that is not two hexadecimal digits.
std::uint32_t PendingHashChecksum(std::string_view hashText);

class PendingList {
 public:
  struct Entry {
    std::uint64_t actionId = 0;
    Instant since;
    // The entry stands for the whole action; else for one file, keyed by crc.
    bool byAction = false;
    std::uint32_t crc = 0;
    TimeInterval interval;
    std::unique_ptr<Entry> next;
    bool triggered = false;
    bool pinged = false;
    PendingDownloadStatus status = kPendingDownloadBusy;
  };

  // Pushes the action's entries at the head: one file entry per download keyed by its hash, up to
  // the first download tracked by its action, which gives one action entry and ends the walk.
  // Nothing for an empty list.
  static void Add(std::uint64_t actionId, Instant const& since, TimeInterval const& interval,
                  std::vector<RelevantDownloadItem> const& downloads, PendingDownloadStatus status);
  // Whether the action waits; the outputs describe the last entry examined. Ready: its action entry
  // was pinged, or every one of its file entries was.
  static bool InList(std::uint64_t actionId, Instant& since, TimeInterval& interval, bool& triggered, bool& ready);
  // Removes every entry of the action; true when one was removed.
  static bool RemoveFromList(std::uint64_t actionId);
  // Removes the entries that wait only because the download manager was busy.
  static void TriggerBlockedByBusy();
  // The first entry of the action from the head is pinged and waits an hour from now.
  static void SetReceivedPing(std::uint64_t actionId);
  // Every entry of that file, whichever action it belongs to, is pinged and waits an hour from now.
  static void SetReceivedCRCPing(std::uint32_t crc);
  // Sets `triggered` on every entry.
  static void TriggerAll();
  static bool AnyPinged();
  static void Cleanup();

  static Entry const* Head() { return head.get(); }

 private:
  static void Push(std::unique_ptr<Entry> entry);
  static std::unique_ptr<Entry> head;
};

// Frees the list at process exit.
class PendingListCleaner {
 public:
  PendingListCleaner() = default;
  PendingListCleaner(PendingListCleaner const&) = delete;
  PendingListCleaner& operator=(PendingListCleaner const&) = delete;
  ~PendingListCleaner() { PendingList::Cleanup(); }
};
