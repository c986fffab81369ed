#pragma once
// The process-wide write buffer of notation records: while buffered writing is on, records of
// index-adjacent messages of one notation file collect here and go to the working file in one
// write when the run ends. Main thread only.

#include <cstdint>

#include "Client/Evaluation/ContentStore/NotationBuffer.h"
#include "Core/Exceptions/Exceptions.h"

class NotationFile;

// A record was to be added while references into the held ones are outstanding.
class AddNotationWhileOutstandingReference : public DebuggableException {};
// A record that does not extend the held run was to be added without a flush first.
class NotationFileBufferError : public DebuggableException {};
// A reference ended that was not into the held run.
class InvalidNotationBufferRelease : public DebuggableException {};

class NotationFileBuffer {
 public:
  // The run of at most this many records fills 4000 of the 4096 bytes of storage.
  static constexpr std::uint32_t kCapacity = 40;

  NotationFileBuffer() = delete;

  // Switching it off writes what is held; when that fails buffering stays on.
  static void SetBufferedWrite(bool on);
  static bool Buffering();
  // Writes what is held when buffering is on.
  static void FlushBufferedWrite();

  // Adds the record, after writing the held run when the record cannot extend it.
  static void Write(NotationFile& file, std::uint32_t index, NotationBuffer const& record);
  static void AddNotation(NotationFile& file, std::uint32_t index, NotationBuffer const& record);
  // Writes the held run with one write, then holds nothing; a failed write passes on and the
  // run stays held.
  static void FlushNotations();

  // The held record of that file and index, or null.
  static NotationBuffer* Record(NotationFile const& file, std::uint32_t index);
  // Copies the held record into `record` when there is one.
  static bool Holds(NotationFile const& file, std::uint32_t index, NotationBuffer& record);
  // A reference into the held run begins or ends.
  static void AddReference();
  static void ReleaseNotationBuffer(NotationBuffer const* record);
  // Drops what is held of the file without writing it, for a file whose records are discarded.
  static void Forget(NotationFile const& file) noexcept;
  // Writes what is held of the file, for a file whose working file closes.
  static void FlushFile(NotationFile const& file);

  static NotationFile const* HeldFile();
  static std::uint32_t FirstIndex();
  static std::uint32_t LastIndex();
  static std::uint32_t OutstandingReferences();
};
