#include "Client/Reports/ReportFile.h"

#include <openssl/evp.h>

#include <string>

#include "Client/Actions/Records/ComputerName.h"
#include "Client/Evaluation/ContentStore/MessageFlags.h"
#include "Client/Evaluation/ContentStore/MessageLocation.h"
#include "Client/InspectorContexts/Transcode/ClientTranscode.h"
#include "Client/Logging/ClientFileRetryLog.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Client/Sites/Store/Site.h"
#include "Core/Ascii/ByteSet.h"
#include "Core/Parsing/TimeText.h"
#include "Core/Streams/DataReceiver.h"
#include "Crypto/Signing/PKCS7Signer.h"
#include "Files/Containers/EncryptedContainer.h"
#include "Files/Containers/FileContainers.h"
#include "Files/FileIO.h"
#include "Files/FileUtilities.h"
#include "Inspectors/Portable/Versions/ManyVersion/ManyVersion.h"
#include "Strings/PercentCoding/PercentCoding.h"

namespace {

constexpr std::size_t kBufferSize = 4096;
constexpr std::size_t kEpochReadSize = 64;
constexpr std::size_t kFileChunkSize = 16384;

char const kReportName[] = "__report";
char const kQueryReportName[] = "__fasteval_report";
char const kComputerNameContext[] = "transcoding UTF8ToReport in ReportFile::AddFileHeader";

FileLocation InDataFolder(char const* name) { return FileLocation(StoragePath::GetDataLocation(), UTF8Ref(name)); }

ByteSet AllButLineBreaks() {
  ByteSet set;
  set.AddRange(0, 255);
  set.Remove('\r');
  set.Remove('\n');
  return set;
}

ByteSet LettersAndDigits() {
  ByteSet set;
  set.AddRange('a', 'z');
  set.AddRange('A', 'Z');
  set.AddRange('0', '9');
  return set;
}

std::string_view View(ConstData data) { return data.AsStringView(); }

}  // namespace

std::string ReportHeaderValue(std::string_view value) {
  static ByteSet const kKept = AllButLineBreaks();
  if (value.find_first_of("\r\n") == std::string_view::npos) return std::string(value);
  return PercentEncode(ConstData(value), kKept);
}

// The writers in the order the bytes pass them: the head (the bufferer), the tee, the file chain
// and the file.
struct ReportFile::Chain {
  FileWritingPath path;
  FileDataSink sink;
  CompressedFileWriter compressor;
  EncryptedFileWriter encryptor;
  SignedDataWriter signer;
  std::unique_ptr<DataTee2> tee;
  DataBufferer<kBufferSize> bufferer;
  // What the file chain starts with: the signer, the compressor or the file itself.
  DataReceiver* fileHead = nullptr;
};

ReportFile::ReportFile(FileLocation location, FileLocation const& epoch, std::uint32_t rangeStart,
                       std::uint32_t rangeEnd, Instant date, bool version)
    : m_location(std::move(location)),
      m_epoch(epoch),
      m_rangeStart(rangeStart),
      m_rangeEnd(rangeEnd),
      m_date(date),
      m_version(version),
      m_chain(std::make_unique<Chain>()) {}

ReportFile::ReportFile(FileLocation const& epoch, std::uint32_t rangeStart, std::uint32_t rangeEnd, Instant date,
                       bool version, x509_st* encryptionCertificate, x509_st* signingCertificate,
                       evp_pkey_st* signingKey, DataReceiver& carbonCopy, std::string digestName)
    : ReportFile(InDataFolder(kReportName), epoch, rangeStart, rangeEnd, date, version) {
  BuildFileChain(encryptionCertificate, signingCertificate, signingKey, std::move(digestName),
                 carbonCopy);
}

ReportFile::ReportFile(bool query, FileLocation const& epoch, Instant date, bool version,
                       x509_st* encryptionCertificate, x509_st* signingCertificate, evp_pkey_st* signingKey,
                       DataReceiver& carbonCopy, std::string digestName)
    : ReportFile(InDataFolder(query ? kQueryReportName : kReportName), epoch, 0, 0, date, version) {
  BuildFileChain(encryptionCertificate, signingCertificate, signingKey, std::move(digestName),
                 carbonCopy);
}

ReportFile::ReportFile(Site const&, FileLocation const& epoch, std::uint32_t rangeStart, std::uint32_t rangeEnd,
                       Instant date)
    : ReportFile(InDataFolder(kReportName), epoch, rangeStart, rangeEnd, date, true) {
  m_chain->sink(m_chain->path, 0);
  m_chain->bufferer(m_chain->sink);
  CreateReportFile();
}

