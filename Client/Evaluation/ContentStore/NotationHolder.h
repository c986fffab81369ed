#pragma once
// Keeps the notations of message files whose content is read again: their records move aside
// to a held copy, each new message with the id of a held one takes over its state, the held
// messages that did not come back are reported, and at the end the held copies are discarded
// (after Commit) or put back, so that a failed re-read leaves the old notations in place.
// Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Client/Evaluation/ContentStore/MessageFlags.h"
#include "Files/FileIO.h"
#include "Files/FileLocation.h"

class MessageFile;
class MessageFileSite;

class NotationHolderItem {
 public:
  // Entry kinds: bits of what the held message was, or kCarriedOver once a new one took it.
  static constexpr std::uint8_t kCarriedOver = 1;
  static constexpr std::uint8_t kUserNotify = 2;
  static constexpr std::uint8_t kWasRelevant = 4;
  static constexpr std::uint32_t kNotHeld = 0xffffffff;

  struct Entry {
    std::uint64_t id;
    std::uint32_t index;
    std::uint8_t kind;
  };

  // Moves the file's records to its held copy and notes the messages worth keeping; the file
  // goes on with no records. A failure leaves the item holding nothing.
  NotationHolderItem(MessageFile& file, bool toDelete);

  // The held index of the id, marking its entry carried over, or kNotHeld.
  std::uint32_t FindCorvaneID(std::uint64_t id);

  MessageFile& File() const { return *m_file; }
  MessageFileSite& Site() const { return m_site; }
  bool ToDelete() const { return m_toDelete; }
  std::optional<FileLocation> const& HeldLocation() const { return m_held; }
  std::vector<Entry> const& Entries() const { return m_entries; }
  std::uint32_t SavedCount() const { return m_savedCount; }
  std::uint32_t RecordCount() const { return m_recordCount; }

 private:
  void Hold();

  MessageFile* m_file;
  MessageFileSite& m_site;
  bool m_toDelete;
  std::optional<FileLocation> m_held;
  std::vector<Entry> m_entries;
  std::uint32_t m_savedCount = 0;
  std::uint32_t m_recordCount = 0;
};

class NotationHolder {
 public:
  using RemainingCallback = std::function<void(std::uint64_t id, MessageFileSite& site)>;

  NotationHolder() = default;
  explicit NotationHolder(MessageFile& file);
  NotationHolder(NotationHolder const&) = delete;
  NotationHolder& operator=(NotationHolder const&) = delete;
  // Committed: deletes the files prepared for deletion and the held copies. Otherwise puts
  // every held copy back, once the unreferenced cached notations of its file went into the
  // records it replaces. Never throws.
  ~NotationHolder();

  // A file whose content is being replaced.
  void Add(MessageFile& file);
  // A file to be deleted when the holder commits.
  void PrepareToDelete(MessageFile& file);
  void Commit() { m_committed = true; }
  bool Committed() const { return m_committed; }

  // Writes the notation of a new message: a group that is not to keep its state starts out
  // relevant; any other message takes over the state of the newest held message with its id.
  // Answers its flags; a failure of the write passes on.
  MessageFlags TransferNotation(MessageFile& file, std::uint64_t id, std::uint32_t index,
                                PersistentMessageLocationData const& location, bool keepState) const;
  // Tells the callback of every held message that did not come back, and appends the ones that
  // were relevant to the list file ("-" for those the user was told of, else "!", then the id
  // and CRLF). Failures end it quietly.
  void TransferRemaining(FileLocation const* listFile, RemainingCallback const& callback);
  // Deletes the files prepared for deletion from their sites; the first failure stops it.
  void DeleteMessageFiles();

  std::vector<std::unique_ptr<NotationHolderItem>> const& Items() const { return m_items; }

 private:
  void Restore(NotationHolderItem& item) noexcept;

  // Newest first.
  std::vector<std::unique_ptr<NotationHolderItem>> m_items;
  bool m_committed = false;
  mutable FileReadingPath m_path;
  mutable std::optional<FileLocation> m_open;
};
