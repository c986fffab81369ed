// The conversions of stored notation records from the layouts of older agents.

#include <algorithm>
#include <array>
#include <cstring>

#include "Client/Evaluation/ContentStore/NotationBufferBinder.h"
#include "Client/Evaluation/ContentStore/NotationFile.h"
#include "Client/Sites/Store/SiteNotationStatements.h"
#include "Core/Streams/DataReceiver.h"
#include "Crypto/Checksum/ChecksumReceiver.h"
#include "Files/DataReader.h"
#include "Formats/SQLite/SQLite.h"

namespace {

constexpr std::uint32_t kConversionBlockRecords = 40;
constexpr std::size_t kLegacyLayouts = 5;
constexpr std::array<std::size_t, kLegacyLayouts> kLegacySize = {76, 72, 76, 88, 92};
// What a site's action state kind keeps of the action state flags.
constexpr std::uint16_t kKeptByClearType = 0x7807;
constexpr std::uint32_t kHasBeenRelevant = 0x100;
constexpr std::uint32_t kRelevant = 0x8;

// Where a field of the 92-byte record comes from in each legacy layout: its offset and size
// there, size 0 when the layout lacks it (the field stays 0). A narrower source fills the low
// bytes of the field.
struct Field {
  std::size_t target;
  std::array<std::size_t, kLegacyLayouts> offset;
  std::array<std::size_t, kLegacyLayouts> size;
};

constexpr Field kFields[] = {
    {0, {0, 0, 0, 0, 0}, {1, 4, 4, 4, 4}},           // flags
    {4, {4, 4, 4, 4, 4}, {12, 12, 12, 12, 12}},      // range start, range end, parent offset
    {16, {20, 16, 16, 16, 16}, {4, 4, 8, 8, 8}},     // id
    {24, {24, 20, 24, 24, 24}, {16, 16, 16, 16, 16}},  // the four message dates
    {44, {40, 36, 40, 40, 44}, {1, 1, 1, 2, 2}},     // StateFlags
    {46, {41, 37, 41, 42, 46}, {1, 1, 1, 1, 1}},     // Status
    {47, {0, 0, 0, 43, 47}, {0, 0, 0, 1, 1}},        // PersistentConstraint
    {48, {42, 38, 42, 44, 48}, {2, 2, 2, 2, 2}},     // FirstActiveCount
    {50, {44, 40, 44, 46, 50}, {2, 2, 2, 2, 2}},     // ActiveCount
    {52, {46, 42, 46, 48, 52}, {2, 2, 2, 2, 2}},     // ActiveLineNumber
    {54, {56, 52, 56, 60, 64}, {2, 2, 2, 2, 2}},     // LastActiveLineNumber
    {60, {48, 44, 48, 52, 56}, {8, 8, 8, 8, 8}},     // ActiveStartTime
    {68, {60, 56, 60, 64, 68}, {8, 8, 8, 8, 8}},     // LastActiveTime
    {76, {68, 64, 68, 72, 76}, {8, 8, 8, 8, 8}},     // DistributionTime
    {84, {0, 0, 0, 80, 84}, {0, 0, 0, 8, 8}},        // ActionTime
};

using Record5 = std::array<unsigned char, kNotationBuffer5Size>;

std::uint32_t U32(unsigned char const* bytes) {
  return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
         std::uint32_t{bytes[3]} << 24;
}

void PutU32(unsigned char* bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

void ClearType(unsigned char* record) {
  record[44] &= kKeptByClearType & 0xff;
  record[45] &= kKeptByClearType >> 8;
}

std::uint32_t ReadCount(DataReader& input) {
  std::array<unsigned char, 4> count{};
  input >> Data(count.data(), count.size());
  return U32(count.data());
}

void SendChecksum(DataReceiver& checksum, ChecksumReceiver const& crc) {
  std::array<unsigned char, 4> bytes{};
  PutU32(bytes.data(), crc.Checksum());
  checksum.Receive(ConstData(bytes.data(), bytes.size()));
}

void BindSiteAndFile(sqlite3_stmt* statement, int siteIndex, std::string const& siteName, int fileIndex,
                     std::uint32_t fileId) {
  SQLite::bind_text(statement, siteIndex, siteName.data(), static_cast<int>(siteName.size()),
                    SQLite::TransientDestructor());
  SQLite::bind_int64(statement, fileIndex, fileId);
}

}  // namespace

void NotationFile::TransformLegacyNotations(DataReceiver& output, DataReader& input, Notation::NotationBufferType layout,
                                            bool clearType, NotationValidation& found) {
  std::array<unsigned char, 4> countBytes{};
  input >> Data(countBytes.data(), countBytes.size());
  std::uint32_t const count = U32(countBytes.data());
  output.Receive(ConstData(countBytes.data(), countBytes.size()));
  if (layout < Notation::kNotationBuffer5) {
    std::size_t const kind = layout;
    std::array<unsigned char, 92> legacy{};
    for (std::uint32_t i = 0; i < count; ++i) {
      input >> Data(legacy.data(), kLegacySize[kind]);
      Record5 record{};
      for (Field const& field : kFields)
        std::memcpy(record.data() + field.target, legacy.data() + field.offset[kind], field.size[kind]);
      if ((U32(record.data()) & kRelevant) != 0 || U32(record.data() + 24) != 0)
        PutU32(record.data(), U32(record.data()) | kHasBeenRelevant);
      ValidateFileNotationBuffer(record.data(), count, found);
      if (clearType) ClearType(record.data());
      output.Receive(ConstData(record.data(), record.size()));
    }
    return;
  }
  std::array<Record5, kConversionBlockRecords> block;
  for (std::uint32_t first = 0; first < count; first += kConversionBlockRecords) {
    std::uint32_t const records = std::min(kConversionBlockRecords, count - first);
    input >> Data(block[0].data(), std::size_t{records} * kNotationBuffer5Size);
    for (std::uint32_t i = 0; i < records; ++i) {
      ValidateFileNotationBuffer(block[i].data(), count, found);
      if (clearType) ClearType(block[i].data());
    }
    output.Receive(ConstData(block[0].data(), std::size_t{records} * kNotationBuffer5Size));
  }
}

void NotationFile::TransformFileNotations(sqlite3* database, DataReader& input, DataReceiver& checksum,
                                          std::string const& siteName, std::uint32_t fileId,
                                          NotationValidation& found) {
  std::uint32_t const count = ReadCount(input);
  SQLite::AutoStmt insert = SQLite::prepare(database, SiteNotationStatements::kInsertNotations);
  ChecksumReceiver crc;
  std::array<Record5, kConversionBlockRecords> block;
  for (std::uint32_t first = 0; first < count; first += kConversionBlockRecords) {
    std::uint32_t const records = std::min(kConversionBlockRecords, count - first);
    input >> Data(block[0].data(), std::size_t{records} * kNotationBuffer5Size);
    for (std::uint32_t i = 0; i < records; ++i) {
      ValidateFileNotationBuffer(block[i].data(), count, found);
      ConstData const bytes(block[i].data(), block[i].size());
      SQLite::Stepper stepper(insert);
      BindSiteAndFile(insert, 1, siteName, 2, fileId);
      SQLite::bind_int64(insert, 3, first + i);
      SQLite::bind_blob(insert, 4, bytes, nullptr);
      stepper.step();
      crc.Receive(bytes);
    }
  }
  SendChecksum(checksum, crc);
}

void NotationFile::TransformNotations(sqlite3* database, DataReceiver& checksum, std::string const& siteName,
                                      Notation::NotationBufferType layout, std::uint32_t fileId,
                                      NotationValidation& found) {
  SQLite::AutoStmt const countRows = SQLite::prepare(database, SiteNotationStatements::kSelectNotationsCount);
  std::uint32_t const count = ReadNotationCount(countRows, siteName, fileId);
  SQLite::AutoStmt const select = SQLite::prepare(database, SiteNotationStatements::kSelectNotationBufferAndSequence);
  SQLite::AutoStmt const update = SQLite::prepare(database, SiteNotationStatements::kUpdateNotation);
  ChecksumReceiver crc;
  SQLite::Stepper rows(select);
  BindSiteAndFile(select, 1, siteName, 2, fileId);
  NotationBuffer record;
  while (rows.step() == SQLite::kRow) {
    if (layout == Notation::kNotationBuffer5) {
      // The older layout lacks the download size, which the zeros after it stand for.
      NotationBuffer5 older;
      SQLite::Binder<NotationBuffer5>::Column(select, 0, older);
      record.fill(0);
      std::copy(older.begin(), older.end(), record.begin());
    } else {
      SQLite::Binder<NotationBuffer>::Column(select, 0, record);
    }
    auto const sequence = SQLite::column_int64(select, 1);
    ValidateNotationBuffer(record, count, found);
    ConstData const bytes(record.data(), record.size());
    SQLite::Stepper stepper(update);
    SQLite::bind_blob(update, 1, bytes, nullptr);
    SQLite::bind_int64(update, 2, fileId);
    SQLite::bind_int64(update, 3, sequence);
    SQLite::bind_text(update, 4, siteName.data(), static_cast<int>(siteName.size()), SQLite::TransientDestructor());
    stepper.step();
    crc.Receive(bytes);
  }
  SendChecksum(checksum, crc);
}
