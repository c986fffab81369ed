#include "Files/FileErrors.h"

#include <cstring>
#include <string>
#include <utility>

#include "Core/CaughtException.h"
#include "Files/FileLocation.h"
#include "Strings/AsciiNumerals.h"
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

// The format strings are also the keys of their translations: keep them as they are.
constexpr char kFileErrorFormat[] = "File error \"{e}\"";
constexpr char kFirstPathFormat[] = "{s} on \"{p}\"";
constexpr char kSecondPathFormat[] = "{s} and \"{p}\"";
constexpr char kCodeFormat[] = "{s} : \"{e}\"";
constexpr char kErrorStringFormat[] = "Error 0x{e}%: Unknown";

AutoUString<UTF8> Formatted(char const* format, UStringRef<UTF8> const& first) {
  return MakeUString(UFormat(UTF8Ref(format), UTF8Ref(format)).With(first));
}

AutoUString<UTF8> Formatted(char const* format, UStringRef<UTF8> const& first, UStringRef<UTF8> const& second) {
  return MakeUString(UFormat(UTF8Ref(format), UTF8Ref(format)).With(first).With(second));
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

void FileIOError::MakeErrorMessage() const {
  FileIOErrorDetails& details = *m_details;
  char const* const typeName = TypeName();
  AutoUString<UTF8> const name = UTF8FromLocal(UStringRef<Local8Bit>(typeName, typeName + std::strlen(typeName)));
  AutoUString<UTF8> message = Formatted(kFileErrorFormat, name);
  if (!details.firstPath.empty()) message = Formatted(kFirstPathFormat, message, details.firstPath);
  if (!details.secondPath.empty()) message = Formatted(kSecondPathFormat, message, details.secondPath);
  if (details.code != 0) {
    AutoUString<UTF8> const error = MakeErrorString(static_cast<unsigned int>(details.code));
    message = Formatted(kCodeFormat, message, error);
  }
  AutoUString<Local8Bit> const local = LocalFromUTF8(message);
  std::string localMessage(local.begin(), local.end());
  details.message = message;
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
  RegisterExceptionCopier<FileSeekError>();
}
