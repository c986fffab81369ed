/*
 * Sets the notation records of message files aside while the files are read again, then merges,
 * reports and finally discards or restores them. Building an item runs Hold, which flushes pending
 * notations, lists the records worth keeping and moves the working file to a temporary location.
 * TransferNotation and TransferRemaining share the entry list: the first marks an entry as its
 * message returns, the second treats unmarked ones as gone, so it belongs after the new messages
 * have been transferred. The destructor chooses by m_committed between discarding and Restore.
 */
#include "Client/Evaluation/ContentStore/NotationHolder.h"

#include <sys/stat.h>

#include <exception>
#include <string>

#include "Client/Evaluation/ContentStore/MessageFile.h"
#include "Client/Evaluation/ContentStore/MessageStorePorts.h"
#include "Client/Evaluation/ContentStore/Notation.h"
#include "Client/Evaluation/ContentStore/NotationCache.h"
#include "Client/Evaluation/ContentStore/NotationFile.h"
#include "Client/Evaluation/ContentStore/NotationFileBuffer.h"
#include "Client/Sites/Store/MessageFileSite.h"
#include "Client/Sites/Store/SiteMapHolder.h"
#include "Files/FileErrors.h"
#include "Files/FileUtilities.h"

namespace {

// Action state flags of a message whose relevance another part keeps.
constexpr std::uint16_t kStateNotKept = 0x18;

}  // namespace

NotationHolderItem::NotationHolderItem(MessageFile& file, bool toDelete)
    : m_file(&file), m_site(file.Site()), m_toDelete(toDelete) {
  try {
    Hold();
  } catch (...) {
    // m_held stays as it is: if the move had already succeeded, the destructor still needs the
    // location to put the records back.
    m_entries.clear();
  }
}

void NotationHolderItem::Hold() {
  // Cached notations are released and the write buffer is flushed before anything is counted or
  // read, so that the records below carry the latest state.
  NotationCache::TheNotationCache().ReleaseAll(*m_file);
  NotationFile& notations = NotationFile::Of(*m_file);
  NotationFileBuffer::FlushFile(notations);
  // Taken before the side-lined exit, so that Restore can put the count back for a side-lined file
  // too, although none of its records are held.
  m_savedCount = notations.NotationCount();
  if (m_file->SideLined()) {
    notations.SetReadFromSiteStore(false);
    return;
  }
  std::uint32_t const count = notations.NotationCount();
  bool const inSiteStore = notations.ReadFromSiteStore();
  m_entries.reserve(count);
  PersistentMessageLocationData group;
  NotationBuffer record;
  Notation notation;
  for (std::uint32_t i = 0; i < count; ++i, ++m_recordCount) {
    notations.ReadRecord(i, record);
    notation.Unpack(record);
    // The working file ends up holding every record.
    if (inSiteStore) notations.WriteRecords(i, ConstData(record.data(), record.size()));
    PersistentMessageLocationData const& at = notation.LocationData();
    bool keep = notation.Flag(kMessageLeaf);
    // A multi-action group is kept when its range reaches outside the last kept one. After a kept
    // group at 100 to 900, one at 200 to 300 is passed over as nested, while one at 950 to 1200
    // ends past 900, so it is kept and becomes the new measure.
    if (notation.Flag(kMessageMultiActionGroup) && (at.rangeStart < group.rangeStart || at.rangeEnd > group.rangeEnd)) {
      keep = true;
      group = at;
    }
    if (!keep) continue;
    std::uint8_t kind = 0;
    if (notation.Flag(kMessageUserNotify)) kind |= kUserNotify;
    // A notation that is not relevant now still counts when its DateFalse is set; either one of
    // the two state bits rules it out again.
    if ((notation.Flag(kMessageRelevant) || notation.DateFalse() != Instant()) &&
        (notation.Action().StateFlags & kStateNotKept) == 0)
      kind |= kWasRelevant;
    // The kind may be 0: such an entry can still hand over its state and is reported to the
    // callback, but gets no line in the list file.
    m_entries.push_back({notation.CorvaneID(), i, kind});
  }
  // Merely ending a use could leave the cache's handle open on the file that is about to be moved.
  notations.WorkingFile().RealClose();
  FileLocation const working = m_file->GetNotationFileLocation();
  FileLocation const held = m_file->GetTempNotationFileLocation();
  m_file->DeleteNotationFile(false);
  // Records read from the site store leave no working file to hold; moving a missing file
  // would only wait out its retries on the main thread.
  struct stat info {};
  if (::lstat(working.LocalPath().Get(), &info) == 0) {
    ForceMoveFileWithRetry(working, held, SiteMapHolder::RetryLog());
    m_held = held;
  }
  m_file->GetNotationFile();
}

std::uint32_t NotationHolderItem::FindCorvaneID(std::uint64_t id) {
  for (Entry& entry : m_entries) {
    if (entry.id == id) {
      // Overwrites the kind bits, which makes TransferRemaining skip the entry. The match looks at
      // the id alone, so a later call with the same id finds it again.
      entry.kind = kCarriedOver;
      return entry.index;
    }
  }
  return kNotHeld;
}

NotationHolder::NotationHolder(MessageFile& file) { Add(file); }

void NotationHolder::Add(MessageFile& file) {
  m_items.insert(m_items.begin(), std::make_unique<NotationHolderItem>(file, false));
}

void NotationHolder::PrepareToDelete(MessageFile& file) {
  m_items.insert(m_items.begin(), std::make_unique<NotationHolderItem>(file, true));
}

