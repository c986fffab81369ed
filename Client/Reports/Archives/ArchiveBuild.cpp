#include "Client/Reports/Archives/ArchiveBuild.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string_view>

#include "Client/Downloads/ArchiveStream/ArchiveWriter.h"
#include "Client/Reports/Archives/ArchivePorts.h"
#include "Client/Reports/Archives/ArchiveSettings.h"
#include "Client/Settings/Sections/ClientSettingValues.h"
#include "Client/Sites/FileList/ReadFileList.h"
#include "Client/Sites/FileList/STDFileList.h"
#include "Core/Parsing/TimeText.h"
#include "Crypto/Base/OpenSSLError.h"
#include "Crypto/Digests/OpenSSLHashReceiver.h"
#include "Crypto/Signing/PKCS7Signer.h"
#include "Files/Containers/EncryptedContainer.h"
#include "Files/Containers/FileContainers.h"
#include "Files/FileIO.h"
#include "Files/FileLocation.h"
#include "Files/FileName.h"
#include "Network/URL/URLEncoding.h"
#include "Strings/LocalEncoding.h"
#include "Strings/PercentCoding/PercentCoding.h"
#include "Strings/StringOperations.h"

namespace {

constexpr char kSendAll[] = "_ZLNClient_ArchiveManager_SendAll";
constexpr char kMaxArchiveSize[] = "_ZLNClient_ArchiveManager_MaxArchiveSize";
constexpr std::uint64_t kDefaultMaxArchiveSize = 1000000;

ConstData Bytes(std::string_view text) {
  return ConstData(reinterpret_cast<unsigned char const*>(text.data()),
                   reinterpret_cast<unsigned char const*>(text.data()) + text.size());
}

std::string Std(AutoUString<UTF8> const& text) { return std::string(AsStringView(text.Ref())); }

bool IsBaseCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
}

struct stat LinkInfo(FileLocation const& location, bool& found) {
  struct stat info {};
  AutoNullTerminated<Local8Bit> const path = location.LocalPath();
  found = ::lstat(path.Get(), &info) == 0;
  return info;
}

bool RegularFileOfSize(FileLocation const& location, std::uint64_t size) {
  bool found = false;
  struct stat const info = LinkInfo(location, found);
  return found && S_ISREG(info.st_mode) && std::uint64_t(info.st_size) == size;
}

bool RegularFileExists(FileLocation const& location) {
  bool found = false;
  struct stat const info = LinkInfo(location, found);
  return found && S_ISREG(info.st_mode);
}

void RemoveFile(FileLocation const& location) {
  AutoNullTerminated<Local8Bit> const path = location.LocalPath();
  ::unlink(path.Get());
}

std::uint64_t ReadMaxArchiveSize() {
  std::string text;
  bool found = false;
  if (!MacintoshPlatform::GetSettingValueString(kMaxArchiveSize, text, found) || text.empty()) return kDefaultMaxArchiveSize;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return kDefaultMaxArchiveSize;
    if (value > (UINT64_MAX - std::uint64_t(c - '0')) / 10) return UINT64_MAX;
    value = value * 10 + std::uint64_t(c - '0');
  }
  return value;
}

STDFileItem const* LastByURL(STDFileList const& last, URL const& url) {
  for (STDFileItem const& item : last.Items())
    if (item.Url() == url) return &item;
  return nullptr;
}

bool NameTaken(std::string const& name, STDFileList const& last, std::vector<ChosenFile> const& chosen) {
  for (ChosenFile const& file : chosen)
    if (EqualIgnoringCase(UTF8Ref(file.name), UTF8Ref(name))) return true;
  for (STDFileItem const& item : last.Items())
    if (EqualIgnoringCase(item.Name().Ref(), UTF8Ref(name))) return true;
  return false;
}

// The last name is kept when it is "set_<digits>_<base characters>" and listed.
bool ReusableName(std::string_view name, std::string const& setName, STDFileList const& last) {
  if (name.size() <= setName.size() + 1 || name.substr(0, setName.size()) != setName || name[setName.size()] != '_')
    return false;
  std::size_t i = setName.size() + 1;
  std::size_t const digits = i;
  while (i < name.size() && name[i] >= '0' && name[i] <= '9') ++i;
  if (i == digits || i >= name.size() || name[i] != '_' || i + 1 >= name.size()) return false;
  std::string_view const rest = name.substr(i + 1);
  if (!std::all_of(rest.begin(), rest.end(), IsBaseCharacter) || rest == "." || rest == "..") return false;
  if (ArchivedReservedName(UTF8Ref(name))) return false;
  return last.LookupByName(FileName(UTF8Ref(name))) != nullptr;
}

