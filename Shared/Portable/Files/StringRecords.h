#pragma once
// One UTF-8 string inside a binary file, as agent files that keep strings in binary form store
// it:
//
//   "[", n (unsigned 32-bit, little-endian: the text's byte count plus one), "]",
//   the n - 1 bytes of the text, one zero byte.
//
// n is at most 1023, so a record is at most 1029 bytes and a reader never holds more than 1024
// bytes of one, whatever the file claims. The empty text is the seven bytes 5B 01 00 00 00 5D 00.

#include <cstdint>

#include "Core/StringFamily/UString.h"

class DataReader;
class DataWriter;

// The largest n a record may hold.
inline constexpr std::uint32_t kMaximumStringRecordCount = 1023;

// Throws FormatError, before writing anything, for a text of 1023 bytes or more.
void WriteUTF8File(UStringRef<UTF8> const& text, DataWriter& writer);
// Reads one record (a FileReader is a DataReader). A malformed record or a count above 1023
// throws FormatError; a reader that runs dry throws as it does (EndOfFileError, NoMoreData).
// The last byte is dropped when it is zero.
AutoUString<UTF8> ReadUTF8File(DataReader& reader);
