#include "Client/Sites/Store/SiteDataMigration.h"

#include <unistd.h>

#include <array>
#include <string_view>
#include <vector>

#include "Client/Settings/Storage/StoragePath.h"
#include "Client/Sites/Store/Site.h"
#include "Client/Sites/Store/SiteContentPorts.h"
#include "Client/Sites/Store/SiteDataRow.h"
#include "Client/Sites/Store/SiteMapHolder.h"
#include "Client/Sites/Store/SiteSchedule.h"
#include "Core/Streams/DataReceiver.h"
#include "Crypto/Checksum/ChecksumReceiver.h"
#include "Files/DataReader.h"
#include "Files/FileIO.h"
#include "Files/FileName.h"
#include "Files/FileUtilities.h"
#include "Files/FileVersion.h"
#include "Files/StringRecords.h"
#include "Formats/SQLite/SQLite.h"
#include "Inspectors/Portable/Contexts/Sites/SiteType.h"

namespace {

// What the layout versions of the file differ in.
struct LegacyLayout {
  char const* version;
  std::uint32_t notationLayout;
  bool clearType;
  bool hasManyVersion;
  bool hasOriginAndFaults;
  bool bracketedNames;
};

constexpr LegacyLayout kLegacyLayouts[] = {
    {">Version 1.0.5", 0, true, false, false, true},  {">Version 1.0.6", 0, true, false, false, true},
    {">Version 1.0.7", 0, false, false, false, true}, {">Version 1.0.8", 1, false, false, false, true},
    {">Version 1.0.9", 2, false, false, false, true}, {">Version 1.1.0", 2, false, true, false, true},
    {">Version 1.1.1", 3, false, true, false, true},  {">Version 1.1.2", 4, false, true, false, true},
    {">Version 1.1.3", 6, false, true, false, false}, {">Version 1.1.4", 6, false, true, false, false},
    {">Version 1.1.5", 6, false, true, true, false},
};

// A side-lined file keeps at most this many fingerprints.
constexpr std::uint32_t kMaximumFingerprints = 3;
constexpr std::uint32_t kWinVersionComponents = 4;
constexpr char const kReplaceMessageFile[] =
    "REPLACE INTO MESSAGEFILE_INFO ( Site_Name, File_Name, File_Id, File_Size, File_Date, File_Bits ) values          "
    "              (         ?,         ?,       ?,         ?,         ?,         ? )";
constexpr char const kMigrationDeleteSideLined[] = "DELETE FROM SIDELINED_STATE WHERE Site_Name = ? AND File_Id = ?";
constexpr char const kMigrationInsertSideLined[] =
    "INSERT INTO SIDELINED_STATE ( Site_Name, File_Id, Sequence_Number, Inspection_Fingerprint ) values              "
    "        (         ?,       ?,               ?,                      ? )";
constexpr char const kMigrationSelectSideLined[] =
    "SELECT Inspection_Fingerprint FROM SIDELINED_STATE where Site_Name = ? AND File_Id = ?";
constexpr char const kSelectMessageFiles[] =
    "SELECT File_Name, File_Id, File_Size, File_Date, File_Bits FROM MESSAGEFILE_INFO WHERE Site_Name = ? ORDER BY "
    "File_Id";

std::uint32_t ReadU32(DataReader& reader) {
  std::array<unsigned char, 4> bytes{};
  reader >> Data(bytes.data(), bytes.size());
  return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
         std::uint32_t{bytes[3]} << 24;
}

std::uint16_t ReadU16(DataReader& reader) {
  std::array<unsigned char, 2> bytes{};
  reader >> Data(bytes.data(), bytes.size());
  return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

std::uint8_t ReadU8(DataReader& reader) {
  unsigned char byte = 0;
  reader >> Data(&byte, 1);
  return byte;
}

std::uint64_t ReadU64(DataReader& reader) {
  std::uint64_t const low = ReadU32(reader);
  return low | std::uint64_t{ReadU32(reader)} << 32;
}

void WriteLittleEndian(DataWriter& writer, std::uint64_t value, std::size_t size) {
  std::array<unsigned char, 8> bytes{};
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
  writer << ConstData(bytes.data(), size);
}

std::string ReadText(DataReader& reader) { return std::string(AsStringView(ReadUTF8File(reader).Ref())); }

void WriteText(DataWriter& writer, std::string const& text) { WriteUTF8File(UTF8Ref(text), writer); }

LegacyLayout const& FindLayout(std::string const& version) {
  for (LegacyLayout const& layout : kLegacyLayouts)
    if (version == layout.version) return layout;
  throw FormatError();
}

void NoteDate(std::uint32_t seconds, SiteConversionFaults& faults) {
  if (IsBadSiteDate(seconds)) faults.badDate = true;
}

std::uint8_t FaultBits(SiteConversionFaults const& faults) {
  return static_cast<std::uint8_t>((faults.badDate ? 1 : 0) | (faults.largeId ? 2 : 0) |
                                   (faults.hasActionState ? 4 : 0));
}

SiteContentStore& Content(SiteContentStore* content) {
  if (content == nullptr) throw NoSiteContentStore();
  return *content;
}

// Everything written goes both to the output and to the file's check.
class CheckedOutput : public DataReceiver {
 public:
  using DataReceiver::Receive;
  explicit CheckedOutput(DataReceiver& output) : m_output(output) {}
  void Start() override {}
  void Receive(ConstData data) override {
    m_output.Receive(data);
    m_checksum.Receive(data);
  }
  void ReceiveEnd() override {}
  std::uint32_t Check() const { return m_checksum.Checksum(); }

 private:
  DataReceiver& m_output;
  ChecksumReceiver m_checksum;
};

std::vector<SiteFingerprint> ReadFingerprints(DataReader& reader) {
  std::uint32_t const count = ReadU32(reader);
  if (count > kMaximumFingerprints) throw FormatError();
  std::vector<SiteFingerprint> fingerprints(count);
  for (SiteFingerprint& fingerprint : fingerprints) reader >> Data(fingerprint.data(), fingerprint.size());
  return fingerprints;
}

// The two tagged values after the message files; a tag that is not there reads as 0. The text
// after them (the end mark) is read only when the file goes on.
void ReadTaggedValues(DataReader& reader, std::uint32_t& lastCountedTag, std::uint32_t& siteFlagsTag) {
  lastCountedTag = 0;
  siteFlagsTag = 0;
  if (reader.Finished()) return;
  std::string text = ReadText(reader);
  if (text == kSiteFileLastCountedTag) {
    lastCountedTag = ReadU32(reader);
    if (reader.Finished()) return;
    text = ReadText(reader);
  }
  if (text == kSiteFileSiteFlagsTag) siteFlagsTag = ReadU32(reader);
}

void BindText(sqlite3_stmt* statement, int index, std::string const& text) {
  SQLite::bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLite::TransientDestructor());
}

void TransformMessageFileInfo(sqlite3* database, std::string const& siteName, std::string const& fileName,
                              std::uint32_t fileNumber, std::uint32_t size, std::uint32_t date, std::uint32_t bits) {
  SQLite::AutoStmt statement = SQLite::prepare(database, kReplaceMessageFile);
  SQLite::Stepper stepper(statement);
  BindText(statement, 1, siteName);
  BindText(statement, 2, fileName);
  SQLite::bind_int64(statement, 3, fileNumber);
  SQLite::bind_int64(statement, 4, size);
  SQLite::bind_int64(statement, 5, date);
  SQLite::bind_int64(statement, 6, bits);
  stepper.step();
}

void TransformSideLinedStateToDb(sqlite3* database, std::string const& siteName, std::uint32_t fileNumber,
                                 std::vector<SiteFingerprint> const& fingerprints) {
  {
    SQLite::AutoStmt remove = SQLite::prepare(database, kMigrationDeleteSideLined);
    SQLite::Stepper stepper(remove);
    BindText(remove, 1, siteName);
    SQLite::bind_int64(remove, 2, fileNumber);
    stepper.step();
  }
  if (fingerprints.empty()) return;
  SQLite::AutoStmt insert = SQLite::prepare(database, kMigrationInsertSideLined);
  for (std::size_t index = 0; index < fingerprints.size(); ++index) {
    SQLite::Stepper stepper(insert);
    BindText(insert, 1, siteName);
    SQLite::bind_int64(insert, 2, fileNumber);
    SQLite::bind_int64(insert, 3, static_cast<std::int64_t>(index));
    SQLite::bind_blob(insert, 4, ConstData(fingerprints[index].data(), fingerprints[index].size()),
                      SQLite::TransientDestructor());
    stepper.step();
  }
}

std::vector<SiteFingerprint> ReadSideLinedRows(sqlite3* database, std::string const& siteName,
                                               std::uint32_t fileNumber) {
  SQLite::AutoStmt select = SQLite::prepare(database, kMigrationSelectSideLined);
  SQLite::Stepper stepper(select);
  BindText(select, 1, siteName);
  SQLite::bind_int64(select, 2, fileNumber);
  std::vector<SiteFingerprint> fingerprints;
  while (stepper.step() == SQLite::kRow) {
    SiteFingerprint fingerprint{};
    SQLite::ColumnFixedRecord(select, 0, fingerprint.data(), fingerprint.size());
    fingerprints.push_back(fingerprint);
  }
  return fingerprints;
}

FileName SiteFileName(std::string const& siteName) { return FileName(UTF8Ref(siteName)); }

// The legacy file's first two texts.
bool ReadHeader(FileLocation const& location, std::string& version) {
  FileReadingPath path(location);
  FileReader reader(path, 0);
  if (ReadText(reader) != kSiteFileMarker) return false;
  version = ReadText(reader);
  return true;
}

bool MigrationFileExists(FileLocation const& location) { return ::access(location.LocalPath().Get(), F_OK) == 0; }

}  // namespace