void CopyFile(FileLocation const& source, FileLocation const& target) {
  FileReadingPath input;
  input.OpenRegularFile(source);
  RemoveFile(target);
  FileWritingPath output(target, FileWritingPath::OpenNewFile{}, FinalLink::Refuse);
  FileReader reader;
  reader.Start(input, 0, input.LengthAtOpen());
  FileWriter writer(output, 0);
  unsigned char chunk[16384];
  for (;;) {
    Buffer buffer(Data(chunk, chunk + sizeof chunk));
    reader >> buffer;
    if (buffer.FilledLength() == 0) break;
    writer << buffer.Filled();
  }
  output.Close();
}

}  // namespace

std::string ArchiveTimeText(Instant when) {
  ConstDataOfCapacity<31> const text = TimeToText(when, TimeZone(0));
  return std::string(text.c_str(), text.size());
}

void IndexWriter::Line(std::string_view text) {
  m_out.Receive(Bytes(text));
  m_out.Receive(Bytes("\r\n"));
}

void IndexWriter::Raw(std::string_view text) { m_out.Receive(Bytes(text)); }

void WriteIndexParts(IndexWriter& index, std::vector<ChosenFile> const& chosen) {
  for (ChosenFile const& file : chosen) {
    index.Raw("\r\n\r\n");
    index.Line("URL: " + Std(PercentEncodeURLWithEncoding(file.url, GetVKFNamedTextEncoding())));
    index.Line("UTF8URL: " + Std(PercentEncodeURL(file.url)));
    index.Line("NAME: " + ToContentEncoding(file.name).value_or(std::string()));
    index.Line("UTF8NAME: " + Std(PercentEncodeUTF8(UTF8Ref(file.name), URLEncoder::Unreserved())));
    index.Line("SIZE: " + std::to_string(file.size));
    index.Line("TYPE: FILE");
    for (OpenSSLHashValue const& digest : file.digests) {
      if (digest.GetAlgorithm() == NID_sha1)
        index.Line("HASH: " + digest.AsHexString());
      else
        index.Line("HASHINFO: " + digest.GetAlgorithmName() + "," + digest.AsHexString());
    }
    index.Line("MODIFIED: " + ArchiveTimeText(file.modified));
    index.Line("");
    index.Raw("--===");
  }
}

ArchiveFolders::ArchiveFolders(FileLocation const& global)
    : root(global, UTF8Ref("Archive")),
      last(root, UTF8Ref("Last")),
      next(root, UTF8Ref("Next")),
      lastList(last, UTF8Ref(gArchIndexFileNameStr)),
      nextList(next, UTF8Ref(gArchIndexFileNameStr)),
      tempList(next, UTF8Ref(gArchTempFileNameStr)),
      archiveFile(next, UTF8Ref(gArchFileNameStr)),
      buffer(global, UTF8Ref("Upload")) {}

