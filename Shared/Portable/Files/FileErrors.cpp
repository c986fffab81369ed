#include "Files/FileErrors.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <typeinfo>
#include <utility>

#include "Core/Ascii/AsciiNumerals.h"
#include "Core/CaughtException.h"
#include "Files/FileLocation.h"
#include "Strings/LocalEncoding.h"
#include "Strings/UFormat.h"

struct FileIOErrorDetails {
  std::int32_t code = 0;
  CopiedUString<UTF8> firstPath;
  CopiedUString<UTF8> secondPath;
  AutoUString<UTF8> message;
  std::string localMessage;
};

namespace {

constexpr char kErrorStringFormat[] = "Error 0x{e}%: Unknown";

AutoUString<UTF8> Formatted(char const* format, UStringRef<UTF8> const& first) {
  return MakeUString(UFormat(UTF8Ref(format), UTF8Ref(format)).With(first));
}

AutoUString<UTF8> OwnedText(char const* text) {
  auto const* p = reinterpret_cast<unsigned char const*>(text);
  return AutoUString<UTF8>(UTF8(), p, p + std::strlen(text));
}

PointerTo<FileIOErrorDetails> MakeDetails(int code) {
  PointerTo<FileIOErrorDetails> details(new FileIOErrorDetails);
  details->code = code;
  return details;
}

}  // namespace

FileIOError::FileIOError(int code) : m_details(MakeDetails(code)) {}

FileIOError::FileIOError(FileLocation const& location, int code) : m_details(MakeDetails(code)) {
  m_details->firstPath = CopiedUString<UTF8>(location.GetDisplayPath());
}

FileIOError::FileIOError(FileLocation const& first, FileLocation const& second, int code)
    : m_details(MakeDetails(code)) {
  m_details->firstPath = CopiedUString<UTF8>(first.GetDisplayPath());
  m_details->secondPath = CopiedUString<UTF8>(second.GetDisplayPath());
}

FileIOError::FileIOError(FileIOError const& other) : DebuggableException(other), m_details(MakeDetails(other.GetCode())) {
  m_details->firstPath = other.m_details->firstPath;
  m_details->secondPath = other.m_details->secondPath;
}

FileIOError& FileIOError::operator=(FileIOError const& other) {
  if (this != &other) {
    // The new record is complete before the old one goes, so a failed copy changes nothing.
    PointerTo<FileIOErrorDetails> details = MakeDetails(other.GetCode());
    details->firstPath = other.m_details->firstPath;
    details->secondPath = other.m_details->secondPath;
    DebuggableException::operator=(other);
    m_details = std::move(details);
  }
  return *this;
}

FileIOError::~FileIOError() = default;

int FileIOError::GetCode() const { return m_details->code; }

namespace {

void AppendText(std::string& message, UStringRef<UTF8> const& text) {
  message.append(reinterpret_cast<char const*>(text.begin()), text.SizeInUnits());
}

void AppendQuoted(std::string& message, UStringRef<UTF8> const& path) {
  message += '"';
  AppendText(message, path);
  message += '"';
}

// What the code of an error says: the kind asked for where it is one, else an error number.
void AppendCode(std::string& message, FileIOError const& error) {
  int const code = error.GetCode();
  message += " (";
  if (dynamic_cast<CreateUniqueFileLocationFailed const*>(&error) != nullptr) {
    message += code == 0 ? "a unique file name was asked for" : "a unique folder name was asked for";
  } else if (dynamic_cast<SymbolicLinkRefused const*>(&error) != nullptr) {
    message += code == SymbolicLinkRefused::kLinkInSharedFolder
                   ? "a symbolic link in a folder other users can write is not followed"
                   : "a symbolic link under a location named from outside is not followed";
  } else {
    AppendText(message, ErrorNumberText(code));
  }
  message += ')';
}

}  // namespace

void FileIOError::MakeErrorMessage() const {
  FileIOErrorDetails& details = *m_details;
  // The type name and the paths are UTF-8 already; error number texts are ASCII.
  std::string text = TypeName();
  if (!details.firstPath.empty() || !details.secondPath.empty()) {
    text += ": ";
    if (!details.firstPath.empty()) AppendQuoted(text, details.firstPath.Ref());
    if (!details.firstPath.empty() && !details.secondPath.empty()) text += " and ";
    if (!details.secondPath.empty()) AppendQuoted(text, details.secondPath.Ref());
  }
  if (details.code != 0) AppendCode(text, *this);
  auto const* bytes = reinterpret_cast<unsigned char const*>(text.data());
  AutoUString<UTF8> message(UTF8(), bytes, bytes + text.size());
  AutoUString<Local8Bit> const local = LocalFromUTF8(message);
  std::string localMessage(local.begin(), local.end());
  details.message = std::move(message);
  details.localMessage.swap(localMessage);
}

char const* FileIOError::what() const noexcept {
  try {
    MakeErrorMessage();
    return m_details->localMessage.c_str();
  } catch (...) {
    return TypeName();
  }
}

