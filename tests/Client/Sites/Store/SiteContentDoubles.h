#pragma once
// Doubles of what a site's load and save need above the site store: message files that keep
// their state in the double, notations stored as fixed 100-byte records in the site store's
// rows through the shared statements, conversions of notation streams of 100-byte records,
// and a masthead loader that answers what the test says. Also the test's own bitwise
// CRC-32/BZIP2, so that stored check values are checked against an independent computation.

#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Client/Sites/Store/Site.h"
#include "Client/Sites/Store/SiteContentPorts.h"
#include "Client/Sites/Store/SiteMessageFile.h"
#include "Core/Streams/DataReceiver.h"
#include "Files/DataReader.h"
#include "Formats/SQLite/SQLite.h"

namespace zln_test {

inline constexpr std::size_t kRecordSize = 100;

// Bit by bit, most significant first, from all ones; the result is the complemented register.
inline std::uint32_t BitwiseCrc32Bzip2(std::string const& bytes) {
  // With no bytes the loop is skipped and the result is 0, which is also what a file without
  // notations gets.
  std::uint32_t reg = 0xFFFFFFFF;
  for (unsigned char byte : bytes) {
    // The byte goes into the top eight bits because the register is shifted out from the top.
    // Reading it as unsigned char keeps values from 0x80 up from being sign-extended.
    reg ^= std::uint32_t{byte} << 24;
    for (int bit = 0; bit < 8; ++bit) reg = (reg & 0x80000000) != 0 ? (reg << 1) ^ 0x04C11DB7 : reg << 1;
  }
  return ~reg;
}

// Lowest byte first: 0x01020304 with size 4 gives 04 03 02 01. The size must not exceed 8, as a
// shift by 64 bits is undefined.
inline std::string LittleEndian(std::uint64_t value, std::size_t size) {
  std::string bytes;
  for (std::size_t i = 0; i < size; ++i) bytes.push_back(static_cast<char>(value >> (8 * i)));
  return bytes;
}

class FakeFile : public SiteMessageFile {
 public:
  // The base is initialised before the members, so it sees the parameter before its content is
  // moved into the member.
  FakeFile(MessageFileSite& site, FileLocation location) : SiteMessageFile(site, location), location(std::move(location)) {}
  FileLocation const& Location() const override { return location; }
  std::uint32_t FileNumber() const override { return number; }
  bool Missing() const override { return missing; }
  bool SideLined() const override { return state.sideLined; }

  FileLocation location;
  std::uint32_t number = 0;
  bool missing = false;
  // The length in here is a fallback: FakeContent::State reports the size on disk when the file
  // can be found there.
  SiteMessageFileState state;
  std::vector<SiteFingerprint> fingerprints;
  // Number of rows WriteNotations creates. Restoring does not adjust it, so a restored file that
  // is saved again gets two rows unless the test sets another count.
  std::uint32_t notationCount = 2;
  std::uint32_t restoredChecksum = 0;
  // Adds up over repeated calls of RestoreNotations, whereas restoredChecksum holds the last
  // result.
  std::uint32_t restoredRows = 0;
};

// Each byte is (fileNumber * 31 + index * 7 + position) modulo 256. File 2, index 1 starts at 62 +
// 7 = 69 and ends at 168, so mixed-up neighbouring rows or files change the checksum.
inline std::string Record(std::uint32_t fileNumber, std::uint32_t index) {
  std::string record(kRecordSize, '\0');
  for (std::size_t i = 0; i < kRecordSize; ++i) record[i] = static_cast<char>((fileNumber * 31 + index * 7 + i) & 0xFF);
  return record;
}

class FakeContent : public SiteContentStore {
 public:
  struct Restored {
    std::string location;
    std::uint64_t length;
    Instant date;
    std::uint32_t number;
    bool unprocessed, refreshPending;
  };
  // Notes one conversion call; kind is "legacy", "file" or "rows". Where a call has no layout or
  // clearType parameter, 0 or false is entered.
  struct Conversion {
    std::string kind;
    std::uint32_t layout;
    bool clearType;
  };

