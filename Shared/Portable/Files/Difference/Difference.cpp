#include "Files/Difference/Difference.h"

#include <algorithm>

#include "Core/Overflow.h"

DifferenceReceiver::~DifferenceReceiver() = default;

namespace {

constexpr unsigned char kNewData = 0x10;
constexpr unsigned char kSkip = 0x20;
constexpr unsigned char kCopy = 0x40;

unsigned int CountBytesOf(unsigned int count) {
  if (count == 0) return 0;
  if (count <= 0xFF) return 1;
  if (count <= 0xFFFF) return 2;
  if (count <= 0xFFFFFF) return 3;
  return 4;
}

}  // namespace

// --- Writer ------------------------------------------------------------------------------------

DifferenceWriter& DifferenceWriter::operator()(DataReceiver& target) {
  m_target = &target;
  return *this;
}

void DifferenceWriter::Start() {
  m_pendingCopy = 0;
  m_pendingSkip = 0;
  m_target->Start();
}

void DifferenceWriter::WriteCommand(unsigned char kind, unsigned int count) {
  unsigned int const n = CountBytesOf(count);
  unsigned char command[5];
  command[0] = static_cast<unsigned char>(kind + n);
  for (unsigned int i = 0; i < n; ++i) command[1 + i] = static_cast<unsigned char>(count >> (8 * i));
  m_target->Receive(ConstData(command, 1 + n));
}

void DifferenceWriter::FlushCopy() {
  if (m_pendingCopy == 0) return;
  WriteCommand(kCopy, m_pendingCopy);
  m_pendingCopy = 0;
}

void DifferenceWriter::FlushSkip() {
  if (m_pendingSkip == 0) return;
  WriteCommand(kSkip, m_pendingSkip);
  m_pendingSkip = 0;
}

void DifferenceWriter::SkipReferenceData(unsigned int count) {
  if (count == 0) return;
  FlushCopy();
  if (!CanAdd(m_pendingSkip, count)) FlushSkip();
  m_pendingSkip += count;
}

void DifferenceWriter::CopyReferenceData(unsigned int count) {
  if (count == 0) return;
  FlushSkip();
  // A merged count that would not fit 32 bits is written as two commands.
  if (!CanAdd(m_pendingCopy, count)) FlushCopy();
  m_pendingCopy += count;
}

void DifferenceWriter::AddNewData(ConstData data) {
  if (data.empty()) return;
  if (data.size() > 0xFFFFFFFFull) throw RequiredValueWouldOverflow();
  FlushCopy();
  WriteCommand(kNewData, static_cast<unsigned int>(data.size()));
  m_target->Receive(data);
}

void DifferenceWriter::ReceiveEnd() {
  FlushCopy();
  m_pendingSkip = 0;
  m_target->ReceiveEnd();
}

// --- Maker -------------------------------------------------------------------------------------

DifferenceMaker& DifferenceMaker::operator()(DifferenceReceiver& target) {
  m_target = &target;
  return *this;
}

void DifferenceMaker::Start() {
  m_kind = 0;
  m_count = 0;
  m_countBytesExpected = 0;
  m_countBits = 0;
  m_literalExpected = 0;
  m_target->Start();
}

void DifferenceMaker::Receive(ConstData data) {
  while (!data.empty()) {
    if (m_literalExpected != 0) {
      data = AddData(data);
    } else if (m_countBytesExpected != 0) {
      AddByteToNumber(data[0]);
      data = data.From(1);
    } else {
      StartCommand(data[0]);
      data = data.From(1);
    }
  }
}

void DifferenceMaker::StartCommand(unsigned char byte) {
  unsigned int const length = byte & 0x0F;
  if (length < 1 || length > 4) throw IllFormedDifferenceData();
  m_kind = byte & 0xF0;
  m_countBytesExpected = length;
  m_count = 0;
  m_countBits = 0;
}

