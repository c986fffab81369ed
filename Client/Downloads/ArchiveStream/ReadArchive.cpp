#include "Client/Downloads/ArchiveStream/ReadArchive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "Client/Sites/Archives/ArchiveRecordReader.h"
#include "Core/Parsing/TimeText.h"
#include "Files/Containers/FileContainers.h"
#include "Files/DataReader.h"
#include "Files/FileErrors.h"
#include "Files/FileIO.h"
#include "Files/FileLocation.h"
#include "Files/FileUtilities.h"
#include "Strings/EncodingValidation.h"

namespace {

constexpr std::size_t kProbeLength = 8;

// Up to the probe's length from the start of the source: fewer only where the source ends.
std::size_t Probe(DataReader& source, unsigned char (&bytes)[kProbeLength]) {
  Buffer buffer(Data(bytes, bytes + kProbeLength));
  // A reader that gives nothing while claiming more is taken as ended, not waited on.
  for (unsigned idle = 0; !buffer.Full() && !source.Finished() && idle < 4;) {
    std::uint64_t const before = buffer.FilledLength();
    source >> buffer;
    idle = buffer.FilledLength() == before ? idle + 1 : 0;
  }
  return std::size_t(buffer.FilledLength());
}

void CopyContent(DataReader& reader, std::uint64_t length, FileWritingPath const& path) {
  FileWriter writer(path, 0);
  unsigned char chunk[16384];
  while (length > 0) {
    Data const slice(chunk, chunk + std::min<std::uint64_t>(length, sizeof chunk));
    reader >> slice;
    writer << ConstData(slice.begin(), slice.end());
    length -= slice.size();
  }
}

// An old item of the name goes first, so that writing never reaches through a hard link into
// a file elsewhere. MakeSafeSubLocationNoFollow has already refused a symbolic link there.
void RemoveOldFile(FileLocation const& target) {
  struct stat info {};
  AutoNullTerminated<Local8Bit> const path = target.LocalPath();
  if (::lstat(path.Get(), &info) == 0 && S_ISREG(info.st_mode)) ::unlink(path.Get());
}

void SetTimeFromText(FileWritingPath const& path, std::string const& timeText) {
  try {
    Instant const when(TextToTime(UTF8Ref(timeText)));
    struct timespec times[2] = {};
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = time_t(when.Microseconds() / 1000000);
    ::futimens(path.ReadingPath().Descriptor(), times);
  } catch (DebuggableException const&) {
    // The file stays as written, with the time of its writing.
  }
}

void UnpackEntries(DataReader& reader, FileLocation const& destination) {
  ArchiveRecordReader const heads(/*longLengths=*/true, /*timeMustParse=*/false);
  while (std::optional<ArchiveRecordHead> head = heads.Read(reader)) {
    std::string name = std::move(head->name);
    if (!name.empty() && name.back() == '\0') name.pop_back();
    // The local code page is UTF-8, so both kinds of name must be UTF-8 here.
    if (!ValidateEncoding(UTF8Ref(name)).IsSuccess()) throw ArchiveNameNotUTF8();
    std::replace(name.begin(), name.end(), '\\', '/');
    if (!name.empty() && name.back() == '/') {
      if (head->dataLength != 0) throw ArchiveFolderWithContent();
      if (name == "/") continue;
      CreateDirectoryTree(MakeSafeSubLocationNoFollow(destination, UTF8Ref(name)));
      continue;
    }
    FileLocation const target = MakeSafeSubLocationNoFollow(destination, UTF8Ref(name));
    if (target == destination) throw ArchiveEntryNamesNothing();
    FileLocation const parent = target.Parent();
    if (!(parent == destination)) CreateDirectoryTree(MakeSafeSubLocationNoFollow(destination, UTF8Ref(name.substr(0, name.rfind('/')))));
    RemoveOldFile(target);
    FileWritingPath path(target, FileWritingPath::OpenNewFile{}, FinalLink::Refuse);
    CopyContent(reader, head->dataLength, path);
    SetTimeFromText(path, head->time);
    path.Close();
  }
}

}  // namespace

void ReadArchive(FileLocation const& archive, FileLocation const& destination, std::uint64_t limit) {
  FileReadingPath path(archive);
  FileReader reader(path, 0);
  ReadArchive(reader, destination, limit);
}

void ReadArchive(DataReader& source, FileLocation const& destination, std::uint64_t limit) {
  PushBackDataReader pushBack(source);
  unsigned char probe[kProbeLength] = {};
  std::size_t const probed = Probe(source, probe);
  pushBack.PushBack(ConstData(probe, probe + probed));
  ConstData const signature = CompressedFileSignature();
  // A stream shorter than the probe (the empty archive is two bytes) is read as it is.
  bool const compressed = probed == kProbeLength && signature.size() == kProbeLength &&
                          std::memcmp(probe, signature.begin(), kProbeLength) == 0;
  if (!compressed) {
    UnpackEntries(pushBack, destination);
    return;
  }
  CompressedFileReader expanded;
  if (limit != 0) expanded.SetLimit(limit);
  expanded.Start(pushBack);
  UnpackEntries(expanded, destination);
}
