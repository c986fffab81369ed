#pragma once
// The errors of the file layer. A failure is told by its class: callers catch the class they
// can handle (a missing file, a full disk, a lock) and report the rest by their message.
//
// FileIOError and its family carry the locations concerned, as display paths copied when the
// error is made, and a code (usually the operating system's error number, 0 for none). The
// message is built on demand from the readable class name, each path given and the code when it
// is not 0, its symbolic name and description when it is an error number:
//   FileMoveError: "/a" and "/b" (ENOENT: No such file or directory)
// An error without path and code reads as its class name alone.
//
// The other file errors are empty DebuggableExceptions whose text is their readable type name.

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>

#include "Core/AutoPtr.h"
#include "Core/Exceptions/Exceptions.h"
#include "Strings/ByteStrings.h"  // BinaryManipulationNotSupported, thrown for bytes that are not UTF-8
#include "Core/StringFamily/OwnedUString.h"

class FileLocation;
struct FileIOErrorDetails;

class FileIOError : public DebuggableException {
 public:
  explicit FileIOError(int code);
  FileIOError(FileLocation const& location, int code);
  FileIOError(FileLocation const& first, FileLocation const& second, int code);
  // Copies the code and the paths; the message is rebuilt when asked for.
  FileIOError(FileIOError const& other);
  FileIOError& operator=(FileIOError const& other);
  ~FileIOError() override;

  int GetCode() const;

  // Builds the message into the error's own record, in UTF-8 and in the local 8-bit encoding.
  void MakeErrorMessage() const;

  // Both rebuild the message on every call, so one error must not be read from two threads at
  // once. A failure while building gives the type name instead.
  char const* what() const noexcept override;
  UStringRef<UTF8> uwhat() const override;

 private:
  PointerTo<FileIOErrorDetails> m_details;
};

// The family. Each adds nothing but its class, so that callers can catch it. The classes with a
// constructor without arguments (no location, code 0) are the ones the tables that translate
// error numbers raise.

class FileNotFoundError : public FileIOError {
 public:
  using FileIOError::FileIOError;
  FileNotFoundError() : FileIOError(0) {}
};

class DirectoryNotFoundError : public FileIOError {
 public:
  using FileIOError::FileIOError;
  DirectoryNotFoundError() : FileIOError(0) {}
};

class FileFoundError : public FileIOError {
 public:
  using FileIOError::FileIOError;
};

class DirectoryFoundError : public FileIOError {
 public:
  using FileIOError::FileIOError;
};

class FileExistsError : public FileIOError {
 public:
  using FileIOError::FileIOError;
};

// The source and the target of a failed rename.
class FileMoveError : public FileIOError {
 public:
  using FileIOError::FileIOError;
};

class FilePermissionError : public FileIOError {
 public:
  using FileIOError::FileIOError;
  FilePermissionError() : FileIOError(0) {}
};

// A symbolic link at a location that a write must not follow. The code says why, and the
// message says it in words.
class SymbolicLinkRefused : public FilePermissionError {
 public:
  // Users other than the agent can write the folder that holds the link.
  static constexpr int kLinkInSharedFolder = 1;
  // The location lies under a base named by outside input, where no link is taken.
  static constexpr int kLinkNotTaken = 2;

  using FilePermissionError::FilePermissionError;
};

// Something other than a regular file (a folder, a FIFO, a device, a socket) where a reader
// wanted one, refused without being opened: the location, and EISDIR for a folder (0 else).
// Its text names both, as NotARegularFile: "/dev/zero".
class NotARegularFile : public FileIOError {
 public:
  using FileIOError::FileIOError;
};

class FileLockError : public FileIOError {
 public:
  using FileIOError::FileIOError;
  FileLockError() : FileIOError(0) {}
};

class DiskFullError : public FileIOError {
 public:
  using FileIOError::FileIOError;
  DiskFullError() : FileIOError(0) {}
};

class EndOfFileError : public FileIOError {
 public:
  using FileIOError::FileIOError;
  EndOfFileError() : FileIOError(0) {}
};

class FileNotOpenError : public FileIOError {
 public:
  using FileIOError::FileIOError;
  FileNotOpenError() : FileIOError(0) {}
};

class EmptyFileLocationError : public FileIOError {
 public:
  using FileIOError::FileIOError;
  EmptyFileLocationError() : FileIOError(0) {}
};

class RootHasNoParent : public FileIOError {
 public:
  using FileIOError::FileIOError;
};

// The parent of a path without "/".
class InvalidFileLocation : public FileIOError {
 public:
  using FileIOError::FileIOError;
};

class FileCreateFailed : public FileIOError {
 public:
  using FileIOError::FileIOError;
};

class DirectoryCreateFailed : public FileIOError {
 public:
  using FileIOError::FileIOError;
};

// The code is the kind of item asked for: 0 a file, 1 a directory (the message says which).
class CreateUniqueFileLocationFailed : public FileIOError {
 public:
  using FileIOError::FileIOError;
};

// File information that was never read, or whose path could not be examined.
class InvalidStats : public FileIOError {
 public:
  using FileIOError::FileIOError;
  InvalidStats() : FileIOError(0) {}
};

// A question to an item whose path could not be examined.
class FileItemError : public FileIOError {
 public:
  using FileIOError::FileIOError;
};

class MoveAcrossVolumes : public FileIOError {
 public:
  using FileIOError::FileIOError;
};