std::string ReadBracketedName(DataReader& reader) {
  if (ReadU8(reader) != '[') throw FormatError();
  std::uint32_t const length = ReadU32(reader);
  if (ReadU8(reader) != ']' || length > kMaximumBracketedName) throw FormatError();
  std::string name(length, '\0');
  reader >> Data(reinterpret_cast<unsigned char*>(name.data()), name.size());
  return name;
}

void ConvertLegacySiteData(DataReader& input, DataReceiver& target, SiteContentStore* content) {
  CheckedOutput output(target);
  SiteConversionFaults faults;
  if (ReadText(input) != kSiteFileMarker) throw FormatError();
  WriteText(output, kSiteFileMarker);
  LegacyLayout const& layout = FindLayout(ReadText(input));
  WriteText(output, kSiteFileVersion116);
  WriteText(output, ReadText(input));  // type
  WriteText(output, ReadText(input));  // URL
  WriteLittleEndian(output, ReadU32(input), 4);  // position
  WriteText(output, ReadText(input));  // reply-to
  for (int i = 0; i < 3; ++i) {
    std::uint32_t const date = ReadU32(input);
    NoteDate(date, faults);
    WriteLittleEndian(output, date, 4);
  }
  SiteSchedule schedule;
  schedule.Read(input);
  schedule.Write(output);
  WriteLittleEndian(output, ReadU32(input), 4);  // current version
  ManyVersion manyVersion;
  if (layout.hasManyVersion) {
    std::string const text = ReadText(input);
    manyVersion = TextToManyVersion(ConstData(reinterpret_cast<unsigned char const*>(text.data()), text.size()));
  }
  auto const manyText = ManyVersionToText(manyVersion);
  WriteText(output, std::string(reinterpret_cast<char const*>(manyText.begin()), manyText.size()));
  WriteLittleEndian(output, ReadU64(input), 8);  // total evaluation time
  WriteLittleEndian(output, ReadU32(input), 4);  // evaluations
  WriteLittleEndian(output, ReadU8(input), 1);   // last status
  WriteLittleEndian(output, ReadU8(input), 1);   // protect
  WriteLittleEndian(output, ReadU32(input), 4);  // failures
  WriteLittleEndian(output, ReadU32(input), 4);  // skips

  std::uint32_t const count = ReadU32(input);
  WriteLittleEndian(output, count, 4);
  for (std::uint32_t entry = 0; entry < count; ++entry) {
    std::string const name = layout.bracketedNames ? ReadBracketedName(input) : ReadText(input);
    if (!IsPlainFileName(name)) throw FormatError();
    std::uint32_t const size = ReadU32(input);
    std::uint32_t const date = ReadU32(input);
    std::uint32_t const bits = ReadU32(input);
    NoteDate(date, faults);
    WriteText(output, name);
    for (std::uint32_t value : {size, date, bits}) WriteLittleEndian(output, value, 4);
    if ((bits & kFileBitSideLined) != 0) {
      std::vector<SiteFingerprint> const fingerprints = ReadFingerprints(input);
      WriteLittleEndian(output, fingerprints.size(), 4);
      for (SiteFingerprint const& fingerprint : fingerprints) output << ConstData(fingerprint.data(), fingerprint.size());
    } else {
      Content(content).TransformLegacyNotations(output, input, layout.notationLayout, layout.clearType, faults);
    }
  }

  std::array<std::uint32_t, kWinVersionComponents> origin{};
  std::uint32_t originCount = kWinVersionComponents;
  std::uint8_t faultByte = 0;
  if (layout.hasOriginAndFaults) {
    for (std::uint32_t& component : origin) component = ReadU16(input);
    originCount = ReadU32(input);
    faultByte = ReadU8(input);
  }
  for (std::uint32_t component : origin) WriteLittleEndian(output, component, 4);
  WriteLittleEndian(output, originCount, 4);
  WriteLittleEndian(output, faultByte | FaultBits(faults), 1);
  std::uint32_t lastCountedTag = 0;
  std::uint32_t siteFlagsTag = 0;
  ReadTaggedValues(input, lastCountedTag, siteFlagsTag);
  WriteText(output, kSiteFileLastCountedTag);
  WriteLittleEndian(output, lastCountedTag, 4);
  WriteText(output, kSiteFileSiteFlagsTag);
  WriteLittleEndian(output, siteFlagsTag, 4);
  WriteText(output, kSiteFileEnd);
  WriteLittleEndian(target, output.Check(), 4);
}