  void FlushDirty(Site&) override { ++flushes; }
  SiteMessageFileState State(SiteMessageFile& file) override {
    auto& f = static_cast<FakeFile&>(file);
    SiteMessageFileState state = f.state;
    // The length on disk, as the content store keeps it after the file was read.
    struct stat info {};
    // Changes the returned copy, not the file's own state. If stat fails, the length the test set
    // is returned.
    if (::stat(f.location.LocalPath().Get(), &info) == 0) state.length = static_cast<std::uint64_t>(info.st_size);
    return state;
  }
  void SetFileNumber(SiteMessageFile& file, std::uint32_t number) override { static_cast<FakeFile&>(file).number = number; }
  std::vector<SiteFingerprint> SideLinedFingerprints(SiteMessageFile& file) override {
    return static_cast<FakeFile&>(file).fingerprints;
  }
  std::uint32_t WriteNotations(SiteMessageFile& file, std::uint32_t fileNumber) override {
    auto& f = static_cast<FakeFile&>(file);
    std::string const& site = file.OwningSite().SiteStoreName();
    {
      // Old rows go first, so saving again with fewer notations leaves none behind and the same
      // indexes can be inserted anew. The block ends this Stepper before the inserts begin.
      sqlite3_stmt* const remove = Site::GetDeleteNotationsStmt();
      SQLite::Stepper stepper(remove);
      SQLite::bind_text(remove, 1, site.data(), static_cast<int>(site.size()), SQLite::TransientDestructor());
      SQLite::bind_int64(remove, 2, fileNumber);
      stepper.step();
    }
    std::string all;
    for (std::uint32_t index = 0; index < f.notationCount; ++index) {
      std::string const record = Record(fileNumber, index);
      all += record;
      sqlite3_stmt* const insert = Site::GetInsertNotationsStmt();
      // One Stepper per row, because the same shared statement is bound and run again in each
      // round.
      SQLite::Stepper stepper(insert);
      SQLite::bind_text(insert, 1, site.data(), static_cast<int>(site.size()), SQLite::TransientDestructor());
      SQLite::bind_int64(insert, 2, fileNumber);
      SQLite::bind_int64(insert, 3, index);
      SQLite::bind_blob(insert, 4, ConstData(reinterpret_cast<unsigned char const*>(record.data()), record.size()),
                        SQLite::TransientDestructor());
      stepper.step();
    }
    ++writes;
    // One checksum over the joined records, not one per row; with the default count it covers 200
    // bytes.
    return BitwiseCrc32Bzip2(all);
  }
  void SiteDataContainsNotations(SiteMessageFile&) noexcept override { ++contained; }
  SiteMessageFile& Restore(Site& site, FileLocation const& location, std::uint64_t length, Instant date,
                           std::uint32_t fileNumber, bool unprocessed, bool refreshPending) override {
    auto* const file = new FakeFile(site, location);
    file->number = fileNumber;
    // The state takes refreshPending before unprocessed, the reverse of the parameters and of
    // Restored. They are all bools, so a swap would compile without complaint.
    file->state = {length, date, refreshPending, false, unprocessed};
    restored.push_back({std::string(AsStringView(location.Path())), length, date, fileNumber, unprocessed, refreshPending});
    return *file;
  }
  void SideLine(SiteMessageFile& file, std::vector<SiteFingerprint> const& fingerprints) override {
    auto& f = static_cast<FakeFile&>(file);
    f.fingerprints = fingerprints;
    f.state.sideLined = true;
    // Missing is set together with the side-lined flag, without touching the disk.
    f.missing = true;
  }
  std::uint32_t RestoreNotations(SiteMessageFile& file, std::uint32_t fileNumber) override {
    auto& f = static_cast<FakeFile&>(file);
    std::string const& site = file.OwningSite().SiteStoreName();
    sqlite3_stmt* const select = Site::GetSelectNotationsOrderedStmt();
    SQLite::Stepper stepper(select);
    SQLite::bind_text(select, 1, site.data(), static_cast<int>(site.size()), SQLite::TransientDestructor());
    SQLite::bind_int64(select, 2, fileNumber);
    std::string all;
    while (stepper.step() == SQLite::kRow) {
      ConstData const blob = SQLite::column_blob(select, 0);
      // Copied at once, since SQLite keeps a column's blob valid only until the statement is
      // stepped again.
      all.append(reinterpret_cast<char const*>(blob.begin()), blob.size());
      ++f.restoredRows;
    }
    f.restoredChecksum = BitwiseCrc32Bzip2(all);
    return f.restoredChecksum;
  }

