#include "Files/DataReader.h"

#include <algorithm>

#include "Core/Streams/DataReceiver.h"
#include "Core/Streams/LineReceiver.h"
#include "Files/FileErrors.h"
#include "Strings/TextReceivers.h"
#include "Strings/Transcoder.h"

namespace {

constexpr std::size_t kReadChunk = 4096;

constinit EmptyDataReader g_emptyDataReader;

}  // namespace

DataReader::~DataReader() = default;

bool DataReader::Unfinished() const { return !Finished(); }

void DataReader::operator>>(Data range) {
  Buffer buffer(range);
  while (!buffer.Full() && Unfinished()) {
    std::uint64_t const before = buffer.FilledLength();
    *this >> buffer;
    // A reader that stays unfinished without delivering would keep this loop turning forever.
    if (buffer.FilledLength() == before) break;
  }
  if (!buffer.Full()) throw NoMoreData();
}

DataReader& DataReader::Empty() { return g_emptyDataReader; }

// ---------------------------------------------------------------------------------------------

void EmptyDataReader::Reset() {}

bool EmptyDataReader::Finished() const { return true; }

void EmptyDataReader::operator>>(Buffer&) {}

void EmptyDataReader::operator>>(Data range) {
  if (!range.empty()) throw NoMoreData();
}

// ---------------------------------------------------------------------------------------------

void ConstDataReader::Reset() { m_remaining = ConstData(m_first, m_remaining.end()); }

bool ConstDataReader::Finished() const { return m_remaining.empty(); }

void ConstDataReader::operator>>(Buffer& buffer) {
  std::uint64_t const n = std::min(buffer.RoomLength(), m_remaining.size());
  buffer << m_remaining.First(n);
  m_remaining = m_remaining.From(n);
}

void ConstDataReader::operator>>(Data range) {
  if (m_remaining.size() < range.size()) throw NoMoreData();
  m_remaining = m_remaining >> range;
}

// ---------------------------------------------------------------------------------------------

SectionReader& SectionReader::operator()(DataReader& reader, unsigned long long length) {
  m_reader = &reader;
  m_length = length;
  m_allowance = length;
  return *this;
}

void SectionReader::Reset() {
  m_reader->Reset();
  m_allowance = m_length;
}

bool SectionReader::Finished() const { return m_allowance == 0 || m_reader->Finished(); }

void SectionReader::operator>>(Buffer& buffer) {
  std::uint64_t const room = std::min<std::uint64_t>(buffer.RoomLength(), m_allowance);
  Buffer limited(Data(buffer.Cursor(), buffer.Cursor() + room));
  *m_reader >> limited;
  std::uint64_t const read = limited.FilledLength();
  buffer.Advance(read);
  m_allowance -= read;
}

// ---------------------------------------------------------------------------------------------

void PushBackDataReader::PushBack(ConstData bytes) {
  if (bytes.size() > m_pushedBack.RoomLength()) throw PushBackBufferOverflow();
  m_pushedBack << bytes;
}

void PushBackDataReader::Reset() {
  m_reader->Reset();
  m_pushedBack.Rewind();
}

bool PushBackDataReader::Finished() const { return !Unfinished(); }

bool PushBackDataReader::Unfinished() const {
  return m_pushedBack.FilledLength() != 0 || m_reader->Unfinished();
}

void PushBackDataReader::Consume(std::uint64_t n) { m_pushedBack.ShiftOut(n); }

void PushBackDataReader::operator>>(Buffer& buffer) {
  ConstData const pending = m_pushedBack.Filled();
  if (pending.empty()) {
    *m_reader >> buffer;
    return;
  }
  std::uint64_t const room = buffer.RoomLength();
  if (pending.size() >= room) {
    buffer << pending.First(room);
    Consume(room);
    return;
  }
  buffer << pending;
  m_pushedBack.Rewind();
  *m_reader >> buffer;
}

void PushBackDataReader::operator>>(Data range) {
  ConstData const pending = m_pushedBack.Filled();
  if (pending.empty()) {
    *m_reader >> range;
    return;
  }
  if (pending.size() >= range.size()) {
    pending >> range;
    Consume(range.size());
    return;
  }
  Data const rest = range << pending;
  m_pushedBack.Rewind();
  *m_reader >> rest;
}

// ---------------------------------------------------------------------------------------------

void ReadReader(DataReader& reader, DataReceiver& receiver) {
  BufferOfSize<kReadChunk> buffer;
  receiver.Start();
  while (reader.Unfinished()) {
    reader >> buffer;
    if (buffer.FilledLength() == 0) throw NoMoreData();
    receiver.Receive(buffer.Filled());
    buffer.Rewind();
  }
  receiver.ReceiveEnd();
}

void ReadReader(DataReader& reader, LineReceiver& receiver) {
  LineMaker lines(receiver);
  ReadReader(reader, lines);
}

std::string ReadReader(DataReader& reader) {
  std::string bytes;
  StringReceiver receiver(bytes);
  ReadReader(reader, receiver);
  return bytes;
}

AutoUString<UTF8> ReadUReader(DataReader& reader) {
  AutoUString<UTF8> text;
  UStringReceiver<AutoUString<UTF8>> collector(text);
  TextEncodingDataLabeller<UTF8> labeller(collector);
  ReadReader(reader, labeller);
  return text;
}