void DifferenceMaker::AddByteToNumber(unsigned char byte) {
  m_count |= static_cast<unsigned int>(byte) << m_countBits;
  m_countBits += 8;
  if (--m_countBytesExpected == 0) ProcessCommand();
}

void DifferenceMaker::ProcessCommand() {
  switch (m_kind) {
    case kNewData:
      m_literalExpected = m_count;
      break;
    case kSkip:
      m_target->SkipReferenceData(m_count);
      break;
    case kCopy:
      m_target->CopyReferenceData(m_count);
      break;
    default:
      throw IllFormedDifferenceData();
  }
}

ConstData DifferenceMaker::AddData(ConstData data) {
  std::uint64_t const n = std::min<std::uint64_t>(data.size(), m_literalExpected);
  m_literalExpected -= static_cast<unsigned int>(n);
  m_target->AddNewData(data.First(n));
  return data.From(n);
}

void DifferenceMaker::ReceiveEnd() {
  if (m_countBytesExpected != 0 || m_literalExpected != 0) throw IllFormedDifferenceData();
  m_target->ReceiveEnd();
}

// --- Expander ----------------------------------------------------------------------------------

DifferenceExpander& DifferenceExpander::operator()(FileReader& reference, DataReceiver& output) {
  m_reference = &reference;
  m_output = &output;
  return *this;
}

void DifferenceExpander::Start() { m_output->Start(); }
void DifferenceExpander::ReceiveEnd() { m_output->ReceiveEnd(); }
void DifferenceExpander::AddNewData(ConstData data) { m_output->Receive(data); }

void DifferenceExpander::SkipReferenceData(unsigned int count) {
  m_reference->SetOffset(m_reference->Offset() + count);
}

void DifferenceExpander::CopyReferenceData(unsigned int count) {
  if (m_copyBuffer.size() != kCopySize) m_copyBuffer.resize(kCopySize);
  while (count != 0) {
    unsigned int const piece = std::min<unsigned int>(count, kCopySize);
    Data const room(m_copyBuffer.data(), piece);
    *m_reference >> room;
    m_output->Receive(room);
    count -= piece;
  }
}

void ApplyFileDifference(ConstData difference, FileReader& reference, DataReceiver& output) {
  DifferenceExpander expander(reference, output);
  DifferenceMaker maker(expander);
  StartReceiveAndEnd(maker, difference);
}

// --- Synchronizer ------------------------------------------------------------------------------

namespace {
constexpr std::uint32_t kLeftStride = 4;
constexpr std::uint32_t kRightStride = 5;
}  // namespace

Synchronizer::Synchronizer() : m_table(kTableSize, 0), m_marks((kTableSize + 63) / 64, 0) {}

void Synchronizer::Reset() {
  std::fill(m_table.begin(), m_table.end(), 0);
  m_leftHash = m_rightHash = 0;
  m_leftPosition = m_rightPosition = 0;
  m_leftLimit = m_rightLimit = 0;
}

void Synchronizer::SetMark(std::uint32_t slot, bool mark) {
  std::uint64_t const bit = std::uint64_t(1) << (slot & 63);
  if (mark)
    m_marks[slot >> 6] |= bit;
  else
    m_marks[slot >> 6] &= ~bit;
}

std::uint64_t Synchronizer::Synchronize(ConstBuffer& left, ConstBuffer& right) {
  if (left.AtEnd()) return SynchronizeRightTail(right);
  if (right.AtEnd()) return SynchronizeLeftTail(left);
  while (!left.AtEnd() && !right.AtEnd()) {
    m_leftHash = 2 * m_leftHash + left.ReadByte();
    if (++m_leftPosition % kLeftStride == 0) {
      std::uint32_t const slot = m_leftHash % kTableSize;
      std::uint32_t const old = m_table[slot];
      bool const oldMark = MarkOf(slot);
      m_table[slot] = m_leftPosition;
      SetMark(slot, true);
      if (!oldMark && old > m_rightLimit) return (std::uint64_t(old) << 32) | m_leftPosition;
    }
    m_rightHash = 2 * m_rightHash + right.ReadByte();
    if (++m_rightPosition % kRightStride == 0) {
      std::uint32_t const slot = m_rightHash % kTableSize;
      std::uint32_t const old = m_table[slot];
      bool const oldMark = MarkOf(slot);
      m_table[slot] = m_rightPosition;
      SetMark(slot, false);
      if (oldMark && old > m_leftLimit) return (std::uint64_t(m_rightPosition) << 32) | old;
    }
  }
  return 0;
}

