#include "Files/FileErrors.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <thread>

#include "Core/CaughtException.h"
#include "Files/FileLocation.h"

namespace {

std::string Text(UStringRef<UTF8> const& ref) { return std::string(AsStringView(ref)); }

FileLocation Location(char const* path) { return FileLocation(UTF8Ref(path)); }

std::string ErrorNumber(int code) { return "\"Error 0x" + std::to_string(code) + "%: Unknown\""; }

TEST(FileIOErrorTest, BuildsItsMessageFromClassPathsAndCode) {
  struct Case {
    std::function<void()> raise;
    std::string expected;
  };
  Case const cases[] = {
      {[] { throw FileIOError(0); }, "File error \"11FileIOError\""},
      {[] { throw FileIOError(Location("/tmp/x"), 13); },
       "File error \"11FileIOError\" on \"/tmp/x\" : \"Error 0x13%: Unknown\""},
      {[] { throw FileMoveError(Location("/a"), Location("/b"), ENOENT); },
       "File error \"13FileMoveError\" on \"/a\" and \"/b\" : " + ErrorNumber(ENOENT)},
      {[] { throw FileNotFoundError(); }, "File error \"17FileNotFoundError\""},
      {[] { throw FilePermissionError(Location("/a"), 0); }, "File error \"19FilePermissionError\" on \"/a\""},
      {[] { throw FileIOError(FileLocation(), Location("/b"), 0); }, "File error \"11FileIOError\" and \"/b\""},
      {[] { throw MacintoshPlatform::CannotCreateSpecialFolder(); },
       "File error \"N17MacintoshPlatform25CannotCreateSpecialFolderE\""},
      {[] { throw FileIOError(Location("/tmp/\xC3\xA9t\xC3\xA9"), ENAMETOOLONG); },
       "File error \"11FileIOError\" on \"/tmp/\xC3\xA9t\xC3\xA9\" : " + ErrorNumber(ENAMETOOLONG)},
  };
  for (Case const& c : cases) {
    try {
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

  FileIOError assigned(7);
  assigned = original;
  EXPECT_EQ(assigned.GetCode(), EXDEV);
  // The assigned error keeps its own class; only the data is taken.
  EXPECT_EQ(Text(assigned.uwhat()), "File error \"11FileIOError\" on \"/a\" and \"/b\" : " + ErrorNumber(EXDEV));
}

TEST(FileIOErrorTest, CrossesThreadsWithItsClassOnceRegistered) {
  RegisterFileErrorCopiers();
  AutoPtr<CaughtException> caught;
  std::thread([&] {
    try {
      throw DiskFullError(Location("/var/full"), ENOSPC);
    } catch (...) {
      caught = CopyCurrentException();
    }
  }).join();
  try {
    ConsumeAndThrowACopy(caught);
    ADD_FAILURE() << "nothing thrown";
  } catch (DiskFullError const& e) {
    EXPECT_EQ(e.GetCode(), ENOSPC);
    EXPECT_EQ(Text(e.uwhat()), "File error \"13DiskFullError\" on \"/var/full\" : " + ErrorNumber(ENOSPC));
  }
}

TEST(MakeErrorStringTest, WritesTheCodeInDecimal) {
  struct Case {
    unsigned int code;
    char const* expected;
  };
  Case const cases[] = {
      {0, "Error 0x0%: Unknown"},
      {13, "Error 0x13%: Unknown"},
      {4294967295u, "Error 0x4294967295%: Unknown"},
  };
  for (Case const& c : cases) EXPECT_EQ(Text(MakeErrorString(c.code)), c.expected) << c.code;
}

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
  EXPECT_THROW(NameWhileHandling([] { throw NotAFileError(); }), NotAFileError);
  EXPECT_THROW(NameWhileHandling([] { throw IllegalFileName(); }), IllegalFileName);
}

TEST(PlainFileErrorsTest, CarryTheirMessages) {
  EXPECT_EQ(Text(BinaryManipulationNotSupported().uwhat()), "Operation not supported for Binary data.");
  EXPECT_STREQ(IllegalFileName().what(), "15IllegalFileName");
  EXPECT_EQ(NotAFileError().GetCode(), -1302);
}

}  // namespace