UStringRef<UTF8> FileIOError::uwhat() const {
  try {
    MakeErrorMessage();
    return m_details->message.Ref();
  } catch (...) {
    return DebuggableException::uwhat();
  }
}

AutoUString<UTF8> MakeErrorString(unsigned int code) {
  ConstDataOfCapacity<10> const digits = MakeAsciiDecimalNumeral(code);
  return Formatted(kErrorStringFormat, UStringRef<UTF8>(digits.begin(), digits.end()));
}

AutoUString<UTF8> ErrorNumberText(int error) {
  // The descriptions are the system's English ones, not the locale's: these texts go to logs
  // and reports read far from the machine, and strerrordesc_np is safe on any thread.
  char const* const name = ::strerrorname_np(error);
  char const* const description = ::strerrordesc_np(error);
  std::string text;
  if (name != nullptr && description != nullptr) {
    text = std::string(name) + ": " + description;
  } else {
    text = "error number " + std::to_string(error);
  }
  return OwnedText(text.c_str());
}

char const* OSError::what() const noexcept { return ReadableTypeName(typeid(*this)); }

NotAFileError::NotAFileError(FileLocation const& location)
    : NotAFileError(location, AsStringView(ErrorNumberText(EISDIR).Ref())) {
  m_folder = true;
}

NotAFileError::NotAFileError(FileLocation const& location, std::string_view cause) : FileError(kNotAFileErrorCode) {
  std::string text = ReadableTypeName(typeid(NotAFileError));
  CopiedUString<UTF8> const path(location.GetDisplayPath());
  text += ": \"";
  text.append(reinterpret_cast<char const*>(path.Ref().begin()), path.Ref().SizeInUnits());
  text += "\" (";
  text += cause;
  text += ')';
  m_text = std::make_shared<std::string const>(std::move(text));
}

char const* NotAFileError::what() const noexcept { return m_text ? m_text->c_str() : OSError::what(); }

BadFileNameError::~BadFileNameError() = default;

namespace FileErrorMessage {

AutoUString<UTF8> GetErrorMessage() {
  try {
    throw;
  } catch (BadFileNameError const&) {
    return OwnedText("BadFileNameError");
  } catch (DirectoryFoundError const&) {
    return OwnedText("DirectoryFoundError");
  } catch (DirectoryNotFoundError const&) {
    return OwnedText("DirectoryNotFoundError");
  } catch (DiskFullError const&) {
    return OwnedText("DiskFullError");
  } catch (EndOfFileError const&) {
    return OwnedText("EndOfFileError");
  } catch (FileBusyError const&) {
    return OwnedText("FileBusyError");
  } catch (FileCopyError const&) {
    return OwnedText("FileCopyError");
  } catch (FileFoundError const&) {
    return OwnedText("FileFoundError");
  } catch (FileLockError const&) {
    return OwnedText("FileLockError");
  } catch (FileMoveError const&) {
    return OwnedText("FileMoveError");
  } catch (FileNotFoundError const&) {
    return OwnedText("FileNotFoundError");
  } catch (FilePermissionError const&) {
    return OwnedText("FilePermissionError");
  } catch (FileSeekError const&) {
    return OwnedText("FileSeekError");
  } catch (FormatError const&) {
    return OwnedText("FormatError");
  } catch (FileIOError const&) {
    return OwnedText("FileIOError");
  }
}

}  // namespace FileErrorMessage

void RegisterFileErrorCopiers() {
  // Copiers are tried newest first: the base class goes first so that it is tried last.
  RegisterExceptionCopier<FileIOError>();
  RegisterExceptionCopier<BadFileNameError>();
  RegisterExceptionCopier<DirectoryFoundError>();
  RegisterExceptionCopier<DirectoryNotFoundError>();
  RegisterExceptionCopier<DiskFullError>();
  RegisterExceptionCopier<EndOfFileError>();
  RegisterExceptionCopier<FileBusyError>();
  RegisterExceptionCopier<FileCopyError>();
  RegisterExceptionCopier<FileFoundError>();
  RegisterExceptionCopier<FileLockError>();
  RegisterExceptionCopier<FileMoveError>();
  RegisterExceptionCopier<FileNotFoundError>();
  RegisterExceptionCopier<FilePermissionError>();
  RegisterExceptionCopier<SymbolicLinkRefused>();
  RegisterExceptionCopier<NotARegularFile>();
  RegisterExceptionCopier<FileSeekError>();
  // A folder opened as a file is told apart by callers, on whichever thread they wait.
  RegisterExceptionCopier<OSError>();
  RegisterExceptionCopier<FileError>();
  RegisterExceptionCopier<NotAFileError>();
}

namespace {

// Every program that can make one of these errors links this file (their constructors, and the
// virtual tables of the classes without one, are defined here), so registering from here cannot
// be forgotten by a program nor dropped by the linker while it matters. The copier list is
// made on first use, so the order of start-up initialisers does not matter.
[[maybe_unused]] bool const g_fileErrorCopiersRegistered = (RegisterFileErrorCopiers(), true);

}  // namespace