std::uint64_t Synchronizer::SynchronizeLeftTail(ConstBuffer& left) {
  while (!left.AtEnd()) {
    m_leftHash = 2 * m_leftHash + left.ReadByte();
    if (++m_leftPosition % kLeftStride == 0) {
      std::uint32_t const slot = m_leftHash % kTableSize;
      if (!MarkOf(slot) && m_table[slot] > m_rightLimit)
        return (std::uint64_t(m_table[slot]) << 32) | m_leftPosition;
    }
  }
  return 0;
}

std::uint64_t Synchronizer::SynchronizeRightTail(ConstBuffer& right) {
  while (!right.AtEnd()) {
    m_rightHash = 2 * m_rightHash + right.ReadByte();
    if (++m_rightPosition % kRightStride == 0) {
      std::uint32_t const slot = m_rightHash % kTableSize;
      if (MarkOf(slot) && m_table[slot] > m_leftLimit)
        return (std::uint64_t(m_rightPosition) << 32) | m_table[slot];
    }
  }
  return 0;
}

void Synchronizer::SkipTo(std::uint32_t left, std::uint32_t right) {
  if (m_leftPosition < left) {
    m_leftPosition = m_leftLimit = left;
    m_leftHash = 0;
  }
  if (m_rightPosition < right) {
    m_rightPosition = m_rightLimit = right;
    m_rightHash = 0;
  }
}

// --- The calculation ---------------------------------------------------------------------------

namespace {

constexpr std::size_t kWindowSize = 71680;
// Unmatched bytes kept behind the scan front; older ones are given up.
constexpr std::uint64_t kBacklog = 8192;
constexpr std::uint64_t kShortestMatch = 32;

// One file's window: [0, m_end) holds data; [m_unconsumed, m_end) is not yet accounted for in
// the output; m_scan is the next byte to hash, between the two.
class DifferencingBuffer {
 public:
  explicit DifferencingBuffer(FileReader& reader) : m_reader(reader), m_window(kWindowSize) {}

  void ReadMoreData() {
    if (m_reader.Finished() || UnconsumedLength() > kBacklog) return;
    std::size_t const kept = m_end - m_unconsumed;
    std::memmove(m_window.data(), m_window.data() + m_unconsumed, kept);
    m_scan -= m_unconsumed;
    m_unconsumed = 0;
    m_end = kept;
    Buffer room(Data(m_window.data(), m_window.size()));
    room.Advance(kept);
    m_reader >> room;
    m_end = room.FilledLength();
  }

  void Consume(std::uint64_t n) {
    m_unconsumed += std::size_t(n);
    m_consumed += n;
    if (m_scan < m_unconsumed) m_scan = m_unconsumed;
  }

  bool ScanAtEnd() const { return m_scan == m_end; }
  bool ReaderFinished() const { return m_reader.Finished(); }
  std::uint64_t Consumed() const { return m_consumed; }
  std::uint64_t UnconsumedLength() const { return m_end - m_unconsumed; }
  ConstData Unconsumed() const { return ConstData(m_window.data() + m_unconsumed, m_window.data() + m_end); }
  ConstBuffer ScanCursor() const {
    return ConstBuffer(ConstData(m_window.data() + m_scan, m_window.data() + m_end));
  }
  void Scanned(ConstBuffer const& cursor) { m_scan += std::size_t(cursor.ConsumedLength()); }

