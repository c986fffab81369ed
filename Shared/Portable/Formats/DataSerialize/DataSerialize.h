#pragma once
// The binary record primitives: every value in a fixed little-endian layout without type tags
// or filler. The first argument picks the direction, so a record type can list its fields once
// in a template over the stream type.
//
// Records arrive from peers and child processes, so a reader never trusts a stored length or
// count with memory: text is read in bounded pieces as the data arrives, and sequence items are
// appended one by one as they are read; a record that claims more than it holds ends in
// NoMoreData having allocated little more than what it did hold.

#include <cstdint>
#include <string>
#include <vector>

#include "Core/Calendar.h"
#include "Core/Overflow.h"
#include "Core/Streams/DataReceiver.h"
#include "Core/StringFamily/UString.h"
#include "Core/Time.h"
#include "Files/DataReader.h"
#include "Files/FileErrors.h"
#include "Strings/IANANamedTextEncoding.h"

void DataSerialize(DataWriter& writer, bool value);
void DataSerialize(DataWriter& writer, signed char value);
void DataSerialize(DataWriter& writer, unsigned char value);
void DataSerialize(DataWriter& writer, unsigned short value);
void DataSerialize(DataWriter& writer, int value);
void DataSerialize(DataWriter& writer, unsigned int value);
void DataSerialize(DataWriter& writer, long long value);
void DataSerialize(DataWriter& writer, unsigned long long value);
void DataSerialize(DataWriter& writer, double value);
void DataSerialize(DataWriter& writer, Instant value);
void DataSerialize(DataWriter& writer, TimeInterval value);
void DataSerialize(DataWriter& writer, TimeObject const& value);
void DataSerialize(DataWriter& writer, DateRecord const& value);
void DataSerialize(DataWriter& writer, TimeOfDay const& value);
void DataSerialize(DataWriter& writer, DayOfWeek value);
// Text: the byte length, then the bytes in the text's own encoding.
void DataSerialize(DataWriter& writer, ConstData text);
template <typename E>
void DataSerialize(DataWriter& writer, UStringRef<E> const& text) requires(sizeof(typename E::Unit) == 1) {
  DataSerialize(writer, ConstData(text.begin(), text.end()));
}
template <typename E>
void DataSerialize(DataWriter& writer, AutoUString<E> const& text) requires(sizeof(typename E::Unit) == 1) {
  DataSerialize(writer, ConstData(text.begin(), text.end()));
}
template <typename E>
void DataSerialize(DataWriter& writer, CopiedUString<E> const& text) requires(sizeof(typename E::Unit) == 1) {
  DataSerialize(writer, ConstData(text.begin(), text.end()));
}
void DataSerialize(DataWriter& writer, std::string const& text);

void DataSerialize(DataReader& reader, bool& value);
void DataSerialize(DataReader& reader, signed char& value);
void DataSerialize(DataReader& reader, unsigned char& value);
void DataSerialize(DataReader& reader, unsigned short& value);
void DataSerialize(DataReader& reader, int& value);
void DataSerialize(DataReader& reader, unsigned int& value);
void DataSerialize(DataReader& reader, long long& value);
void DataSerialize(DataReader& reader, unsigned long long& value);
void DataSerialize(DataReader& reader, double& value);
void DataSerialize(DataReader& reader, Instant& value);
void DataSerialize(DataReader& reader, TimeInterval& value);
void DataSerialize(DataReader& reader, TimeObject& value);
void DataSerialize(DataReader& reader, DateRecord& value);
void DataSerialize(DataReader& reader, TimeOfDay& value);
void DataSerialize(DataReader& reader, DayOfWeek& value);
// Reads a text's length and bytes. A length of 4294967295 throws RequiredValueWouldOverflow;
// a length beyond the data throws NoMoreData. The destination keeps its encoding.
void DataSerialize(DataReader& reader, std::string& text);
void DataSerialize(DataReader& reader, AutoUString<UTF8>& text);
void DataSerialize(DataReader& reader, CopiedUString<UTF8>& text);
void DataSerialize(DataReader& reader, AutoUString<Local8Bit>& text);
void DataSerialize(DataReader& reader, CopiedUString<Local8Bit>& text);
void DataSerialize(DataReader& reader, AutoUString<IANANamedTextEncoding>& text);
void DataSerialize(DataReader& reader, CopiedUString<IANANamedTextEncoding>& text);

// The item count, then each item.
template <typename Container>
void DataSerializeContainer(DataWriter& writer, Container const& items) {
  if (items.size() > 0xFFFFFFFFull) throw RequiredValueWouldOverflow();
  DataSerialize(writer, static_cast<unsigned int>(items.size()));
  for (auto const& item : items) DataSerialize(writer, item);
}

// The earlier contents are replaced.
template <typename T>
void DataSerialize(DataReader& reader, std::vector<T>& items) {
  unsigned int count = 0;
  DataSerialize(reader, count);
  items.clear();
  for (unsigned int i = 0; i < count; ++i) {
    T item{};
    DataSerialize(reader, item);
    items.push_back(std::move(item));
  }
}

// A record as one byte string, written through its own DataSerialize between Start and
// ReceiveEnd of a collecting receiver.
template <typename Record>
std::string DataSerializeToString(Record const& record) {
  std::string bytes;
  StringReceiver receiver(bytes);
  receiver.Start();
  DataSerialize(static_cast<DataWriter&>(receiver), record);
  receiver.ReceiveEnd();
  return bytes;
}
