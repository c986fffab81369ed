// The file and folder commands: "delete", "copy", "move", "folder create", "folder delete" and
// their "binary name" forms, whose paths are given as hexadecimal bytes. Paths are the script's:
// absolute ones are system paths under the system root, others lie in the site folder. The
// operations they run never write through a link they meet: a copy creates its destination
// exclusively without following a final link, and the recursive folder deletion walks open
// folders and removes the links it finds, never their targets.

#include <sys/stat.h>

#include <exception>
#include <string>
#include <string_view>

#include "Client/Actions/Execution/ActionShellCommand.h"
#include "Client/Actions/Execution/FileCommandText.h"
#include "Files/FileErrors.h"
#include "Files/FileInfo.h"
#include "Files/FileUtilities.h"
#include "Formats/SQLite/SQLite.h"
#include "Strings/ByteStrings.h"

namespace {

using file_command_text::Exists;
using file_command_text::Format;
using file_command_text::Text;

enum class Operation { Delete, Copy, Move, FolderCreate, FolderDelete };

// The messages of one command when its operation throws.
struct FailureTexts {
  char const* fileError;
  char const* otherError;
};

FailureTexts Failures(Operation operation, bool binary) {
  switch (operation) {
    case Operation::Delete:
      return binary ? FailureTexts{"Delete of '{dest}' failed ({err} - {reason})", "Delete of '{file}' failed - {msg}"}
                    : FailureTexts{"Delete of '{file}' failed ({err})", "Delete of '{file}' failed"};
    case Operation::Copy:
      return binary ? FailureTexts{"Copy of '{source}' to '{dest}' failed ({err} - {reason})",
                                   "Copy of '{source}' to '{dest}' failed - {msg}"}
                    : FailureTexts{"Copy of '{source}' to '{dest}' failed ({err} - {reason})",
                                   "Copy of '{source}' to '{dest}' failed"};
    case Operation::Move:
      return binary ? FailureTexts{"Move of '{source}' to '{dest}' failed ({err} - {reason})",
                                   "Move of '{source}' to '{dest}' failed - {msg}"}
                    : FailureTexts{"Move of '{source}' to '{dest}' failed ({err} - {reason})",
                                   "Move of '{source}' to '{dest}' failed"};
    case Operation::FolderCreate:
      return binary ? FailureTexts{"Folder create '{dest}' failed ({err} - {reason})",
                                   "Folder create of '{dest}' failed - {msg}"}
                    : FailureTexts{"Folder create of '{dest}' failed ({err})", "Folder create of '{dest}' failed"};
    case Operation::FolderDelete:
      break;
  }
  return binary ? FailureTexts{"Folder delete '{dest}' failed ({err} - {reason})",
                               "Folder delete of '{dest}' failed - {msg}"}
                : FailureTexts{"Folder delete of '{dest}' failed ({err})", "Folder delete of '{dest}' failed"};
}

bool TwoPaths(Operation operation) { return operation == Operation::Copy || operation == Operation::Move; }

bool LeadsToFileOrFolder(FileLocation const& location) {
  MacintoshPlatform::MacFileInfo info;
  info.Set(location);
  mode_t const mode = info.Stats().followed.st_mode;
  return info.IsValid() && (S_ISREG(mode) || S_ISDIR(mode));
}

// A path argument: whether it is empty, how messages name it and, when not empty, its location.
struct CommandPath {
  bool empty = true;
  std::string shown;
  FileLocation location;
};

// Named first, so that a location that cannot be made still has its name in the message.
void FillTextPath(CommandPath& path, ActionShellCommand const& command, UStringRef<UTF8> const& argument) {
  path.empty = argument.SizeInUnits() == 0;
  path.shown = command.ActionLocationPathForLogging(argument);
  if (!path.empty) path.location = command.ActionLocation(argument);
}

// The bytes of a hexadecimal argument that ValidateHexArg has accepted. A location is made only
// of bytes a path can hold here (UTF-8); other bytes throw when it is made.
void FillBytePath(CommandPath& path, ActionShellCommand const& command, UStringRef<UTF8> const& argument) {
  path.shown = file_command_text::Text(argument);
  AutoUString<Binary8Bit> const bytes = MakeBinary8BitFromHex(argument);
  path.empty = bytes.Ref().SizeInUnits() == 0;
  path.shown = command.ActionLocationPathForLogging(bytes.Ref());
  if (!path.empty) path.location = command.ActionLocation(bytes.Ref());
}

// The labels of the binary forms' arguments in the hexadecimal check.
struct HexLabels {
  char const* first;
  char const* second;
};

HexLabels LabelsOf(Operation operation) {
  switch (operation) {
    case Operation::Delete:
      return {"File name", nullptr};
    case Operation::Copy:
      return {"Copy source", "Copy destination"};
    case Operation::Move:
      return {"Move source", "Move destination"};
    case Operation::FolderCreate:
    case Operation::FolderDelete:
      break;
  }
  return {"Folder name", nullptr};
}

class FileCommandRun {
 public:
  FileCommandRun(ActionShellCommand& command, Operation operation, bool binary)
      : m_command(command), m_operation(operation), m_binary(binary) {}