namespace {

// The names directly in the folder (never followed through a link) whose own kind, not a link's
// target, the test accepts, with the folder's descriptor open while `use` runs over them.
template <typename Accept, typename Use>
void WithNamesIn(FileLocation const& folder, Accept accept, Use use) {
  AutoNullTerminated<Local8Bit> const path = folder.LocalPath();
  int const descriptor = ::open(path.Get(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (descriptor < 0) return;
  DIR* const directory = ::fdopendir(descriptor);
  if (directory == nullptr) {
    ::close(descriptor);
    return;
  }
  std::vector<std::string> names;
  while (dirent const* entry = ::readdir(directory)) {
    struct stat info {};
    if (::fstatat(descriptor, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && accept(info.st_mode))
      names.emplace_back(entry->d_name);
  }
  use(descriptor, names);
  ::closedir(directory);
}

}  // namespace

std::vector<std::string> RegularFilesIn(FileLocation const& folder) {
  std::vector<std::string> names;
  WithNamesIn(
      folder, [](mode_t mode) { return S_ISREG(mode); },
      [&](int, std::vector<std::string>& found) { names = std::move(found); });
  std::sort(names.begin(), names.end());
  return names;
}

void EmptyFolder(FileLocation const& folder) {
  WithNamesIn(
      folder, [](mode_t mode) { return !S_ISDIR(mode); },
      [](int descriptor, std::vector<std::string> const& names) {
        for (std::string const& name : names) ::unlinkat(descriptor, name.c_str(), 0);
      });
}

void CreateDirectories(ArchiveFolders const& folders) {
  for (FileLocation const* folder : {&folders.root, &folders.last, &folders.next}) {
    AutoNullTerminated<Local8Bit> const path = folder->LocalPath();
    ::mkdir(path.Get(), 0777);
  }
}

void ArchiveCleanupFolder(FileLocation const& folder) {
  try {
    FileLocation const index(folder, UTF8Ref(gArchIndexFileNameStr));
    if (!RegularFileExists(index)) return;
    STDFileList list;
    ReadSTDFileList(index, 0, list, nullptr);
    for (std::string const& name : RegularFilesIn(folder)) {
      if (ArchivedReservedName(UTF8Ref(name)) || list.LookupByName(FileName(UTF8Ref(name))) != nullptr) continue;
      RemoveFile(FileLocation(folder, UTF8Ref(name)));
    }
  } catch (...) {
  }
}

ArchiveBuilder::ArchiveBuilder(ArchiveFolders const& folders, ArchiveServerPort& server,
                               std::function<void(ArchiveState)> setState, Clock clock)
    : m_folders(folders), m_server(server), m_setState(std::move(setState)), m_clock(clock) {}

void ArchiveBuilder::ArchiveSelectedFile(STDFileList const& last, std::vector<ChosenFile>& chosen,
                                         std::string const& setName, FileLocation const& source) {
  struct stat info {};
  AutoNullTerminated<Local8Bit> const path = source.LocalPath();
  std::string const ownName(AsStringView(source.Name().Ref()));
  if (chosen.size() >= m_maxChosen || ::stat(path.Get(), &info) != 0 || !S_ISREG(info.st_mode)) {
    m_server.DebugMessage("ArchiveManager: BuildArchive: skipping file");
    return;
  }
  if (ownName.find('/') != std::string::npos) {
    m_server.DebugMessage("ArchiveManager: BuildArchive: skipping illegal filename");
    return;
  }
  std::size_t utf16Units = 0;
  for (unsigned char c : ownName) utf16Units += (c & 0xC0) != 0x80 ? ((c >= 0xF0) ? 2 : 1) : 0;
  if (utf16Units >= 256) {
    m_server.DebugMessage("ArchiveManager: BuildArchive: skipping long filename");
    return;
  }
  ChosenFile file;
  file.source = source;
  file.url = STDFileItem(source, ownName, Instant(), 0, ManyVersion{}, ManyVersion{}).Url();
  file.modified = Instant(std::int64_t(info.st_mtime) * 1000000);
  file.size = std::uint64_t(info.st_size);
  STDFileItem const* const previous = LastByURL(last, file.url);
  if (previous && ReusableName(AsStringView(previous->Name().Ref()), setName, last)) {
    file.name = std::string(AsStringView(previous->Name().Ref()));
  } else {
    std::string base;
    std::copy_if(ownName.begin(), ownName.end(), std::back_inserter(base), IsBaseCharacter);
    for (std::size_t n = 0;; ++n) {
      std::string candidate = setName + "_" + std::to_string(n) + "_" + base;
      if (!ArchivedReservedName(UTF8Ref(candidate)) && !NameTaken(candidate, last, chosen)) {
        file.name = std::move(candidate);
        break;
      }
    }
  }
  chosen.push_back(std::move(file));
}

void ArchiveBuilder::CopyChanged(STDFileList const& last, ChosenFile& entry, std::vector<std::string> const& algorithms) {
  STDFileItem const* const previous = LastByURL(last, entry.url);
  if (previous && previous->Modified().Microseconds() / 1000000 == entry.modified.Microseconds() / 1000000 &&
      previous->Size() == entry.size && RegularFileOfSize(FileLocation(m_folders.last, previous->Name().Ref()), entry.size)) {
    entry.digests = previous->Digests();
    entry.size = previous->Size();
    return;
  }
  FileLocation const copy(m_folders.next, UTF8Ref(entry.name));
  CopyFile(entry.source, copy);
  std::vector<OpenSSLHashValue> digests;
  for (std::int32_t const nid : {NID_sha1, NID_sha256}) {
    bool wanted = false;
    for (std::string const& name : algorithms) {
      try {
        wanted = wanted || OpenSSLHashValue::GetAlgorithmByName(name) == nid;
      } catch (DebuggableException const&) {
        // A name the system cannot name is ignored.
      }
    }
    if (wanted) digests.push_back(HashFile(copy, EVPInitializer::The().Get(nid)));
  }
  bool found = false;
  struct stat const info = LinkInfo(copy, found);
  entry.digests = std::move(digests);
  entry.size = found ? std::uint64_t(info.st_size) : 0;
}

void ArchiveBuilder::BuildArchiveFile(ArchiveWriter& writer, bool sendAll, std::vector<ChosenFile> const& chosen) {
  writer.AddFile(m_folders.tempList, UTF8Ref(gArchIndexFileNameStr), m_clock());
  for (ChosenFile const& file : chosen) {
    m_server.BalanceCpu();
    FileLocation const copy(m_folders.next, UTF8Ref(file.name));
    FileLocation const baseline(m_folders.last, UTF8Ref(file.name));
    if (RegularFileExists(copy))
      writer.AddFile(copy, UTF8Ref(file.name), file.modified);
    else if (sendAll && RegularFileExists(baseline))
      writer.AddFile(baseline, UTF8Ref(file.name), file.modified);
    if (m_server.GetStopRequest()) throw ArchiveManagerAbort();
  }
  writer.End();
}

void ArchiveBuilder::WriteDataFile(bool sendAll, std::vector<ChosenFile> const& chosen, x509_st* certificate) {
  FileWritingPath path(m_folders.archiveFile, FileWritingPath::OpenNewFileOrAsNewFile{}, FinalLink::Refuse);
  path.SetLength(0);
  ArchiveWriter::MaxFileSize const maxSize = m_server.IsArchive64Compatible() ? ArchiveWriter::Max64Bit : ArchiveWriter::Max4GB;
  ArchiveWriter::FilenameEncoding const encoding = m_server.ArchiveAllowUTF8() ? ArchiveWriter::AllowUTF8 : ArchiveWriter::NoUTF8;
  CompressedFileWriter compressor;
  if (certificate) {
    FileDataSink sink;
    sink(path, 0);
    EncryptedFileWriter encryptor;
    encryptor(sink, certificate, EVP_aes_256_cbc());
    compressor(encryptor);
    ArchiveWriter writer(compressor, ArchiveWriter::Uncompressed, maxSize, encoding);
    BuildArchiveFile(writer, sendAll, chosen);
  } else {
    compressor(path, 0);
    ArchiveWriter writer(compressor, ArchiveWriter::Uncompressed, maxSize, encoding);
    BuildArchiveFile(writer, sendAll, chosen);
  }
  path.Close();
}

void ArchiveBuilder::BuildArchive(std::uint64_t computerId, std::vector<std::string> const& algorithms) {
  try {
    Build(computerId, algorithms);
  } catch (std::exception const& failure) {
    std::string const text = failure.what();
    m_server.DebugMessage("ArchiveManager: BuildArchive: " + text);
    EmptyFolder(m_folders.last);
    EmptyFolder(m_folders.next);
    m_setState(Idle);
    throw ArchiveManagerBuildArchiveError(text);
  }
}

void ArchiveBuilder::Build(std::uint64_t computerId, std::vector<std::string> const& algorithms) {
  static bool loggedEncryptionSuccess = false;
  static bool loggedOptionalEncryptionFailure = false;

  EmptyFolder(m_folders.next);
  CreateDirectories(m_folders);
  std::uint32_t sendAllValue = 0;
  MacintoshPlatform::GetSettingValueNumeric(kSendAll, sendAllValue, 0, UINT32_MAX, 0);

  STDFileList last;
  try {
    ReadSTDFileList(m_folders.lastList, 0, last, nullptr);
  } catch (std::exception const&) {
    last.RemoveItems();
    EmptyFolder(m_folders.last);
    EmptyFolder(m_folders.next);
  }
  ArchiveSettingsList const sets(kFileSetPrefix);
  ArchiveSettingsList const keptSets(kKeepFileSetPrefix);

  std::vector<ChosenFile> chosen;
  for (std::uint32_t i = 0; i < sets.GetArchiveCount(); ++i) {
    SettingItem const& set = sets.GetSettingItem(i);
    FileLocation location;
    std::string pattern;
    try {
      pattern = Std(MakeFileLocationWithWildcard(UTF8Ref(set.value), location));
    } catch (std::exception const&) {
      continue;
    }
    std::string const setName = ConditionFileSetName(set.name);
    if (setName.empty() || location.empty() || location.Path().empty() || AsStringView(location.Path()).front() != '/')
      continue;
    struct stat info {};
    AutoNullTerminated<Local8Bit> const path = location.LocalPath();
    if (::stat(path.Get(), &info) != 0) continue;
    if (S_ISDIR(info.st_mode)) {
      for (std::string const& name : RegularFilesIn(location))
        if (pattern.empty() || MatchesWildCardInternal(UTF8Ref(name), UTF8Ref(pattern)))
          ArchiveSelectedFile(last, chosen, setName, FileLocation(location, UTF8Ref(name)));
    } else if (pattern.empty()) {
      ArchiveSelectedFile(last, chosen, setName, location);
    }
    if (m_server.GetStopRequest()) throw ArchiveManagerAbort();
  }
  m_setState(Selecting);

  std::uint64_t total = 0;
  for (ChosenFile& entry : chosen) {
    FileLocation const copy(m_folders.next, UTF8Ref(entry.name));
    try {
      CopyChanged(last, entry, algorithms);
      total += entry.size;
      if (m_server.GetStopRequest()) throw ArchiveManagerAbort();
    } catch (std::exception const&) {
      m_server.DebugMessage("ArchiveManager: BuildArchive: error checking or copying file. " + std::string(AsStringView(copy.Path())));
      RemoveFile(copy);
    }
  }

  std::uint64_t const maxSize = ReadMaxArchiveSize();
  m_server.BalanceCpu();
  bool const exceeded = total > maxSize;
  {
    FileWritingPath path(m_folders.tempList, FileWritingPath::OpenNewFileOrAsNewFile{}, FinalLink::Refuse);
    FileDataSink sink;
    sink(path, 0);
    SignedDataWriter signer;
    x509_st* const certificate = m_server.AuthenticationCertificate();
    evp_pkey_st* const key = m_server.AuthenticationKey();
    bool const sign = m_server.IsAuthenticationCompatible() && certificate && key;
    DataReceiver* out = &sink;
    if (sign) out = &signer(sink, certificate, key, m_server.SignatureDigestName(), nullptr);
    out->Start();
    IndexWriter index(*out);
    index.Line("MIME-Version: 1.0");
    index.Line("Content-Type: multipart/x-directory2; boundary=\"===\"");
    index.Line("Unique-ID: " + std::to_string(computerId));
    index.Line("Archive-Size: " + std::to_string(total));
    if (exceeded) index.Line("MaxArchiveSize: Exceeded");
    index.Line("SendAll: " + std::to_string(sendAllValue));
    index.Line("Date: " + ArchiveTimeText(m_clock()));
    WriteArchiveStettingListToReceiver(sets, "FileSet-", *out);
    WriteArchiveStettingListToReceiver(keptSets, "KeepFileSet-", *out);
    index.Line("");
    index.Raw("--===");
    WriteIndexParts(index, chosen);
    if (m_server.GetStopRequest()) throw ArchiveManagerAbort();
    m_server.BalanceCpu();
    index.Raw("--\r\n");
    out->ReceiveEnd();
    path.Close();
  }
  if (exceeded) {
    for (std::string const& name : RegularFilesIn(m_folders.next))
      if (!ArchivedReservedName(UTF8Ref(name))) RemoveFile(FileLocation(m_folders.next, UTF8Ref(name)));
    m_server.BalanceCpu();
  }
  m_setState(Indexed);

  std::string const mode = m_server.ReportEncryption();
  x509_st* certificate = nullptr;
  if (mode == "required") {
    if (!m_server.IsEncryptionCompatible()) {
      m_server.ClientLogLine("Encryption: encryption required and server is not compatible; archive not sent");
      throw ArchiveManagerBuildArchiveError("Not sending archive; encryption required and server is not compatible");
    }
    certificate = m_server.LoadEncryptionCertificate();
    if (!certificate) {
      m_server.ClientLogLine("Encryption: encryption required and no certificate; archive not sent");
      throw ArchiveManagerBuildArchiveError(
          "Not sending archive; encryption required and encryption certificate could not be loaded");
    }
  } else if (mode == "optional" && m_server.IsEncryptionCompatible()) {
    certificate = m_server.LoadEncryptionCertificate();
    if (!certificate && !loggedOptionalEncryptionFailure) {
      loggedOptionalEncryptionFailure = true;
      m_server.ClientLogLine("Encryption: optional encryption with no certificate; archive transit in the clear");
    }
  }
  if (certificate && !loggedEncryptionSuccess) {
    loggedEncryptionSuccess = true;
    m_server.ClientLogLine("Encryption: archive transit is encrypted");
  }

  bool const sendAll = sendAllValue != 0 && !exceeded;
  try {
    WriteDataFile(sendAll, chosen, certificate);
  } catch (OpenSSLError const&) {
    if (!certificate || mode != "optional") throw;
    WriteDataFile(sendAll, chosen, nullptr);
  }
  if (std::rename(std::string(AsStringView(m_folders.tempList.Path())).c_str(),
                  std::string(AsStringView(m_folders.nextList.Path())).c_str()) != 0)
    throw ArchiveManagerBuildArchiveError("the index could not be renamed");
}
