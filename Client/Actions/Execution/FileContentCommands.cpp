// The file content commands: "appendfile" and "createfile until" write the action's text files
// "__appendfile" and "__createfile" in the site folder, in the encoding "action uses file
// encoding" chose, and "extract" unpacks an archive from the site's download folder. The text
// files are opened without following a link at their names, so that a link planted there never
// lets a script's lines be written elsewhere.

#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>

#include "Client/Actions/Execution/ActionShellCommand.h"
#include "Client/Actions/Execution/ArchiveReaderPort.h"
#include "Client/Actions/Execution/FileCommandText.h"
#include "Client/Downloads/ArchiveStream/ReadArchive.h"
#include "Client/Settings/Storage/StoragePath.h"
#include "Files/FileErrors.h"
#include "Files/FileIO.h"
#include "Files/FileInfo.h"
#include "Files/FileUtilities.h"
#include "Strings/CharacterSet.h"
#include "Strings/EncodingNames.h"
#include "Strings/LocalEncoding.h"
#include "Strings/StringOperations.h"

namespace {

using file_command_text::Exists;
using file_command_text::Format;
using file_command_text::Substitute;
using file_command_text::SubstituteArguments;
using file_command_text::Text;

constexpr char kAppendFileName[] = "__appendfile";
constexpr char kCreateFileName[] = "__createfile";

ArchiveReaderPort* g_archiveReader = nullptr;

bool SameWord(std::string_view text, char const* word) { return EqualIgnoringCase(UTF8Ref(text), UTF8Ref(word)); }

// A text could not be turned into bytes of the file's encoding.
class TranscodingFailed : public std::exception {
 public:
  char const* what() const noexcept override { return "transcoding failed"; }
};

// The byte-order mark a conversion into a Unicode form puts first, in either byte order.
bool StartsWithMark(std::string const& bytes, std::size_t markLength) {
  if (bytes.size() < markLength) return false;
  static constexpr unsigned char kUTF16Big[] = {0xFE, 0xFF};
  static constexpr unsigned char kUTF16Little[] = {0xFF, 0xFE};
  static constexpr unsigned char kUTF32Big[] = {0x00, 0x00, 0xFE, 0xFF};
  static constexpr unsigned char kUTF32Little[] = {0xFF, 0xFE, 0x00, 0x00};
  unsigned char const* const big = markLength == 2 ? kUTF16Big : kUTF32Big;
  unsigned char const* const little = markLength == 2 ? kUTF16Little : kUTF32Little;
  return std::memcmp(bytes.data(), big, markLength) == 0 || std::memcmp(bytes.data(), little, markLength) == 0;
}

std::string NameOf(IANANamedTextEncoding const& encoding) {
  ConstData const name = encoding.Name();
  return std::string(reinterpret_cast<char const*>(name.begin()), name.size());
}

// The bytes of a text in the command's file encoding; `first` is the file's first write.
std::string FileBytes(ActionShellCommand const& command, std::string_view text, bool first) {
  std::string const name = NameOf(NormalizeIANAEncoding(command.fileEncoding));
  if (name == "utf-8" || name == "utf8") {
    std::string bytes = first && command.writeBOM && !command.noBOM ? "\xEF\xBB\xBF" : "";
    return bytes.append(text);
  }
  std::string bytes;
  try {
    AutoUString<IANANamedTextEncoding> const converted = Transcoder<IANANamedTextEncoding, UTF8>(command.fileEncoding)(
        UTF8Ref(text), CharacterSet::SubstituteInvalidCharacters);
    bytes.assign(reinterpret_cast<char const*>(converted.Ref().begin()), converted.Ref().SizeInUnits());
  } catch (...) {
    throw TranscodingFailed();
  }
  std::size_t const mark = name == "utf-16" || name == "utf16" ? 2 : name == "utf-32" || name == "utf32" ? 4 : 0;
  if (mark != 0 && !(first && !command.noBOM) && StartsWithMark(bytes, mark)) bytes.erase(0, mark);
  return bytes;
}

// A file line's substitution, during which the active action's data tells that a line is
// being substituted.
bool SubstituteFileLine(ActionShellCommand& command, UStringRef<UTF8> const& text, CopiedUString<UTF8>& output) {
  command.substitutingFileLine = true;
  bool const substituted = Substitute(command, text, output);
  command.substitutingFileLine = false;
  return substituted;
}

// A name of a file directly in the download folder.
bool IsPlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

ArchiveReaderPort& ArchiveReader() {
  static ArchiveStreamReader stream;
  return g_archiveReader != nullptr ? *g_archiveReader : stream;
}

}  // namespace

void ArchiveStreamReader::ReadArchive(FileLocation const& archive, FileLocation const& destination,
                                      std::uint64_t limit) {
  ::ReadArchive(archive, destination, limit);
}

