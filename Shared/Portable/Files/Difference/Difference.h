#pragma once
// Byte-level differences between two files. A difference describes a target file as commands
// played against a reference file: new bytes, reference bytes skipped, reference bytes copied.
//
// The format has no header, trailer or checksum; it is a sequence of commands to the end of the
// stream. A command is one byte, whose high four bits give the kind (0x1 new data, 0x2 skip, 0x4
// copy) and whose low four bits give how many count bytes follow (1 to 4); the count is unsigned,
// least significant byte first. New data is followed by exactly count bytes of the target. The
// reference position starts at 0 and advances by every skip and copy. Counts and positions are
// 32-bit, so both files must be shorter than 4 GiB.

#include <cstdint>
#include <vector>

#include "Core/Buffers.h"
#include "Core/Exceptions/Exceptions.h"
#include "Core/Streams/DataReceiver.h"
#include "Files/FileIO.h"
#include "Files/FileLocation.h"

class IllFormedDifferenceData : public DebuggableException {};

// The consumer of a difference: Start, any sequence of the three commands, ReceiveEnd.
class DifferenceReceiver {
 public:
  virtual ~DifferenceReceiver();
  virtual void Start() = 0;
  virtual void AddNewData(ConstData data) = 0;
  virtual void SkipReferenceData(unsigned int count) = 0;
  virtual void CopyReferenceData(unsigned int count) = 0;
  virtual void ReceiveEnd() = 0;
};

// Writes the commands in the difference format, in as few count bytes as each count needs.
// Consecutive copies and consecutive skips become one command each; a skip is written only
// before the copy that follows it, and a skip at the end is dropped.
class DifferenceWriter : public DifferenceReceiver {
 public:
  DifferenceWriter() = default;
  explicit DifferenceWriter(DataReceiver& target) : m_target(&target) {}
  DifferenceWriter& operator()(DataReceiver& target);

  void Start() override;
  void AddNewData(ConstData data) override;
  void SkipReferenceData(unsigned int count) override;
  void CopyReferenceData(unsigned int count) override;
  void ReceiveEnd() override;

  void FlushCopy();
  void FlushSkip();
  // The command byte (the kind plus the number of count bytes) and the count; a count of 0 has
  // no count bytes.
  void WriteCommand(unsigned char kind, unsigned int count);

 private:
  DataReceiver* m_target = nullptr;
  unsigned int m_pendingCopy = 0;
  unsigned int m_pendingSkip = 0;
};

// Parses the difference format into the commands. IllFormedDifferenceData for a command byte
// whose count length is not 1 to 4 (at that byte), an unknown kind (once its count is complete)
// and a stream that ends inside a command; Start begins anew after a failure. Literal bytes
// arriving in pieces reach the target in pieces: nothing is collected, whatever a count claims.
class DifferenceMaker : public DataReceiver {
 public:
  using DataReceiver::Receive;
  DifferenceMaker() = default;
  explicit DifferenceMaker(DifferenceReceiver& target) : m_target(&target) {}
  DifferenceMaker& operator()(DifferenceReceiver& target);

  void Start() override;
  void Receive(ConstData data) override;
  void ReceiveEnd() override;

 private:
  void StartCommand(unsigned char byte);
  void AddByteToNumber(unsigned char byte);
  void ProcessCommand();
  ConstData AddData(ConstData data);

  DifferenceReceiver* m_target = nullptr;
  unsigned char m_kind = 0;
  unsigned int m_count = 0;
  unsigned int m_countBytesExpected = 0;
  unsigned int m_countBits = 0;
  unsigned int m_literalExpected = 0;
};

// Rebuilds the target from the reference, whose reader's offset is the reference position. A
// copy beyond the reference's end throws the reader's end-of-file error.
class DifferenceExpander : public DifferenceReceiver {
 public:
  static constexpr std::size_t kCopySize = 32768;

  DifferenceExpander() = default;
  DifferenceExpander(FileReader& reference, DataReceiver& output)
      : m_reference(&reference), m_output(&output) {}
  DifferenceExpander& operator()(FileReader& reference, DataReceiver& output);

  void Start() override;
  void AddNewData(ConstData data) override;
  void SkipReferenceData(unsigned int count) override;
  void CopyReferenceData(unsigned int count) override;
  void ReceiveEnd() override;

 private:
  FileReader* m_reference = nullptr;
  DataReceiver* m_output = nullptr;
  std::vector<unsigned char> m_copyBuffer;
};

// Finds places where two streams agree: it hashes the last 32 bytes of each stream as it goes,
// samples every 4th position of the left (target) stream and every 5th of the right
// (reference), and reports a pair of positions whose samples landed in the same slot of a
// shared table. Reports are hints: the caller verifies them byte by byte.
class Synchronizer {
 public:
  static constexpr std::uint32_t kTableSize = 1000003;  // a prime

  Synchronizer();

  // Clears the table entries, hashes, positions and limits.
  void Reset();
  // Each answers the right position in the high 32 bits and the left position in the low 32
  // bits, or 0 when the cursors ran out without a report.
  std::uint64_t Synchronize(ConstBuffer& left, ConstBuffer& right);
  std::uint64_t SynchronizeLeftTail(ConstBuffer& left);
  std::uint64_t SynchronizeRightTail(ConstBuffer& right);
  // After a match: a side whose position is below the given one moves there, restarts its hash
  // and reports nothing from before it.
  void SkipTo(std::uint32_t left, std::uint32_t right);

  std::uint32_t LeftPosition() const { return m_leftPosition; }
  std::uint32_t RightPosition() const { return m_rightPosition; }

 private:
  bool MarkOf(std::uint32_t slot) const { return (m_marks[slot >> 6] >> (slot & 63)) & 1; }
  void SetMark(std::uint32_t slot, bool mark);

  std::uint32_t m_leftHash = 0;
  std::uint32_t m_rightHash = 0;
  std::uint32_t m_leftPosition = 0;
  std::uint32_t m_rightPosition = 0;
  std::uint32_t m_leftLimit = 0;
  std::uint32_t m_rightLimit = 0;
  std::vector<std::uint32_t> m_table;
  std::vector<std::uint64_t> m_marks;
};

// The difference of the target against the reference, written in the difference format into
// the receiver as one stream. Files of 4 GiB or more throw RequiredValueWouldOverflow before
// anything reaches the receiver.
void CalculateFileDifference(FileLocation const& target, FileLocation const& reference,
                             DataReceiver& receiver);
// The core: reads both readers from their offsets to their ends, once, front to back.
void CalculateFileDifference(FileReader& target, FileReader& reference, DifferenceReceiver& receiver);

// Applies a difference (its bytes) to the reference: the target's bytes go to the output.
void ApplyFileDifference(ConstData difference, FileReader& reference, DataReceiver& output);