MessageFlags NotationHolder::TransferNotation(MessageFile& file, std::uint64_t id, std::uint32_t index,
                                              PersistentMessageLocationData const& location, bool keepState) const {
  Notation notation(id, location);
  if ((location.flags & kMessageLeaf) == 0 && !keepState) {
    notation.SetRelevant(true);
  } else {
    for (auto const& item : m_items) {
      // The entry is marked before its record is read, so a message whose old state cannot be read
      // still counts as returned.
      std::uint32_t const held = item->FindCorvaneID(id);
      if (held == NotationHolderItem::kNotHeld) continue;
      try {
        if (!item->HeldLocation()) break;
        FileLocation const& from = *item->HeldLocation();
        // The held file stays open between calls. m_open is emptied before the switch, so that a
        // failed open is not taken for success by the next call.
        if (!m_open || !(*m_open == from)) {
          if (m_path.IsOpen()) m_path.Close();
          m_open.reset();
          m_path.OpenExisting(from);
          m_open = from;
        }
        NotationBuffer record;
        // Records have a fixed size and lie in index order: held index 3 starts 3 *
        // kNotationBufferSize bytes into the file.
        FileReader reader(m_path, std::uint64_t{held} * kNotationBufferSize);
        reader >> Data(record.data(), record.size());
        notation.Transfer(record);
      } catch (...) {
        // The message starts with a fresh notation.
      }
      break;
    }
  }
  file.GetNotationFile().Write(index, notation);
  return notation.Flags();
}

void NotationHolder::TransferRemaining(FileLocation const* listFile, RemainingCallback const& callback) {
  try {
    FileWritingPath list;
    std::unique_ptr<FileWriter> writer;
    for (auto const& item : m_items) {
      for (NotationHolderItem::Entry const& entry : item->Entries()) {
        if (entry.kind == NotationHolderItem::kCarriedOver) continue;
        if (callback) callback(entry.id, item->Site());
        if ((entry.kind & NotationHolderItem::kWasRelevant) == 0 || listFile == nullptr) continue;
        // Opened only for the first line to be written, so the list file is left untouched when no
        // remaining message was relevant.
        if (!writer) {
          list.OpenExistingOrNew(*listFile);
          writer = std::make_unique<FileWriter>(list, FileWriter::WritePositionEndOfFile{});
        }
        // Id 42 gives "-42" with kind 6 (2 + 4) and "!42" with kind 4; kind 2 alone was passed
        // over above.
        std::string const line = ((entry.kind & NotationHolderItem::kUserNotify) != 0 ? "-" : "!") +
                                 std::to_string(entry.id) + "\r\n";
        *writer << ConstData(line.data(), line.size());
      }
    }
  } catch (...) {
  }
}

void NotationHolder::DeleteMessageFiles() {
  for (auto const& item : m_items) {
    if (!item->ToDelete()) continue;
    try {
      item->Site().DeleteMessageFile(&item->File());
    } catch (...) {
      return;
    }
  }
}

void NotationHolder::Restore(NotationHolderItem& item) noexcept {
  MessageFile& file = item.File();
  FileLocation const working = file.GetNotationFileLocation();
  try {
    // The cached notations of the file belong to the messages read since the records were
    // held, by their new indices: they go now, while their writes still reach the records that
    // are discarded. Written later, each would replace the restored record of another message.
    NotationCache::TheNotationCache().ReleaseAll(file);
    if (NotationStorage* const current = file.NotationFileIfOpen()) {
      // Hold flushes the buffer at this point, but here whatever is buffered belongs to records
      // that are deleted next.
      if (auto* const notations = dynamic_cast<NotationFile*>(current)) NotationFileBuffer::Forget(*notations);
      current->Close();
    }
    file.DeleteNotationFile(false);
    if (item.HeldLocation()) ForceMoveFileWithRetry(*item.HeldLocation(), working, SiteMapHolder::RetryLog());
    NotationFile& notations = NotationFile::Of(file);
    notations.SetReadFromSiteStore(false);
    // The count comes last, once the held records are back at the working path it describes.
    notations.SetNotationCount(item.SavedCount());
  } catch (...) {
    try {
      // With a count of 0 the file claims no records, rather than pointing into a working file
      // whose content is uncertain.
      if (auto* const notations = dynamic_cast<NotationFile*>(file.NotationFileIfOpen())) notations->SetNotationCount(0);
    } catch (...) {
    }
    MessageStorePorts::Log("NotationHolder destructor failed to restore notation after no-commit '" +
                           std::string(AsStringView(working.Path())) + "'");
  }
}

NotationHolder::~NotationHolder() {
  if (m_committed) {
    try {
      DeleteMessageFiles();
    } catch (...) {
    }
  }
  // m_path may still be open on a held file, which the loop below deletes or moves.
  if (m_path.IsOpen()) {
    try {
      m_path.Close();
    } catch (FileIOError const& e) {
      MessageStorePorts::Log("NotationHolder::~NotationHolder - Close() failed (" + std::string(AsStringView(e.uwhat())) + ")");
    } catch (...) {
      MessageStorePorts::Log("NotationHolder::~NotationHolder - Close() failed (not FileIOError)");
    }
  }
  for (auto const& item : m_items) {
    if (m_committed) {
      // Only the item's own copy of the location is used after a commit, since DeleteMessageFiles
      // may already have removed the file behind File().
      if (item->HeldLocation()) {
        try {
          ForceNonexistence(*item->HeldLocation());
        } catch (...) {
        }
      }
    } else {
      Restore(*item);
    }
  }
}