ArchiveReaderPort* ActionShellCommand::InstallArchiveReader(ArchiveReaderPort* reader) {
  ArchiveReaderPort* const before = g_archiveReader;
  g_archiveReader = reader;
  return before;
}

bool ActionShellCommand::FileContentCommand(CommandType type, CopiedUString<UTF8>& remaining,
                                            std::uint16_t& skippedLines) {
  switch (type) {
    case CmdAppendFile:
      return AppendfileCommand();
    case CmdExtract:
      return ExtractCommand();
    case CmdCreateFileUntil:
      return CreateFileCommand(remaining, skippedLines);
    case CmdActionUsesFileEncoding:
      return ActionUsesFileEncodingCommand();
    default:
      return NotAvailable();
  }
}

bool ActionShellCommand::ActionUsesFileEncodingCommand() {
  CopiedUString<UTF8> text;
  if (!SubstituteArguments(*this, text)) return false;
  ArgParser parser;
  std::string const name = Text(parser.GetFirstArg(text.Ref(), false));
  std::string const option = Text(parser.GetNextArg(false));
  if (name.empty()) {
    LogEchoFailure(UTF8Ref("No encoding name specified."), arguments.Ref());
    return false;
  }
  if (SameWord(name, "local")) {
    fileEncoding = GetLocalEncoding();
    writeBOM = false;
    noBOM = false;
    LogEcho(UTF8Ref("Local encoding specified for writing file: " + GetLocalEncodingName() + " - "), arguments.Ref());
    return true;
  }
  IANANamedTextEncoding encoding;
  try {
    encoding = IANANamedTextEncoding(std::string_view(name));
    CharacterSet const known(name, CharacterSet::SubstituteInvalidCharacters, true);
  } catch (...) {
    LogEchoFailure(UTF8Ref("Invalid encoding name specified: " + name), arguments.Ref());
    return false;
  }
  bool const unicode = StartsWithIgnoringCase(UTF8Ref(name), UTF8Ref("utf"));
  if (unicode && !option.empty() && !SameWord(option, "NoBOM")) {
    LogEchoFailure(UTF8Ref("Invalid BOM option specified for encoding: " + name), arguments.Ref());
    return false;
  }
  noBOM = unicode && !option.empty();
  fileEncoding = encoding;
  writeBOM = true;
  char const* const form = unicode ? (noBOM ? " (without BOM) - " : " (with BOM) - ")
                                   : (option.empty() ? " - " : " (BOM option ignored) - ");
  LogEcho(UTF8Ref("Encoding specified for writing file: " + name + form), arguments.Ref());
  return true;
}

bool ActionShellCommand::RemoveAppendfile() {
  appendfileLocation = siteFolder.Relative(UTF8Ref(kAppendFileName));
  try {
    ForceNonexistenceWithRetry(appendfileLocation, evaluationContext->GetFileRetryLog());
    return true;
  } catch (...) {
    return false;
  }
}

bool ActionShellCommand::AppendfileCommand() {
  CopiedUString<UTF8> line;
  if (!SubstituteFileLine(*this, arguments.Ref(), line)) {
    LogEchoSubstitutionFailure(arguments.Ref());
    return false;
  }
  if (!appendfileCreated) {
    if (!RemoveAppendfile()) {
      LogEchoFailure(UTF8Ref(Format("Can't remove old '{f}'", kAppendFileName)), arguments.Ref());
      return false;
    }
    LogEchoSuccess(arguments.Ref());
  } else if (appendfileLocation.empty() || !Exists(appendfileLocation)) {
    // Removed since: started again, as the first line of this run started it.
    appendfileCreated = false;
    appendfileLocation = siteFolder.Relative(UTF8Ref(kAppendFileName));
  }
  try {
    std::string bytes;
    try {
      bytes = FileBytes(*this, Text(line.Ref()) + "\n", !appendfileCreated);
    } catch (TranscodingFailed const&) {
      LogEchoFailure(UTF8Ref(Format("Transcoding error to {enc} while writing file", NameOf(fileEncoding))),
                     line.Ref());
      return false;
    }
    FileWritingPath file;
    file.OpenExistingOrNew(appendfileLocation, FinalLink::Refuse);
    FileWriter writer(file, FileWriter::WritePositionEndOfFile());
    writer << ConstData(reinterpret_cast<unsigned char const*>(bytes.data()), bytes.size());
    file.Close();
    if (!appendfileCreated) {
      LogEchoSuccess(UTF8Ref("file created"), line.Ref());
      appendfileCreated = true;
    }
    LogEchoSuccess(line.Ref());
    return true;
  } catch (...) {
    LogEchoFailure(UTF8Ref("Failed writing to file"), line.Ref());
    return false;
  }
}