  bool Run() {
    // A deletion whose path cannot be known leaves the script going on.
    if (!file_command_text::SubstituteArguments(m_command, m_text)) return m_operation == Operation::Delete;
    ArgParser parser;
    UStringRef<UTF8> const first = parser.GetFirstArg(m_text.Ref(), false);
    UStringRef<UTF8> const second = TwoPaths(m_operation) ? parser.GetNextArg(false) : UStringRef<UTF8>();
    if (m_binary) {
      HexLabels const labels = LabelsOf(m_operation);
      if (!m_command.ValidateHexArg(AsStringView(first), labels.first, m_text.Ref())) return false;
      if (labels.second != nullptr && !m_command.ValidateHexArg(AsStringView(second), labels.second, m_text.Ref()))
        return false;
    }
    try {
      Fill(m_first, first);
      if (TwoPaths(m_operation)) Fill(m_second, second);
      return Carry();
    } catch (FileIOError const& error) {
      return Fail(Message(Failures(m_operation, m_binary).fileError, std::to_string(error.GetCode()),
                          Text(error.uwhat())));
    } catch (...) {
      return Fail(Message(Failures(m_operation, m_binary).otherError, Text(MakeDiagnosticMessage().Ref())));
    }
  }

 private:
  void Fill(CommandPath& path, UStringRef<UTF8> const& argument) const {
    if (m_binary)
      FillBytePath(path, m_command, argument);
    else
      FillTextPath(path, m_command, argument);
  }

  bool Carry() {
    FileRetryLog const& retryLog = m_command.evaluationContext->GetFileRetryLog();
    switch (m_operation) {
      case Operation::Delete:
        if (m_first.empty || !Exists(m_first.location)) return NothingToDelete();
        // What leads to no file or folder (a dangling link, a pipe, a socket) would be left in
        // place by the forced removal, and the command would report it gone: it is unlinked.
        if (LeadsToFileOrFolder(m_first.location))
          ForceNonexistenceWithRetry(m_first.location, retryLog);
        else
          DeleteFileWithRetry(m_first.location, retryLog);
        break;
      case Operation::Copy:
      case Operation::Move:
        if (m_first.empty || m_second.empty)
          return Fail(Format("Missing source '{source}' or '{dest}'", m_first.shown, m_second.shown));
        if (m_operation == Operation::Copy)
          CopyFileWithRetry(m_first.location, m_second.location, retryLog);
        else
          MoveFileWithRetry(m_first.location, m_second.location, retryLog);
        break;
      case Operation::FolderCreate:
        if (m_first.empty) return Fail(Format("Missing destination '{dest}'", m_first.shown));
        CreateDirectoryTree(m_first.location);
        break;
      case Operation::FolderDelete:
        if (m_first.empty) return Fail(Format("Missing destination '{dest}'", m_first.shown));
        if (!Exists(m_first.location)) return NothingToDelete();
        // A link counts as what it leads to; a link to a folder is removed, not its folder.
        if (!m_first.location.IsDirectory())
          return Fail(Format("Destination '{dest}' is not a directory", m_first.shown));
        ForceDeleteRecursive(m_first.location);
        break;
    }
    m_command.LogEchoSuccess(m_text.Ref());
    return true;
  }

  bool NothingToDelete() {
    m_command.LogEchoSuccess(UTF8Ref(Format("No '{file}' exists to delete, no failure reported", m_first.shown)));
    return true;
  }

  // The paths first, in their order, then the error's values.
  template <typename... Values>
  std::string Message(char const* format, Values const&... values) const {
    if (TwoPaths(m_operation)) return Format(format, m_first.shown, m_second.shown, values...);
    return Format(format, m_first.shown, values...);
  }

  bool Fail(std::string const& message) {
    m_command.LogEchoFailure(UTF8Ref(message), m_text.Ref());
    return false;
  }

  ActionShellCommand& m_command;
  Operation m_operation;
  bool m_binary;
  CopiedUString<UTF8> m_text;
  CommandPath m_first;
  CommandPath m_second;
};

}  // namespace

bool ActionShellCommand::FileCommand(CommandType type) {
  switch (type) {
    case CmdDelete:
      return Delete();
    case CmdCopy:
      return Copy();
    case CmdMove:
      return Move();
    case CmdFolderCreate:
      return FolderCreate();
    case CmdFolderDelete:
      return FolderDelete();
    case CmdBinaryNameDelete:
      return DeleteBin();
    case CmdBinaryNameCopy:
      return CopyBin();
    case CmdBinaryNameMove:
      return MoveBin();
    case CmdBinaryNameFolderCreate:
      return FolderCreateBin();
    case CmdBinaryNameFolderDelete:
      return FolderDeleteBin();
    default:
      return NotAvailable();
  }
}

bool ActionShellCommand::Delete() { return FileCommandRun(*this, Operation::Delete, false).Run(); }
bool ActionShellCommand::Copy() { return FileCommandRun(*this, Operation::Copy, false).Run(); }
bool ActionShellCommand::Move() { return FileCommandRun(*this, Operation::Move, false).Run(); }
bool ActionShellCommand::FolderCreate() { return FileCommandRun(*this, Operation::FolderCreate, false).Run(); }
bool ActionShellCommand::FolderDelete() { return FileCommandRun(*this, Operation::FolderDelete, false).Run(); }
bool ActionShellCommand::DeleteBin() { return FileCommandRun(*this, Operation::Delete, true).Run(); }
bool ActionShellCommand::CopyBin() { return FileCommandRun(*this, Operation::Copy, true).Run(); }
bool ActionShellCommand::MoveBin() { return FileCommandRun(*this, Operation::Move, true).Run(); }
bool ActionShellCommand::FolderCreateBin() { return FileCommandRun(*this, Operation::FolderCreate, true).Run(); }
bool ActionShellCommand::FolderDeleteBin() { return FileCommandRun(*this, Operation::FolderDelete, true).Run(); }