void TransformLegacySiteData(std::string const& siteName, SiteContentStore* content) {
  FileLocation const file = StoragePath::GetSiteDataFileLocation(SiteFileName(siteName));
  FileLocation const temporary = StoragePath::GetSiteDataTempFileLocation(SiteFileName(siteName));
  std::string converted;
  {
    FileReadingPath path(file);
    FileReader reader(path, 0);
    StringReceiver output(converted);
    ConvertLegacySiteData(reader, output, content);
  }
  ForceNonexistenceWithRetry(temporary, SiteMapHolder::RetryLog());
  {
    FileWritingPath path(temporary, FileWritingPath::OpenNewFile{}, FinalLink::Refuse);
    FileWriter writer(path, 0);
    writer << ConstData(reinterpret_cast<unsigned char const*>(converted.data()), converted.size());
    // The old file is replaced only by one that is on the disk in full.
    if (::fsync(path.ReadingPath().Descriptor()) != 0) MacintoshPlatform::FileReadingPath::ThrowError(errno, &temporary);
    path.Close();
  }
  ForceMoveFileWithRetry(temporary, file, SiteMapHolder::RetryLog());
}

void TransformFileSiteData(std::string const& siteName, SiteContentStore* content) {
  SQLite::AutoDatabase database = Site::OpenSiteDataDb(StoragePath::GetSiteDataDbLocation());
  SQLite::Transaction transaction(database, SQLite::Transaction::Deferred);
  FileReadingPath path(StoragePath::GetSiteDataFileLocation(SiteFileName(siteName)));
  FileReader input(path, 0);
  SiteConversionFaults faults;
  SiteDataRow row;
  row.name = siteName;
  row.version = kSiteVersion117;
  if (ReadText(input) != kSiteFileMarker) throw FormatError();
  ReadText(input);
  row.type = ReadText(input);
  row.url = ReadText(input);
  row.position = ReadU32(input);
  row.replyTo = ReadText(input);
  for (std::uint32_t* date : {&row.startDate, &row.lastDate, &row.lastScheduled}) {
    *date = ReadU32(input);
    NoteDate(*date, faults);
  }
  SiteSchedule schedule;
  schedule.Read(input);
  row.scheduleOption = schedule.option;
  row.userRepeat = schedule.userRepeat;
  row.publisherRepeat = schedule.publisherRepeat;
  row.currentVersion = ReadU32(input);
  std::string const manyText = ReadText(input);
  row.manyVersion =
      TextToManyVersion(ConstData(reinterpret_cast<unsigned char const*>(manyText.data()), manyText.size()));
  row.totalEvaluationTime = static_cast<std::int64_t>(ReadU64(input));
  row.numberOfEvaluations = ReadU32(input);
  row.lastStatus = ReadU8(input);
  row.protect = ReadU8(input);
  row.failuresCount = ReadU32(input);
  row.skipGatheringCount = ReadU32(input);
  ChecksumReceiver checksum;
  CalculateSiteCrc(checksum, row);

  std::uint32_t const count = ReadU32(input);
  std::uint64_t sum = 0;
  for (std::uint32_t number = 1; number <= count && number != 0; ++number) {
    std::string const name = ReadText(input);
    if (!IsPlainFileName(name)) throw FormatError();
    std::uint32_t const size = ReadU32(input);
    std::uint32_t const date = ReadU32(input);
    std::uint32_t const bits = ReadU32(input);
    NoteDate(date, faults);
    TransformMessageFileInfo(database, siteName, name, number, size, date, bits);
    ChecksumReceiver fileChecksum;
    CalculateMsgFileCrc(fileChecksum, name, number, size, date, bits);
    if ((bits & kFileBitSideLined) != 0)
      TransformSideLinedStateToDb(database, siteName, number, ReadFingerprints(input));
    else
      Content(content).TransformFileNotations(database, input, fileChecksum, siteName, number, faults);
    sum += fileChecksum.Checksum();
  }
  FeedMessageFileSum(checksum, sum);

  std::array<std::uint32_t, kWinVersionComponents> origin{};
  for (std::uint32_t& component : origin) component = ReadU32(input);
  std::uint32_t const originCount = ReadU32(input);
  row.originatingClientVersion = WinVersion(origin[0], origin[1], origin[2], origin[3], originCount).AsString();
  row.xform115Faults = static_cast<std::uint8_t>(ReadU8(input) | FaultBits(faults));
  ReadTaggedValues(input, row.lastCountedTag, row.siteFlagsTag);
  path.Close();
  row.checkValue = checksum.Checksum();
  UpdateSiteDataInfo(database, row);
  transaction.CommitWithRetry();
}

