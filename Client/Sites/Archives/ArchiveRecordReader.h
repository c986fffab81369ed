#pragma once
// The head of one record of a site archive's expanded stream: an optional "2" (the name is
// UTF-8), the marker ("_": a 4-byte data length; "1": an 8-byte one, full-site archives only),
// the name's length and bytes (a length of 0 ends the archive), the modification time's length
// (never 0) and text, and the data length; numbers little-endian. The data follows the head and
// is left to the caller.

#include <cstdint>
#include <optional>
#include <string>

class DataReader;

struct ArchiveRecordHead {
  bool utf8Name = false;
  // The name as the archive gives it, folder part included.
  std::string name;
  std::string time;
  std::uint64_t dataLength = 0;
};

class ArchiveRecordReader {
 public:
  // Whether the marker "1" (8-byte data lengths) is accepted: only in full-site archives.
  // Whether the time text must be one the time parser reads: site archives refuse any other;
  // unpacking an archive stream into a folder keeps the file whatever its time says.
  explicit ArchiveRecordReader(bool longLengths, bool timeMustParse = true)
      : m_longLengths(longLengths), m_timeMustParse(timeMustParse) {}

  // The next head, or none at the end record. Throws ArchiveMarkerNotRecognized,
  // ArchiveRecordWithoutTime, the time parser's error for a time it cannot read (when the time
  // must parse), and the
  // reader's end-of-data error for a stream that stops inside the head.
  std::optional<ArchiveRecordHead> Read(DataReader& reader) const;

 private:
  bool m_longLengths;
  bool m_timeMustParse;
};
