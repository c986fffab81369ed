/*
 * Pins the class, the code and the exact wording of the file errors, since reports and callers
 * depend on them. Most tests walk a table that pairs a lambda raising an error with the text
 * expected for it. ThrowFromAnotherThread carries an error from a worker thread to its caller, and
 * NameWhileHandling asks for the report name of the error being handled.
 */
#include "Files/FileErrors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <thread>

#include "Core/CaughtException.h"
#include "Files/FileLocation.h"
#include "tests/UStringText.h"

namespace file_errors_test {

namespace {

using zln_test::Text;

FileLocation Location(char const* path) { return FileLocation(UTF8Ref(path)); }

TEST(FileIOErrorTest, NamesClassPathsAndErrorInWords) {
  struct Case {
    std::function<void()> raise;
    std::string expected;
  };
  // A code of 0 and an empty location are left out of the text, so an empty location together with
  // "/b" names just "/b". Two paths are joined by "and", and a known error number is followed by
  // its symbolic name and its description.
  Case const cases[] = {
      {[] { throw FileIOError(0); }, "FileIOError"},
      {[] { throw FileIOError(Location("/tmp/x"), EACCES); },
       "FileIOError: \"/tmp/x\" (EACCES: Permission denied)"},
      {[] { throw FileMoveError(Location("/a"), Location("/b"), ENOENT); },
       "FileMoveError: \"/a\" and \"/b\" (ENOENT: No such file or directory)"},
      {[] { throw FileNotFoundError(); }, "FileNotFoundError"},
      {[] { throw FileNotFoundError(ENOENT); }, "FileNotFoundError (ENOENT: No such file or directory)"},
      {[] { throw FilePermissionError(Location("/a"), 0); }, "FilePermissionError: \"/a\""},
      {[] { throw FileIOError(FileLocation(), Location("/b"), 0); }, "FileIOError: \"/b\""},
      {[] { throw MacintoshPlatform::CannotCreateSpecialFolder(); },
       "MacintoshPlatform::CannotCreateSpecialFolder"},
      {[] { throw FileIOError(Location("/tmp/\xC3\xA9t\xC3\xA9"), ENAMETOOLONG); },
       "FileIOError: \"/tmp/\xC3\xA9t\xC3\xA9\" (ENAMETOOLONG: File name too long)"},
      // Codes that are no error number are said in words, never as a bare number.
      {[] { throw FileIOError(Location("/x"), 99999); }, "FileIOError: \"/x\" (error number 99999)"},
      {[] { throw CreateUniqueFileLocationFailed(1); },
       "CreateUniqueFileLocationFailed (a unique folder name was asked for)"},
      {[] { throw SymbolicLinkRefused(Location("/w/x"), SymbolicLinkRefused::kLinkInSharedFolder); },
       "SymbolicLinkRefused: \"/w/x\" (a symbolic link in a folder other users can write is not followed)"},
      {[] { throw SymbolicLinkRefused(Location("/w/x"), SymbolicLinkRefused::kLinkNotTaken); },
       "SymbolicLinkRefused: \"/w/x\" (a symbolic link under a location named from outside is not followed)"},
  };
  for (Case const& c : cases) {
    try {
      // The handler takes the common base by reference, so each error keeps its own class and
      // text. An error not derived from FileIOError would escape the loop and fail the test.
      c.raise();
      ADD_FAILURE() << "nothing thrown for " << c.expected;
    } catch (FileIOError const& e) {
      EXPECT_EQ(Text(e.uwhat()), c.expected);
      // The local 8-bit encoding of this platform is UTF-8.
      EXPECT_EQ(std::string(e.what()), c.expected);
    }
  }
}

TEST(FileIOErrorTest, CopiesKeepCodeAndPaths) {
  FileMoveError const original(Location("/a"), Location("/b"), EXDEV);
  FileMoveError const copy(original);
  EXPECT_EQ(copy.GetCode(), EXDEV);
  EXPECT_EQ(Text(copy.uwhat()), Text(original.uwhat()));

  // Starts with a different code and no path, so that the values found below can only have come
  // from the assignment.
  FileIOError assigned(7);
  assigned = original;
  EXPECT_EQ(assigned.GetCode(), EXDEV);
  // The assigned error keeps its own class; only the data is taken.
  EXPECT_EQ(Text(assigned.uwhat()), "FileIOError: \"/a\" and \"/b\" (EXDEV: Invalid cross-device link)");
}

// Throws the error that `make` gives on a thread of its own, and here the copy carried over.
template <typename Make>
void ThrowFromAnotherThread(Make make) {
  // Written by the worker and read here only after join, so the two threads never touch it at the
  // same time.
  AutoPtr<CaughtException> caught;
  std::thread([&] {
    // The error has to be caught inside the thread, because an exception that leaves a thread's
    // function ends the program.
    try {
      throw make();
    } catch (...) {
      caught = CopyCurrentException();
    }
  }).join();
  // Throws on the calling thread, so the caller's own handler sees the error there.
  ConsumeAndThrowACopy(caught);
}

// This suite never registers the file errors' copiers itself: every program has them from
// start-up, so a file error carried to another thread keeps its class and its text.
TEST(FileIOErrorTest, CrossesThreadsWithItsClassWithoutRegistration) {
  try {
    ThrowFromAnotherThread([] { return DiskFullError(Location("/var/full"), ENOSPC); });
    ADD_FAILURE() << "nothing thrown";
  } catch (DiskFullError const& e) {
    EXPECT_EQ(e.GetCode(), ENOSPC);
    EXPECT_EQ(Text(e.uwhat()), "DiskFullError: \"/var/full\" (ENOSPC: No space left on device)");
  }
}

TEST(NotAFileErrorTest, CrossesThreadsWithItsClassAndText) {
  try {
    ThrowFromAnotherThread([] { return NotAFileError(Location("/path/x")); });
    ADD_FAILURE() << "nothing thrown";
  } catch (NotAFileError const& e) {
    // The code of this class is -1302, which is no errno value, yet its text names EISDIR.
    EXPECT_EQ(e.GetCode(), kNotAFileErrorCode);
    EXPECT_STREQ(e.what(), "NotAFileError: \"/path/x\" (EISDIR: Is a directory)");
  }
}

// Whether the refused item was a folder stays with the error, also across threads, so that a
// caller can tell a folder from a FIFO or device without examining the path again.
TEST(NotAFileErrorTest, TellsAFolderFromAnyOtherItem) {
  EXPECT_TRUE(NotAFileError::Found(Location("/path/x"), true).IsFolder());
  EXPECT_FALSE(NotAFileError::Found(Location("/path/x"), false).IsFolder());
  EXPECT_FALSE(NotAFileError().IsFolder());
  // Both values make the trip: a flag lost on the way and set back to false would go unnoticed if
  // only false were sent.
  for (bool const folder : {true, false}) {
    try {
      ThrowFromAnotherThread([folder] { return NotAFileError::Found(Location("/path/x"), folder); });
      ADD_FAILURE() << "nothing thrown";
    } catch (NotAFileError const& e) {
      EXPECT_EQ(e.IsFolder(), folder);
    }
  }
}

TEST(ErrorNumberTextTest, GivesSymbolicNameAndDescription) {
  EXPECT_EQ(Text(ErrorNumberText(EISDIR)), "EISDIR: Is a directory");
  EXPECT_EQ(Text(ErrorNumberText(ELOOP)), "ELOOP: Too many levels of symbolic links");
  // A number without a symbolic name is written out as it is, with its sign.
  EXPECT_EQ(Text(ErrorNumberText(-1302)), "error number -1302");
}

TEST(MakeErrorStringTest, WritesTheCodeInDecimal) {
  struct Case {
    unsigned int code;
    char const* expected;
  };
  // The last code is the largest 32-bit unsigned value, which must not come out as -1.
  Case const cases[] = {
      {0, "Error 0x0%: Unknown"},
      {13, "Error 0x13%: Unknown"},
      {4294967295u, "Error 0x4294967295%: Unknown"},
  };
  for (Case const& c : cases) EXPECT_EQ(Text(MakeErrorString(c.code)), c.expected) << c.code;
}

// GetErrorMessage takes no argument and works on the exception being handled, so it has to be
// called inside the handler. When it has no name for the class, the exception leaves this function
// too, which LetsOtherExceptionsOut relies on.
std::string NameWhileHandling(std::function<void()> const& raise) {
  try {
    raise();
  } catch (...) {
    return Text(FileErrorMessage::GetErrorMessage());
  }
  return "nothing thrown";
}

TEST(GetErrorMessageTest, NamesTheClassesReportsDistinguish) {
  struct Case {
    std::function<void()> raise;
    char const* expected;
  };
  // InvalidStats, FileExistsError and CannotCreateSpecialFolder have no report name of their own
  // and come out as FileIOError, although the text of the last one, tested above, names its class
  // in full.
  Case const cases[] = {
      {[] { throw BadFileNameError(); }, "BadFileNameError"},
      {[] { throw DirectoryFoundError(0); }, "DirectoryFoundError"},
      {[] { throw DirectoryNotFoundError(); }, "DirectoryNotFoundError"},
      {[] { throw DiskFullError(); }, "DiskFullError"},
      {[] { throw EndOfFileError(); }, "EndOfFileError"},
      {[] { throw FileBusyError(0); }, "FileBusyError"},
      {[] { throw FileCopyError(0); }, "FileCopyError"},
      {[] { throw FileFoundError(0); }, "FileFoundError"},
      {[] { throw FileLockError(); }, "FileLockError"},
      {[] { throw FileMoveError(0); }, "FileMoveError"},
      {[] { throw FileNotFoundError(); }, "FileNotFoundError"},
      {[] { throw FilePermissionError(); }, "FilePermissionError"},
      {[] { throw FileSeekError(0); }, "FileSeekError"},
      {[] { throw FormatError(); }, "FormatError"},
      {[] { throw FileIOError(5); }, "FileIOError"},
      {[] { throw InvalidStats(); }, "FileIOError"},
      {[] { throw FileExistsError(0); }, "FileIOError"},
      {[] { throw MacintoshPlatform::CannotCreateSpecialFolder(); }, "FileIOError"},
  };
  for (Case const& c : cases) EXPECT_EQ(NameWhileHandling(c.raise), c.expected);
}

TEST(GetErrorMessageTest, LetsOtherExceptionsOut) {
  // NotAFileError is not folded into FileIOError: a caller of GetErrorMessage must be ready for it
  // to come through.
  EXPECT_THROW(NameWhileHandling([] { throw NotAFileError(); }), NotAFileError);
  EXPECT_THROW(NameWhileHandling([] { throw IllegalFileName(); }), IllegalFileName);
}

TEST(PlainFileErrorsTest, CarryTheirMessages) {
  EXPECT_EQ(Text(BinaryManipulationNotSupported().uwhat()), "Operation not supported for Binary data.");
  EXPECT_STREQ(IllegalFileName().what(), "IllegalFileName");
  EXPECT_STREQ(NotAFileError().what(), "NotAFileError");
  EXPECT_EQ(NotAFileError().GetCode(), -1302);
}

}  // namespace

}  // namespace file_errors_test