void TransformSiteData(sqlite3* database, std::string const& siteName, SiteContentStore* content) {
  SiteDataRow row = ReadSiteDataRow(database, siteName);
  std::uint32_t const layout = row.version == kSiteVersion117 ? 5 : 6;
  SiteType const type{std::string_view(row.type)};
  SiteConversionFaults faults;
  for (std::uint32_t date : {row.startDate, row.lastDate, row.lastScheduled}) NoteDate(date, faults);
  row.originatingClientVersion = WinVersionFromString(UTF8Ref(row.originatingClientVersion)).AsString();
  row.version = kSiteVersion;
  row.type = type.AsString();

  SQLite::Transaction transaction(database, SQLite::Transaction::Deferred);
  ChecksumReceiver checksum;
  CalculateSiteCrc(checksum, row);
  struct FileRow {
    std::string name;
    std::uint32_t number, size, date, bits;
  };
  // Read in full first: rewriting a row while the select walks the table could meet it again.
  std::vector<FileRow> files;
  {
    SQLite::AutoStmt select = SQLite::prepare(database, kSelectMessageFiles);
    SQLite::Stepper stepper(select);
    BindText(select, 1, siteName);
    while (stepper.step() == SQLite::kRow) {
      unsigned char const* const name = SQLite::column_text(select, 0);
      files.push_back({name == nullptr ? std::string() : std::string(reinterpret_cast<char const*>(name)),
                       SQLite::IntBinder<std::uint32_t>::Column(select, 1),
                       SQLite::IntBinder<std::uint32_t>::Column(select, 2),
                       SQLite::IntBinder<std::uint32_t>::Column(select, 3),
                       SQLite::IntBinder<std::uint32_t>::Column(select, 4)});
    }
  }
  std::uint64_t sum = 0;
  for (FileRow const& file : files) {
    TransformMessageFileInfo(database, siteName, file.name, file.number, file.size, file.date, file.bits);
    ChecksumReceiver fileChecksum;
    CalculateMsgFileCrc(fileChecksum, file.name, file.number, file.size, file.date, file.bits);
    if ((file.bits & kFileBitSideLined) != 0)
      TransformSideLinedStateToDb(database, siteName, file.number, ReadSideLinedRows(database, siteName, file.number));
    else
      Content(content).TransformNotations(database, fileChecksum, siteName, layout, file.number, faults);
    sum += fileChecksum.Checksum();
  }
  FeedMessageFileSum(checksum, sum);
  row.xform115Faults = static_cast<std::uint8_t>(row.xform115Faults | FaultBits(faults));
  row.checkValue = checksum.Checksum();
  UpdateSiteDataInfo(database, row);
  transaction.CommitWithRetry();
}

void ConvertLegacySiteDataFile(std::string const& siteName, SiteContentStore* content) {
  FileLocation const file = StoragePath::GetSiteDataFileLocation(SiteFileName(siteName));
  if (!MigrationFileExists(file)) return;
  std::string version;
  if (!ReadHeader(file, version)) throw FormatError();
  if (version != kSiteFileVersion116) {
    TransformLegacySiteData(siteName, content);
    if (!ReadHeader(file, version) || version != kSiteFileVersion116) throw FormatError();
  }
  Site::DeleteAllDataInDb(siteName);
  TransformFileSiteData(siteName, content);
  FileName const backup(UTF8Ref(std::string(AsStringView(file.Name().Ref())) + ".bak"));
  MoveFileWithRetry(file, file.Sibling(backup), SiteMapHolder::RetryLog());
}