void ReportFile::BuildFileChain(x509_st* encryption, x509_st* signing, evp_pkey_st* key, std::string digestName,
                                DataReceiver& carbonCopy) {
  Chain& chain = *m_chain;
  chain.sink(chain.path, 0);
  DataReceiver* head = &chain.sink;
  if (encryption != nullptr) {
    chain.encryptor(chain.sink, encryption, EVP_aes_256_cbc());
    chain.compressor(chain.encryptor);
    head = &chain.compressor;
  }
  if (signing != nullptr && key != nullptr) {
    chain.signer(*head, signing, key, std::move(digestName), nullptr);
    head = &chain.signer;
  }
  chain.fileHead = head;
  chain.tee = std::make_unique<DataTee2>(*head, carbonCopy);
  chain.bufferer(*chain.tee);
}

ReportFile::~ReportFile() {
  try {
    if (m_chain->path.IsOpen()) m_chain->path.Close();
  } catch (...) {
  }
  try {
    ForceNonexistenceWithRetry(m_location, ClientFileRetryLog::The());
  } catch (...) {
  }
}

bool ReportFile::IsOpen() const { return m_chain->path.IsOpen(); }

void ReportFile::CreateReportFile() {
  m_chain->path.OpenNewOrAsNew(m_location);
  m_chain->bufferer.Start();
}

void ReportFile::OpenIfNotOpen() {
  if (!IsOpen()) CreateReportFile();
}

void ReportFile::Write(std::string_view text) { m_chain->bufferer.Receive(ConstData(text)); }

void ReportFile::WriteTagged(std::string_view tag, std::string_view value) {
  Write(tag);
  Write(cTAG_SEPARATOR);
  Write(value);
  Write(cEOL);
}

void ReportFile::WriteComputerName() {
  std::string value;
  try {
    MacintoshPlatform::ComputerName const names;
    UStringRef<UTF8> const name = names.Name();
    if (ClientTranscode::RequiredForReportAndUTF8()) {
      AutoUString<IANANamedTextEncoding> converted;
      CharacterSetResult result = ClientTranscode::UTF8ToReport(name, converted);
      if (result.IsSuccess()) {
        value.assign(AsStringView(converted.Ref()));
      } else {
        result.SetContext(kComputerNameContext);
        ClientTranscode::LogError(result);
        static ByteSet const kLettersAndDigits = LettersAndDigits();
        value = PercentEncode(ConstData(AsStringView(name)), kLettersAndDigits);
      }
    } else {
      value.assign(AsStringView(name));
    }
  } catch (...) {
    value = "<transcode error>";
  }
  WriteTagged("ComputerName", ReportHeaderValue(value));
}

void ReportFile::WriteEpoch() {
  // One read from the start; a file that cannot be opened or read leaves the line out.
  std::string line;
  try {
    FileReadingPath path(m_epoch);
    unsigned char bytes[kEpochReadSize];
    Buffer buffer(Data(bytes, bytes + sizeof bytes));
    MacintoshPlatform::FileReader reader;
    reader.Start(path, 0);
    reader.Read(buffer);
    line.assign(View(buffer.Filled()));
  } catch (...) {
    return;
  }
  line.resize(std::min(line.find_first_of("\r\n"), line.size()));
  WriteTagged("ActionSiteEpoch", ReportHeaderValue(line));
}

void ReportFile::WriteCommonHeaderTail() {
  WriteTagged("Date", View(TimeToText(m_date, TimeZone::Local())));
  WriteTagged("ReportSequenceRangeStart", std::to_string(m_rangeStart));
  WriteTagged("ReportSequenceRangeEnd", std::to_string(m_rangeEnd));
  WriteTagged("ReportEncoding", ClientTranscode::GetReportSetName());
  Write(cEOL);
}

void ReportFile::AddFileHeader() {
  OpenIfNotOpen();
  WriteTagged("ResultsMessageVersion", m_version ? "1.4" : "1.3");
  WriteTagged("ComputerID", std::to_string(MacintoshPlatform::OptionsManager::ComputerId()));
  WriteComputerName();
  WriteEpoch();
  WriteCommonHeaderTail();
}

void ReportFile::AddFastQuestionFileHeader(std::uint64_t computerId) {
  OpenIfNotOpen();
  WriteTagged("ResultsMessageVersion", "1.4");
  WriteTagged("ComputerID", std::to_string(computerId));
  WriteComputerName();
  WriteCommonHeaderTail();
}

void ReportFile::FileHeaderIfNotOpen() {
  if (!IsOpen()) AddFileHeader();
}

void ReportFile::WriteSiteLines(Site const& site) {
  Write(cBOUNDARY_STRING);
  Write(cEOL);
  WriteTagged("SiteName", ReportHeaderValue(site.Name()));
  WriteTagged("SiteVersion", std::to_string(site.Version()));
  ConstManyVersionRef const many = WithoutTrailingZeroes(site.GetManyVersion());
  if (!many.empty()) WriteTagged("ManySiteVersion", View(ManyVersionToText(many)));
  WriteTagged("SiteURL", ReportHeaderValue(site.SiteLocatorDecoded()));
}

