#include "Client/Sites/Store/SiteDataRow.h"

#include <array>

#include "Crypto/Checksum/ChecksumReceiver.h"
#include "Files/DataReader.h"
#include "Formats/SQLite/SQLite.h"

namespace {

constexpr char const kReplaceRow[] =
    "REPLACE INTO SITEDATA_INFO ( SiteName, SiteVersion, SiteType, SiteURL, Position, SiteReplyTo, Stats_StartDate, "
    "Stats_LastDate, Stats_LastScheduled, ScheduleOption, ScheduleUserRepeat, SchedulePublisherRepeat, "
    "CurrentVersion, CurrentManyVersion, Stats_TotalEvaluationTime, Stats_NumberOfEvaluations, Stats_LastStatus, "
    "Protect, Stats_FailuresCount, Stats_SkipGatheringCount, OriginatingClientVersion, XForm115Faults, "
    "LastCountedTag, SiteFlagsTag, CheckValue ) values ( ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
    "?, ?, ?, ?, ? )";
constexpr char const kSelectRow[] =
    "SELECT SiteVersion, SiteType, SiteURL, Position, SiteReplyTo,Stats_StartDate, Stats_LastDate, "
    "Stats_LastScheduled, ScheduleOption, ScheduleUserRepeat, SchedulePublisherRepeat,CurrentVersion, "
    "CurrentManyVersion, Stats_TotalEvaluationTime, Stats_NumberOfEvaluations, Stats_LastStatus,Protect, "
    "Stats_FailuresCount, Stats_SkipGatheringCount, OriginatingClientVersion, XForm115Faults,LastCountedTag, "
    "SiteFlagsTag, CheckValue FROM SITEDATA_INFO WHERE SiteName = ?";
constexpr char const kSelectVersion[] = "SELECT SiteVersion FROM SITEDATA_INFO WHERE SiteName = ?";

constexpr std::uint64_t kLastBadDate = 883'007'999;

void Feed(ChecksumReceiver& checksum, std::string const& text) {
  checksum.Receive(ConstData(reinterpret_cast<unsigned char const*>(text.data()), text.size()));
}

void FeedLittleEndian(ChecksumReceiver& checksum, std::uint64_t value, std::size_t size) {
  std::array<unsigned char, 8> bytes{};
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
  checksum.Receive(ConstData(bytes.data(), size));
}

void RowBindText(sqlite3_stmt* statement, int index, std::string const& text) {
  SQLite::bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLite::TransientDestructor());
}

std::string ColumnText(sqlite3_stmt* statement, int index) {
  unsigned char const* const text = SQLite::column_text(statement, index);
  return text == nullptr ? std::string() : std::string(reinterpret_cast<char const*>(text));
}

}  // namespace

void CalculateSiteCrc(ChecksumReceiver& checksum, SiteDataRow const& row) {
  for (std::string const* text : {&row.version, &row.type, &row.url, &row.replyTo}) Feed(checksum, *text);
  for (std::uint32_t value : {row.startDate, row.lastDate, row.lastScheduled, static_cast<std::uint32_t>(row.scheduleOption),
                              row.userRepeat, row.publisherRepeat, row.currentVersion})
    FeedLittleEndian(checksum, value, 4);
  for (std::uint32_t component : row.manyVersion) FeedLittleEndian(checksum, component, 4);
  FeedLittleEndian(checksum, static_cast<std::uint64_t>(row.totalEvaluationTime), 8);
  FeedLittleEndian(checksum, row.numberOfEvaluations, 4);
  FeedLittleEndian(checksum, static_cast<std::uint8_t>(row.lastStatus), 1);
  FeedLittleEndian(checksum, static_cast<std::uint8_t>(row.protect), 1);
  FeedLittleEndian(checksum, row.failuresCount, 4);
  FeedLittleEndian(checksum, row.skipGatheringCount, 4);
}

void CalculateMsgFileCrc(ChecksumReceiver& checksum, std::string const& fileName, std::uint32_t fileId,
                         std::uint32_t size, std::uint32_t date, std::uint32_t bits) {
  Feed(checksum, fileName);
  for (std::uint32_t value : {fileId, size, date, bits}) FeedLittleEndian(checksum, value, 4);
}

void FeedMessageFileSum(ChecksumReceiver& checksum, std::uint64_t sum) { FeedLittleEndian(checksum, sum, 8); }