  // A count and that many 100-byte records, in every layout.
  static std::string ReadStream(DataReader& input) {
    std::array<unsigned char, 4> count{};
    input >> Data(count.data(), count.size());
    // Lowest byte first, so E8 03 00 00 is 1000. The last byte is widened before the shift because
    // from 0x80 up it would not fit a signed int.
    std::uint32_t const n = count[0] | count[1] << 8 | count[2] << 16 | std::uint32_t{count[3]} << 24;
    // Checked before the allocation, so a nonsensical count is not turned into a huge buffer. 1000
    // still passes, 1001 throws.
    if (n > 1000) throw FormatError();
    std::string records(n * kRecordSize, '\0');
    input >> Data(reinterpret_cast<unsigned char*>(records.data()), records.size());
    return records;
  }
  void TransformLegacyNotations(DataReceiver& output, DataReader& input, std::uint32_t layout, bool clearType,
                                SiteConversionFaults& faults) override {
    conversions.push_back({"legacy", layout, clearType});
    std::string const records = ReadStream(input);
    // Writes the count back in the form ReadStream expects, so the output can be read as a stream
    // again. The temporary string lives until the statement ends, which covers the write.
    output << ConstData(reinterpret_cast<unsigned char const*>(LittleEndian(records.size() / kRecordSize, 4).data()), 4);
    output << ConstData(reinterpret_cast<unsigned char const*>(records.data()), records.size());
    if (setActionState) faults.hasActionState = true;
  }
  void TransformFileNotations(sqlite3* database, DataReader& input, DataReceiver& checksum,
                              std::string const& siteName, std::uint32_t fileNumber,
                              SiteConversionFaults&) override {
    conversions.push_back({"file", 0, false});
    std::string const records = ReadStream(input);
    for (std::size_t index = 0; index * kRecordSize < records.size(); ++index) {
      // Prepared on the database passed in rather than taken from Site, so the rows land in the
      // one being converted.
      SQLite::AutoStmt insert = SQLite::prepare(database, "INSERT INTO NOTATION_FILE VALUES (?, ?, ?, ?)");
      SQLite::Stepper stepper(insert);
      SQLite::bind_text(insert, 1, siteName.data(), static_cast<int>(siteName.size()), SQLite::TransientDestructor());
      SQLite::bind_int64(insert, 2, fileNumber);
      SQLite::bind_int64(insert, 3, static_cast<std::int64_t>(index));
      SQLite::bind_blob(insert, 4, ConstData(reinterpret_cast<unsigned char const*>(records.data()) + index * kRecordSize, kRecordSize),
                        SQLite::TransientDestructor());
      stepper.step();
    }
    std::string const crc = LittleEndian(BitwiseCrc32Bzip2(records), 4);
    // The check value is handed over as four bytes, lowest first, and not as a number.
    checksum.Receive(ConstData(reinterpret_cast<unsigned char const*>(crc.data()), crc.size()));
  }
  void TransformNotations(sqlite3* database, DataReceiver& checksum, std::string const& siteName,
                          std::uint32_t layout, std::uint32_t fileNumber, SiteConversionFaults&) override {
    conversions.push_back({"rows", layout, false});
    // Reads the rows and leaves them unchanged. The order matters, as the same records in another
    // sequence would give a different CRC.
    SQLite::AutoStmt select = SQLite::prepare(
        database, "SELECT NotationBuffer FROM NOTATION_FILE WHERE Site_Name = ? AND File_Id = ? ORDER BY Sequence_Number");
    SQLite::Stepper stepper(select);
    SQLite::bind_text(select, 1, siteName.data(), static_cast<int>(siteName.size()), SQLite::TransientDestructor());
    SQLite::bind_int64(select, 2, fileNumber);
    std::string all;
    while (stepper.step() == SQLite::kRow) {
      ConstData const blob = SQLite::column_blob(select, 0);
      all.append(reinterpret_cast<char const*>(blob.begin()), blob.size());
    }
    std::string const crc = LittleEndian(BitwiseCrc32Bzip2(all), 4);
    checksum.Receive(ConstData(reinterpret_cast<unsigned char const*>(crc.data()), crc.size()));
  }

  int flushes = 0;
  int writes = 0;
  int contained = 0;
  // Set by a test to make the legacy conversion report an action state; false leaves the faults
  // untouched.
  bool setActionState = false;
  std::vector<Restored> restored;
  std::vector<Conversion> conversions;
};

class FakeMasthead : public SiteMastheadLoader {
 public:
  // Returns the prepared facts whatever is asked for. Both paths are appended in the same call, so
  // equal indexes in the two lists belong together.
  SiteMastheadFacts Load(FileLocation const& location, FileLocation const& alternate) override {
    locations.push_back(std::string(AsStringView(location.Path())));
    alternates.push_back(std::string(AsStringView(alternate.Path())));
    return facts;
  }
  SiteMastheadFacts facts;
  std::vector<std::string> locations;
  std::vector<std::string> alternates;
};

}  // namespace zln_test