void ReportFile::AddSiteHeader(Site const& site) {
  FileHeaderIfNotOpen();
  WriteSiteLines(site);
  WriteTagged("SiteType", "Corvane");
  Write(cEOL);
}

void ReportFile::AddQuestionResultsHeader(Site const& site, bool actionResults) {
  FileHeaderIfNotOpen();
  WriteSiteLines(site);
  WriteTagged("SiteType", "Questions");
  WriteTagged("SiteSubType", actionResults ? "ActionResults" : "RetrievedProperties");
  Write(cEOL);
}

void ReportFile::AddActivatedAnalysisResultsHeader(Site const& site, std::uint64_t analysisId) {
  FileHeaderIfNotOpen();
  WriteSiteLines(site);
  WriteTagged("SiteType", "Questions");
  if (analysisId != 0)
    WriteTagged("CorvaneContext", std::to_string(analysisId));
  else
    WriteTagged("SiteSubType", "RetrievedProperties");
  Write(cEOL);
}

void ReportFile::AddFastQuestionsHeader(std::uint64_t contextId, std::uint64_t computerId) {
  if (!IsOpen()) AddFastQuestionFileHeader(computerId);
  Write(cBOUNDARY_STRING);
  Write(cEOL);
  WriteTagged("SiteName", "Query");
  WriteTagged("SiteVersion", "1");
  WriteTagged("SiteType", "Questions");
  WriteTagged("CorvaneContext", std::to_string(contextId));
  Write(cEOL);
}

void ReportFile::WriteState(char character, std::uint64_t id) {
  Write(std::string_view(&character, 1));
  Write(std::to_string(id));
  Write(cEOL);
}

void ReportFile::AddCorvaneStateDiff(MessageLocation const& location) {
  AddCorvaneStateDiff(location.Id(), location.Flag(kMessageRelevant));
}

void ReportFile::AddCorvaneStateAbsolute(MessageLocation const& location) {
  AddCorvaneStateAbsolute(location.Id(), location.Flag(kMessageRelevant));
}

void ReportFile::AddCorvaneStateDiff(std::uint64_t id, bool relevant) {
  WriteState(relevant ? cBECAMERELEVANT_CHAR : cBECAMEIRRELEVANT_CHAR, id);
}

void ReportFile::AddCorvaneStateAbsolute(std::uint64_t id, bool relevant) {
  WriteState(relevant ? cISRELEVANT_CHAR : cISIRRELEVANT_CHAR, id);
}

void ReportFile::AddFastQuestionAnswer(std::uint64_t id, char const* suffix, ConstData value) {
  Write(std::to_string(id));
  if (suffix != nullptr) Write(suffix);
  Write(cTAG_SEPARATOR);
  m_chain->bufferer.Receive(value);
  Write(cEOL);
}

void ReportFile::AddKintraGatherInfo(std::string_view file, std::uint32_t siteVersion, std::uint64_t size,
                                     std::string_view source, std::uint64_t sourceId, std::string_view relay,
                                     std::string_view subnet) {
  std::string line = "KTG";
  line += cTAG_SEPARATOR;
  line += ";ver=" + std::to_string(siteVersion);
  line += ";hash=";
  line += file;
  line += ";size=" + std::to_string(size);
  line += ";src=";
  line += source;
  if (sourceId != 0) line += ";srcid=" + std::to_string(sourceId);
  if (!relay.empty() && relay != source) {
    line += ";relay=";
    line += relay;
  }
  line += ";sb=";
  line += subnet;
  line += cEOL;
  Write(line);
}

void ReportFile::AddFile(FileLocation const& location) {
  FileHeaderIfNotOpen();
  FileReadingPath path(location);
  MacintoshPlatform::FileReader reader;
  reader.Start(path, 0);
  std::unique_ptr<unsigned char[]> const bytes(new unsigned char[kFileChunkSize]);
  for (bool first = true;; first = false) {
    Buffer buffer(Data(bytes.get(), bytes.get() + kFileChunkSize));
    reader.Read(buffer);
    ConstData const chunk = buffer.Filled();
    if (chunk.empty()) break;
    if (first && chunk.begin()[0] == 0) throw BadReportComponent();
    m_chain->bufferer.Receive(chunk);
  }
}

void ReportFile::End(bool trailer) {
  if (!IsOpen()) return;
  if (trailer) {
    Write(cBOUNDARY_STRING);
    Write(cEOL);
  }
  m_chain->bufferer.ReceiveEnd();
  m_chain->path.Close();
}

void ReportFile::ReportEnd() { End(true); }

void ReportFile::ReportClose() { End(false); }
