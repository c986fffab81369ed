/*
 * Checks the two steps behind writing to the systemd journal: deciding whether a "device:inode"
 * text names a given descriptor, and turning an entry into one line with its severity in front.
 * StreamFile makes real files, so the pairs compared are ones the system handed out.
 */
#include "Client/Logging/JournalStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace journal_stream_test {
namespace {

// A descriptor of a fresh file, and its "device:inode" as systemd writes it.
struct StreamFile {
  StreamFile() {
    path = (std::filesystem::temp_directory_path() / "JournalStreamTest.XXXXXX").string();
    // mkstemp fills in the X characters in place, so path then holds the real name that the
    // destructor unlinks.
    descriptor = ::mkstemp(path.data());
    struct stat info {};
    ::fstat(descriptor, &info);
    names = std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
  }
  ~StreamFile() {
    ::close(descriptor);
    ::unlink(path.c_str());
  }
  int descriptor = -1;
  std::string path;
  std::string names;
};

TEST(JournalStream, TheVariableNamesTheStreamOnlyWhenDeviceAndInodeAgree) {
  StreamFile file;
  StreamFile other;
  EXPECT_TRUE(JournalStream::Names(file.names.c_str(), file.descriptor));
  EXPECT_FALSE(JournalStream::Names(file.names.c_str(), other.descriptor));
  EXPECT_FALSE(JournalStream::Names(nullptr, file.descriptor));
  std::string const device = file.names.substr(0, file.names.find(':'));
  // Each text is a near miss: a part absent, one too many, or stray characters around a right
  // pair.
  for (std::string const& wrong : {std::string(""), device, device + ":", ":" + file.names, file.names + "x",
                                   file.names + ":1", "x" + file.names})
    EXPECT_FALSE(JournalStream::Names(wrong.c_str(), file.descriptor)) << wrong;
  EXPECT_FALSE(JournalStream::Names(file.names.c_str(), 999));
}

TEST(JournalStream, AnEntryIsOneLineWithItsSeverityInFront) {
  EXPECT_EQ(JournalStream::Line(JournalStream::Severity::Info, "Starting client version 11"),
            "<6>Starting client version 11\n");
  EXPECT_EQ(JournalStream::Line(JournalStream::Severity::Error, "Client shutdown (x)"), "<3>Client shutdown (x)\n");
  // A lone line break becomes one blank and "\r\n" becomes two.
  EXPECT_EQ(JournalStream::Line(JournalStream::Severity::Warning, "a\nb\r\nc"), "<4>a b  c\n");
  EXPECT_EQ(JournalStream::Line(JournalStream::Severity::Notice, ""), "<5>\n");
}

}  // namespace
}  // namespace journal_stream_test