bool ActionShellCommand::CreateFileCommand(CopiedUString<UTF8>& remaining, std::uint16_t& skippedLines) {
  ArgParser parser;
  std::string const delimiter = Text(parser.GetFirstArg(arguments.Ref(), true));
  if (delimiter.empty()) {
    LogEchoFailure(UTF8Ref("Missing delimiter in command"), arguments.Ref());
    return false;
  }
  std::string_view const script = AsStringView(remaining.Ref());
  std::size_t const end = script.find(delimiter);
  if (end == std::string_view::npos) {
    LogEchoFailure(UTF8Ref("Missing delimiter in script"), arguments.Ref());
    return false;
  }
  FileLocation const location = siteFolder.Relative(UTF8Ref(kCreateFileName));
  try {
    ForceNonexistenceWithRetry(location, evaluationContext->GetFileRetryLog());
  } catch (...) {
    LogEchoFailure(UTF8Ref(std::string("Can't remove old '") + kCreateFileName + "'"), arguments.Ref());
    return false;
  }
  UStringRef<UTF8> rest = remaining.Ref();
  unsigned char const* const delimiterAt = rest.begin() + end;
  // The script is left after the lines read, also when writing fails, so that no line of the
  // file's text is ever run as a command.
  auto const leave = [&]() { remaining = CopiedUString<UTF8>(rest); };
  try {
    FileWritingPath file;
    file.OpenNew(location, FinalLink::Refuse);
    FileWriter writer(file, 0);
    for (bool first = true;; first = false) {
      UStringRef<UTF8> line;
      if (!GetLine(rest, line)) throw std::runtime_error("the script ended before the delimiter");
      ++skippedLines;
      bool const last = line.end() > delimiterAt;
      if (last) line = UStringRef<UTF8>(line.begin(), delimiterAt);
      CopiedUString<UTF8> substituted;
      if (!SubstituteFileLine(*this, line, substituted)) {
        file.Close();
        leave();
        LogEchoFailure(UTF8Ref("Substitution failed while writing file"), arguments.Ref());
        return false;
      }
      std::string bytes;
      try {
        bytes = FileBytes(*this, last ? Text(substituted.Ref()) : Text(substituted.Ref()) + "\n", first);
      } catch (TranscodingFailed const&) {
        file.Close();
        leave();
        LogEchoFailure(UTF8Ref(Format("Transcoding error to {enc} while writing file", NameOf(fileEncoding))),
                       substituted.Ref());
        return false;
      }
      writer << ConstData(reinterpret_cast<unsigned char const*>(bytes.data()), bytes.size());
      if (last) {
        LogEchoSuccess(substituted.Ref());
        file.Close();
        leave();
        return true;
      }
    }
  } catch (...) {
    leave();
    LogEchoFailure(UTF8Ref("Unable to create file"), arguments.Ref());
    return false;
  }
}

bool ActionShellCommand::ExtractCommand() {
  CopiedUString<UTF8> text;
  if (!SubstituteArguments(*this, text)) return false;
  ArgParser parser;
  UStringRef<UTF8> const name = parser.GetFirstArg(text.Ref(), false);
  UStringRef<UTF8> const destinationText = parser.GetNextArg(false);
  if (name.SizeInUnits() == 0) {
    LogEchoFailure(UTF8Ref(Format("Missing source '{s}'", ActionLocationPathForLogging(name))), text.Ref());
    return false;
  }
  try {
    FileLocation const downloads = StoragePath::SiteDownloadLocation(siteFolder);
    // Only a file of the download folder itself: a name never leads out of it.
    if (!IsPlainName(AsStringView(name)) || !Exists(downloads.Relative(name))) {
      LogEchoFailure(UTF8Ref("Unable to extract file.  Named file not found in __Download folder"), text.Ref());
      return false;
    }
    FileLocation const archive = downloads.Relative(name);
    FileLocation destination = downloads;
    if (destinationText.SizeInUnits() != 0) {
      // A folder in the site folder is reached without passing a link, as every file the
      // commands write there; an absolute destination is the script's to choose.
      destination = AsStringView(destinationText).front() == '/'
                        ? ActionLocation(destinationText)
                        : MakeSafeSubLocationNoFollow(siteFolder, destinationText);
      if (!Exists(destination)) CreateDirectoryTree(destination);
    }
    if (!destination.IsDirectory()) {
      LogEchoFailure(UTF8Ref(Format("Destination Directory invalid '{p}'", Text(destination.Path()))), text.Ref());
      return false;
    }
    ArchiveReader().ReadArchive(archive, destination, 0);
    LogEchoSuccess(text.Ref());
    return true;
  } catch (FileIOError const&) {
    evaluationContext->DebugMessage("ExtractCommand caught FileIOError: " +
                                    Text(FileErrorMessage::GetErrorMessage().Ref()));
  } catch (DebuggableException const& error) {
    evaluationContext->DebugMessage(std::string("ExtractCommand caught DebuggableException: ") + error.what());
  } catch (...) {
  }
  LogEchoFailure(UTF8Ref("Unable to extract archive file."), text.Ref());
  return false;
}