// Not raised by the file layer; they belong to the vocabulary of messages and of the errors
// that cross threads.
class FileBusyError : public FileIOError {
 public:
  using FileIOError::FileIOError;
};

class FileCopyError : public FileIOError {
 public:
  using FileIOError::FileIOError;
};

class FileSeekError : public FileIOError {
 public:
  using FileIOError::FileIOError;
};

class MakeFileLocationFailed : public FileIOError {
 public:
  using FileIOError::FileIOError;
};

namespace MacintoshPlatform {

class CannotCreateSpecialFolder : public FileIOError {
 public:
  using FileIOError::FileIOError;
  CannotCreateSpecialFolder() : FileIOError(0) {}
};

class CannotFindSpecialFolder : public FileIOError {
 public:
  using FileIOError::FileIOError;
};

}  // namespace MacintoshPlatform

// Plain errors of names, readers and walks.
class IllegalFileName : public DebuggableException {};
class IllegalFileNameLength : public DebuggableException {};
class PrefixDoesNotMatch : public DebuggableException {};
class ExtensionDoesNotMatch : public DebuggableException {};
// The current item of a walk that was never started on a folder.
class FileLoopUninitialized : public DebuggableException {};
class FileReadingLoopEndOfFileError : public DebuggableException {};
class NoMoreData : public DebuggableException {};
class PushBackBufferOverflow : public DebuggableException {};
class BadFileNameError : public DebuggableException {
 public:
  // Defined beside the copier registration, so that a program that can throw it links that too.
  ~BadFileNameError() override;
};

// A failure reported as a status code of the platform's file manager. It stands apart from the
// DebuggableException family: code that reports file errors by class lets it pass. Its text is
// its readable class name.
//
// An OSError also serves as a running status: assigning a code (or another error) stores it only
// while no error is held, so the first failure of a sequence of calls is the one reported.
class OSError : public std::exception {
 public:
  explicit OSError(std::int32_t code = 0) : m_code(code) {}
  OSError(OSError const& other) : std::exception(other), m_code(other.m_code) {}
  OSError& operator=(std::int32_t code) {
    if (m_code == 0) m_code = code;
    return *this;
  }
  OSError& operator=(OSError const& other) { return *this = other.m_code; }

  std::int32_t GetCode() const { return m_code; }
  // Forgets the held error when it is `code`, so that a failure the caller expects and handles
  // does not hide a later one.
  void Fix(std::int32_t code) {
    if (m_code == code) m_code = 0;
  }
  char const* what() const noexcept override;

  // Hooks for debugging builds of other platforms; this platform records nothing.
  void Debug() const {}
  void Debug(std::int32_t) const {}
  void AnnounceError() const {}
  void AnnounceCancellation() const {}
  void AnnounceDuplication() const {}
  void AnnounceDestruction() const {}

 private:
  std::int32_t m_code;
};

class FileError : public OSError {
 public:
  using OSError::OSError;
};

// The status code with which a folder is refused where a file is opened.
inline constexpr std::int32_t kNotAFileErrorCode = -1302;

// A folder where a file was to be opened. Made with the location, its text names it and the
// cause, as in NotAFileError: "/path/x" (EISDIR: Is a directory); the code stays -1302.
class NotAFileError : public FileError {
 public:
  NotAFileError() : FileError(kNotAFileErrorCode) {}
  // A folder where a file was to be opened: the cause reads as the system's text for EISDIR.
  explicit NotAFileError(FileLocation const& location);
  // Anything else that is not a regular file (a FIFO, a device, a socket), the cause in words.
  NotAFileError(FileLocation const& location, std::string_view cause);
  // The cause for such an item.
  static constexpr std::string_view kNotRegularCause = "Not a regular file: a FIFO, a device or a socket";
  // The error for an item found where a regular file was wanted, a folder or not.
  static NotAFileError Found(FileLocation const& location, bool folder) {
    return folder ? NotAFileError(location) : NotAFileError(location, kNotRegularCause);
  }
  using FileError::FileError;

  char const* what() const noexcept override;
  // Whether it was made for a folder (the one-argument form).
  bool IsFolder() const { return m_folder; }

 private:
  // Shared between copies, so that copying the error cannot fail while it is thrown.
  std::shared_ptr<std::string const> m_text;
  bool m_folder = false;
};

// "Error 0x{e}%: Unknown" with the code in decimal digits: the code 13 gives
// Error 0x13%: Unknown. The "0x" before decimal digits and the "%" are part of the text that
// logs and reports have always carried, and translations are keyed on it: keep them.
AutoUString<UTF8> MakeErrorString(unsigned int code);

namespace FileErrorMessage {
// Called while an exception is handled: the name of its class among the file errors that
// reports distinguish ("FileNotFoundError", ...; "FileIOError" for the rest of that family).
// Any other exception is thrown on unchanged.
AutoUString<UTF8> GetErrorMessage();
}  // namespace FileErrorMessage

// The symbolic name and description of a system error number, as in
// "EISDIR: Is a directory"; "error number 4242" for a number the system does not know.
AutoUString<UTF8> ErrorNumberText(int error);

// Registers the copiers of the file errors that may cross threads, each base before the
// classes derived from it. Only the first call does anything. Every program gets this done at
// start-up without asking (see FileErrors.cpp); calling it again is harmless.
void RegisterFileErrorCopiers();