void UpdateSiteDataInfo(sqlite3* database, SiteDataRow const& row) {
  SQLite::AutoStmt statement = SQLite::prepare(database, kReplaceRow);
  SQLite::Stepper stepper(statement);
  int index = 0;
  for (std::string const* text : {&row.name, &row.version, &row.type, &row.url}) RowBindText(statement, ++index, *text);
  SQLite::bind_int64(statement, ++index, row.position);
  RowBindText(statement, ++index, row.replyTo);
  for (std::int64_t value : {std::int64_t{row.startDate}, std::int64_t{row.lastDate}, std::int64_t{row.lastScheduled},
                             std::int64_t{row.scheduleOption}, std::int64_t{row.userRepeat},
                             std::int64_t{row.publisherRepeat}, std::int64_t{row.currentVersion}})
    SQLite::bind_int64(statement, ++index, value);
  std::string many;
  StringReceiver manyBytes(many);
  DataSerialize(manyBytes, ConstManyVersionRef(row.manyVersion));
  SQLite::bind_blob(statement, ++index, ConstData(reinterpret_cast<unsigned char const*>(many.data()), many.size()),
                    SQLite::TransientDestructor());
  for (std::int64_t value : {row.totalEvaluationTime, std::int64_t{row.numberOfEvaluations},
                             std::int64_t{row.lastStatus}, std::int64_t{row.protect}, std::int64_t{row.failuresCount},
                             std::int64_t{row.skipGatheringCount}})
    SQLite::bind_int64(statement, ++index, value);
  RowBindText(statement, ++index, row.originatingClientVersion);
  for (std::int64_t value : {std::int64_t{row.xform115Faults}, std::int64_t{row.lastCountedTag},
                             std::int64_t{row.siteFlagsTag}, std::int64_t{row.checkValue}})
    SQLite::bind_int64(statement, ++index, value);
  stepper.step();
}

SiteDataRow ReadSiteDataRow(sqlite3* database, std::string const& name) {
  SiteDataRow row;
  row.name = name;
  SQLite::AutoStmt statement = SQLite::prepare(database, kSelectRow);
  SQLite::Stepper stepper(statement);
  RowBindText(statement, 1, name);
  // Without a row every column reads as NULL: empty texts and zeros.
  bool const found = stepper.step() == SQLite::kRow;
  auto u32 = [&](int index) { return found ? SQLite::IntBinder<std::uint32_t>::Column(statement, index) : 0u; };
  auto text = [&](int index) { return found ? ColumnText(statement, index) : std::string(); };
  auto i32 = [&](int index) { return found ? SQLite::column_int(statement, index) : 0; };
  row.version = text(0);
  row.type = text(1);
  row.url = text(2);
  row.position = u32(3);
  row.replyTo = text(4);
  row.startDate = u32(5);
  row.lastDate = u32(6);
  row.lastScheduled = u32(7);
  row.scheduleOption = i32(8);
  row.userRepeat = u32(9);
  row.publisherRepeat = u32(10);
  row.currentVersion = u32(11);
  if (found) {
    ConstData const blob = SQLite::column_blob(statement, 12);
    if (blob.size() != 0) {
      ConstDataReader reader(blob);
      DataSerialize(reader, row.manyVersion);
    }
    row.totalEvaluationTime = SQLite::column_int64(statement, 13);
  }
  row.numberOfEvaluations = u32(14);
  row.lastStatus = i32(15);
  row.protect = i32(16);
  row.failuresCount = u32(17);
  row.skipGatheringCount = u32(18);
  row.originatingClientVersion = text(19);
  row.xform115Faults = found ? SQLite::IntBinder<std::uint8_t>::Column(statement, 20) : 0;
  row.lastCountedTag = u32(21);
  row.siteFlagsTag = u32(22);
  row.checkValue = u32(23);
  return row;
}

std::string ReadSiteVersion(sqlite3* database, std::string const& name) {
  SQLite::AutoStmt statement = SQLite::prepare(database, kSelectVersion);
  SQLite::Stepper stepper(statement);
  RowBindText(statement, 1, name);
  return stepper.step() == SQLite::kRow ? ColumnText(statement, 0) : std::string();
}

std::string GenerateCacheSizePragma(std::uint32_t pages) { return "pragma cache_size=" + std::to_string(pages); }

bool IsPlainFileName(std::string const& name) {
  return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string("/\0", 2)) == std::string::npos;
}

bool IsBadSiteDate(std::uint64_t seconds) { return seconds != 0 && seconds <= kLastBadDate; }
