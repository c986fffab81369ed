#include "Client/Downloads/ArchiveStream/ArchiveWriter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "Core/Streams/DataReceiver.h"
#include "Files/FileIO.h"
#include "tests/Client/Sites/Archives/ArchiveTestSupport.h"

namespace {

using archive_test::ScratchFolder;

// 2026-12-15 12:00:00 UTC, a Tuesday.
constexpr Instant kWhen(std::int64_t(1797336000) * 1000000);
constexpr char kWhenText[] = "Tue, 15 Dec 2026 12:00:00 +0000";

std::string Head(std::string const& tag, std::string const& name, std::string const& size) {
  return tag + char(name.size() + 1) + name + '\0' + char(31) + kWhenText + size;
}

TEST(ArchiveWriter, EmptyUncompressedArchiveIsTheEndMarkerAlone) {
  std::string out;
  StringReceiver receiver(out);
  ArchiveWriter writer(receiver, ArchiveWriter::Uncompressed, ArchiveWriter::Max4GB, ArchiveWriter::NoUTF8);
  writer.End();
  EXPECT_EQ(out, std::string("_\0", 2));
}

TEST(ArchiveWriter, SizeTagAndWidthFollowTheSize) {
  std::string out;
  StringReceiver receiver(out);
  ArchiveWriter writer(receiver, ArchiveWriter::Uncompressed, ArchiveWriter::Max64Bit, ArchiveWriter::NoUTF8);
  writer.WriteHeader(UTF8Ref("big"), kWhen, std::uint64_t(1) << 32);
  writer.WriteHeader(UTF8Ref("small"), kWhen, 0xFFFFFFFFu);
  EXPECT_EQ(out, Head("1", "big", std::string("\0\0\0\0\1\0\0\0", 8)) + Head("_", "small", "\xFF\xFF\xFF\xFF"));
}

TEST(ArchiveWriter, FourGigabyteLimitRefusesTheLargestFourByteSizeAndWritesNothing) {
  std::string out;
  StringReceiver receiver(out);
  ArchiveWriter writer(receiver, ArchiveWriter::Uncompressed, ArchiveWriter::Max4GB, ArchiveWriter::AllowUTF8);
  EXPECT_THROW(writer.StartFile(UTF8Ref("f"), kWhen, 0xFFFFFFFFu), ArchiveWriterFileTooBigError);
  EXPECT_TRUE(out.empty());
  writer.StartFile(UTF8Ref("f"), kWhen, 0xFFFFFFFEu);
  EXPECT_EQ(out, Head("_", "f", "\xFE\xFF\xFF\xFF"));
}

TEST(ArchiveWriter, SparseFileOfFourGigabytesIsRefusedUnderTheSmallLimitAndTaggedWideOtherwise) {
  ScratchFolder folder;
  ASSERT_EQ(::truncate((archive_test::WriteAll(folder.PathOf("sparse"), ""), folder.PathOf("sparse").c_str()),
                       off_t(std::uint64_t(1) << 32)),
            0);
  std::string out;
  StringReceiver receiver(out);
  ArchiveWriter small(receiver, ArchiveWriter::Uncompressed, ArchiveWriter::Max4GB, ArchiveWriter::NoUTF8);
  EXPECT_THROW(small.AddFile(folder.Location("sparse"), UTF8Ref("sparse"), kWhen), ArchiveWriterFileTooBigError);
  EXPECT_TRUE(out.empty());
  // The head of the wide entry, without copying four gigabytes through the test.
  ArchiveWriter wide(receiver, ArchiveWriter::Uncompressed, ArchiveWriter::Max64Bit, ArchiveWriter::NoUTF8);
  wide.StartFile(UTF8Ref("sparse"), kWhen, std::uint64_t(1) << 32);
  EXPECT_EQ(out.substr(0, 1), "1");
  EXPECT_EQ(out.size(), 1 + 1 + 7 + 1 + 31 + 8u);
}

struct NameCase {
  char const* label;
  std::string name;
  bool folder;
  bool accepted;
  bool marked;
};
void PrintTo(NameCase const& c, std::ostream* os) { *os << c.label; }

class ArchiveWriterNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(ArchiveWriterNames, LengthLimitAndUTF8Mark) {
  NameCase const& c = GetParam();
  for (auto encoding : {ArchiveWriter::NoUTF8, ArchiveWriter::AllowUTF8}) {
    std::string out;
    StringReceiver receiver(out);
    ArchiveWriter writer(receiver, ArchiveWriter::Uncompressed, ArchiveWriter::Max4GB, encoding);
    auto write = [&] {
      if (c.folder)
        writer.StartDirectory(UTF8Ref(c.name), kWhen);
      else
        writer.StartFile(UTF8Ref(c.name), kWhen, 3);
    };
    if (!c.accepted) {
      EXPECT_THROW(write(), ArchiveWriterError);
      EXPECT_TRUE(out.empty());
      continue;
    }
    write();
    std::string const stored = c.folder ? c.name + "/" : c.name;
    EXPECT_EQ(out, Head(c.marked ? "2_" : "_", stored, c.folder ? std::string(4, '\0') : std::string("\3\0\0\0", 4)));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ArchiveWriterNames,
    ::testing::Values(NameCase{"file254", std::string(254, 'n'), false, true, false},
                      NameCase{"file255", std::string(255, 'n'), false, false, false},
                      NameCase{"folder253", std::string(253, 'd'), true, true, false},
                      NameCase{"folder254", std::string(254, 'd'), true, false, false},
                      NameCase{"emptyFile", "", false, false, false}, NameCase{"emptyFolder", "", true, false, false},
                      NameCase{"nonASCII", "caf\xC3\xA9.txt", false, true, true},
                      NameCase{"nonASCIIFolder", "\xE6\x97\xA5", true, true, true},
                      NameCase{"ascii", "plain/name.txt", false, true, false}));

TEST(ArchiveWriter, AddFileCopiesTheFileAndCompressedOutputIsAContainer) {
  ScratchFolder folder;
  archive_test::WriteAll(folder.PathOf("f"), "content");
  std::string out;
  StringReceiver receiver(out);
  ArchiveWriter plain(receiver, ArchiveWriter::Uncompressed, ArchiveWriter::Max4GB, ArchiveWriter::NoUTF8);
  plain.AddFile(folder.Location("f"), UTF8Ref("f"), kWhen);
  plain.AddFile(folder.Location(""), UTF8Ref("dir"), kWhen);
  plain.End();
  EXPECT_EQ(out, Head("_", "f", std::string("\7\0\0\0", 4)) + "content" + Head("_", "dir/", std::string(4, '\0')) +
                     std::string("_\0", 2));

  std::string packed;
  StringReceiver packedReceiver(packed);
  ArchiveWriter compressed(packedReceiver, ArchiveWriter::Compressed, ArchiveWriter::Max4GB, ArchiveWriter::NoUTF8);
  compressed.End();
  EXPECT_EQ(packed.substr(0, 8), std::string("##SC001\0", 8));
}

TEST(ArchivedReservedName, WorkingFilesAndMarkerIgnoringCase) {
  for (char const* name : {"Index.txt", "INDEX.TXT", "archive.dat", "Index.tmp", "_x", "_"})
    EXPECT_TRUE(ArchivedReservedName(UTF8Ref(name))) << name;
  for (char const* name : {"Index.txt2", "xIndex.txt", "a_b", "", "Archive.da", "Index"})
    EXPECT_FALSE(ArchivedReservedName(UTF8Ref(name))) << name;
}

}  // namespace