 private:
  FileReader& m_reader;
  std::uint64_t m_consumed = 0;
  std::size_t m_unconsumed = 0;
  std::size_t m_scan = 0;
  std::size_t m_end = 0;
  std::vector<unsigned char> m_window;
};

void RequireBelow4GiB(FileReader const& reader) {
  if (reader.Offset() < reader.Length() && reader.Length() - reader.Offset() > 0xFFFFFFFFull)
    throw RequiredValueWouldOverflow();
}

}  // namespace

void CalculateFileDifference(FileReader& targetReader, FileReader& referenceReader,
                             DifferenceReceiver& receiver) {
  // Positions and counts are 32-bit: larger files would wrap and give a wrong difference.
  RequireBelow4GiB(targetReader);
  RequireBelow4GiB(referenceReader);
  receiver.Start();
  Synchronizer synchronizer;
  DifferencingBuffer target(targetReader);
  DifferencingBuffer reference(referenceReader);
  for (;;) {
    if (target.ScanAtEnd() && !target.ReaderFinished() && target.UnconsumedLength() > kBacklog) {
      std::uint64_t const n = target.UnconsumedLength() - kBacklog;
      receiver.AddNewData(target.Unconsumed().First(n));
      target.Consume(n);
    }
    if (reference.ScanAtEnd() && !reference.ReaderFinished() && reference.UnconsumedLength() > kBacklog) {
      std::uint64_t const n = reference.UnconsumedLength() - kBacklog;
      receiver.SkipReferenceData(static_cast<unsigned int>(n));
      reference.Consume(n);
    }
    target.ReadMoreData();
    reference.ReadMoreData();
    if (target.ScanAtEnd() && reference.ScanAtEnd()) break;

    ConstBuffer left = target.ScanCursor();
    ConstBuffer right = reference.ScanCursor();
    std::uint64_t const report = synchronizer.Synchronize(left, right);
    target.Scanned(left);
    reference.Scanned(right);
    std::uint64_t const T = report & 0xFFFFFFFFu;
    std::uint64_t const R = report >> 32;
    if (T < target.Consumed() || R < reference.Consumed()) continue;

    ConstData const t = target.Unconsumed();
    ConstData const r = reference.Unconsumed();
    std::uint64_t const tAt = T - target.Consumed();
    std::uint64_t const rAt = R - reference.Consumed();
    std::uint64_t back = 0;
    while (back < std::min(tAt, rAt) && t[tAt - back - 1] == r[rAt - back - 1]) ++back;
    std::uint64_t forward = 0;
    while (tAt + forward < t.size() && rAt + forward < r.size() && t[tAt + forward] == r[rAt + forward])
      ++forward;
    std::uint64_t const length = back + forward;
    if (length < kShortestMatch) continue;

    std::uint64_t const newBytes = tAt - back;
    if (newBytes != 0) receiver.AddNewData(t.First(newBytes));
    target.Consume(newBytes);
    std::uint64_t const skipped = rAt - back;
    if (skipped != 0) receiver.SkipReferenceData(static_cast<unsigned int>(skipped));
    reference.Consume(skipped);
    receiver.CopyReferenceData(static_cast<unsigned int>(length));
    target.Consume(length);
    reference.Consume(length);
    synchronizer.SkipTo(static_cast<std::uint32_t>(target.Consumed()),
                        static_cast<std::uint32_t>(reference.Consumed()));
  }
  if (target.UnconsumedLength() != 0) receiver.AddNewData(target.Unconsumed());
  receiver.ReceiveEnd();
}

void CalculateFileDifference(FileLocation const& target, FileLocation const& reference,
                             DataReceiver& receiver) {
  FileReadingPath targetPath(target);
  FileReadingPath referencePath(reference);
  FileReader targetReader(targetPath, 0);
  FileReader referenceReader(referencePath, 0);
  DifferenceWriter writer(receiver);
  CalculateFileDifference(targetReader, referenceReader, writer);
}
