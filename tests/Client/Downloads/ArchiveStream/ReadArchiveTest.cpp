#include "Client/Downloads/ArchiveStream/ReadArchive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "Client/Downloads/ArchiveStream/ArchiveWriter.h"
#include "Client/Sites/Archives/ArchiveErrors.h"
#include "Files/DataReader.h"
#include "Files/FileErrors.h"
#include "Files/FileIO.h"
#include "tests/Client/Sites/Archives/ArchiveTestSupport.h"

namespace {

namespace fs = std::filesystem;
using archive_test::Record;
using archive_test::ScratchFolder;

void Unpack(std::string const& bytes, FileLocation const& destination, std::uint64_t limit = 0) {
  ConstDataReader reader(ConstData(reinterpret_cast<unsigned char const*>(bytes.data()),
                                   reinterpret_cast<unsigned char const*>(bytes.data()) + bytes.size()));
  ReadArchive(reader, destination, limit);
}

// Every item below the folder: a folder as "name/", a file as its content.
std::map<std::string, std::string> Tree(std::string const& root) {
  std::map<std::string, std::string> items;
  for (auto const& item : fs::recursive_directory_iterator(root)) {
    std::string const relative = fs::relative(item.path(), root).string();
    items[item.is_directory() ? relative + "/" : relative] = item.is_directory() ? "" : archive_test::ReadAll(item.path());
  }
  return items;
}

struct UnpackCase {
  char const* label;
  std::string stream;
  std::map<std::string, std::string> tree;
};
void PrintTo(UnpackCase const& c, std::ostream* os) { *os << c.label; }

class ReadArchiveUnpacks : public ::testing::TestWithParam<UnpackCase> {};

TEST_P(ReadArchiveUnpacks, IntoTheDestinationOnly) {
  ScratchFolder folder;
  fs::create_directory(folder.PathOf("dest"));
  Unpack(GetParam().stream, folder.Location("dest"));
  EXPECT_EQ(Tree(folder.PathOf("dest")), GetParam().tree);
  EXPECT_EQ(archive_test::Names(folder.Path()), std::vector<std::string>{"dest"});
}

std::string WithTerminator(std::string name) { return name + '\0'; }

INSTANTIATE_TEST_SUITE_P(
    Cases, ReadArchiveUnpacks,
    ::testing::Values(
        UnpackCase{"emptyArchive", std::string("_\0", 2), {}},
        UnpackCase{"backslashSeparates", archive_test::Stream({{WithTerminator("a\\b"), "ab"}}), {{"a/", ""}, {"a/b", "ab"}}},
        UnpackCase{"dotDotStaysInside", archive_test::Stream({{WithTerminator("../../x"), "x"}}), {{"x", "x"}}},
        UnpackCase{"nameWithoutTerminator", archive_test::Stream({{"plain", "p"}}), {{"plain", "p"}}},
        UnpackCase{"badTimeKeepsFile",
                   archive_test::Stream({{WithTerminator("t"), "kept", '_', false, "not a time"}}),
                   {{"t", "kept"}}},
        UnpackCase{"bytesAfterEndIgnored", archive_test::Stream({{WithTerminator("f"), "1"}}) + "garbage!", {{"f", "1"}}},
        UnpackCase{"folders", archive_test::Stream({{WithTerminator("e/"), ""}, {"/", ""}, {WithTerminator("g/h/"), ""}}),
                   {{"e/", ""}, {"g/", ""}, {"g/h/", ""}}},
        UnpackCase{"wideSize", archive_test::Stream({{WithTerminator("w"), "wide", '1'}}), {{"w", "wide"}}},
        UnpackCase{"replacesFile", archive_test::Stream({{WithTerminator("r"), "old"}, {WithTerminator("r"), "n"}}),
                   {{"r", "n"}}},
        UnpackCase{"compressed", archive_test::Container(archive_test::Stream({{WithTerminator("c"), "zz"}})),
                   {{"c", "zz"}}},
        UnpackCase{"compressedEmpty", archive_test::Container(std::string("_\0", 2)), {}}));


template <class Error>
void ExpectRefused(std::string const& stream) {
  ScratchFolder folder;
  fs::create_directory(folder.PathOf("dest"));
  EXPECT_THROW(Unpack(stream, folder.Location("dest")), Error);
}

TEST(ReadArchive, RefusesMalformedStreamsWithTheirErrors) {
  ExpectRefused<ArchiveMarkerNotRecognized>("X\2a\0");
  ExpectRefused<ArchiveMarkerNotRecognized>("2X");
  ExpectRefused<ArchiveRecordWithoutTime>(std::string("_\2a\0\0", 5));
  ExpectRefused<ArchiveFolderWithContent>(archive_test::Stream({{WithTerminator("d/"), "x"}}));
  ExpectRefused<ArchiveEntryNamesNothing>(archive_test::Stream({{WithTerminator(".."), "x"}}));
  ExpectRefused<ArchiveEntryNamesNothing>(archive_test::Stream({{std::string(1, '\0'), "x"}}));
  ExpectRefused<ArchiveNameNotUTF8>(archive_test::Stream({{WithTerminator("\xFF"), "x"}}));
  // A stream that stops inside the content.
  std::string truncated = archive_test::Stream({{WithTerminator("f"), "0123456789"}});
  ExpectRefused<NoMoreData>(truncated.substr(0, truncated.size() - 6));
  ExpectRefused<NoMoreData>("_");
  ExpectRefused<NoMoreData>("");
}

TEST(ReadArchive, CompressedArchivePastTheLimitFails) {
  std::string const stream = archive_test::Container(archive_test::Stream({{WithTerminator("big"), std::string(100000, 'a')}}));
  ScratchFolder folder;
  fs::create_directory(folder.PathOf("dest"));
  EXPECT_THROW(Unpack(stream, folder.Location("dest"), 5000), UntrustedByteLimitExceeded);
  fs::create_directory(folder.PathOf("dest2"));
  Unpack(stream, folder.Location("dest2"), 200000);
  EXPECT_EQ(archive_test::ReadAll(folder.PathOf("dest2/big")).size(), 100000u);
}

TEST(ReadArchive, NeverWritesThroughALinkInTheDestination) {
  ScratchFolder folder;
  fs::create_directory(folder.PathOf("dest"));
  fs::create_directory(folder.PathOf("outside"));
  archive_test::WriteAll(folder.PathOf("outside/victim"), "original");
  fs::create_directory_symlink(folder.PathOf("outside"), folder.PathOf("dest/d"));
  fs::create_symlink(folder.PathOf("outside/victim"), folder.PathOf("dest/l"));
  for (std::string const name : {"d/victim", "d/new", "l", "d/sub/"}) {
    EXPECT_THROW(Unpack(archive_test::Stream({{WithTerminator(name), name.back() == '/' ? "" : "evil"}}),
                        folder.Location("dest")),
                 FileIOError)
        << name;
  }
  EXPECT_EQ(Tree(folder.PathOf("outside")), (std::map<std::string, std::string>{{"victim", "original"}}));
}

TEST(ReadArchive, ReplacingAFileDoesNotWriteThroughItsHardLink) {
  ScratchFolder folder;
  fs::create_directory(folder.PathOf("dest"));
  archive_test::WriteAll(folder.PathOf("other"), "original");
  fs::create_hard_link(folder.PathOf("other"), folder.PathOf("dest/h"));
  Unpack(archive_test::Stream({{WithTerminator("h"), "new"}}), folder.Location("dest"));
  EXPECT_EQ(archive_test::ReadAll(folder.PathOf("other")), "original");
  EXPECT_EQ(archive_test::ReadAll(folder.PathOf("dest/h")), "new");
}

TEST(ReadArchive, TreeRoundTripsThroughTheWriter) {
  ScratchFolder folder;
  std::string const utf8Name = "\xE6\x97\xA5\xE6\x9C\xAC.txt";
  std::map<std::string, std::string> const files = {
      {"top", "top bytes"}, {"empty-file", ""}, {"sub/" + utf8Name, "utf-8 named"}, {"sub/deeper/x", std::string(70000, 'q')}};
  std::int64_t const seconds[] = {1600000000, 1600000100, 1600000200, 1600000300};
  {
    FileWritingPath path(folder.Location("a.arc"), FileWritingPath::OpenNewFile{});
    ArchiveWriter writer(path, ArchiveWriter::Compressed, ArchiveWriter::Max64Bit, ArchiveWriter::AllowUTF8);
    writer.StartDirectory(UTF8Ref("emptyfolder"), Instant(0));
    writer.StartDirectory(UTF8Ref("sub"), Instant(0));
    writer.StartDirectory(UTF8Ref("sub/deeper"), Instant(0));
    std::size_t i = 0;
    for (auto const& [name, content] : files) {
      DataReceiver& out = writer.StartFile(UTF8Ref(name), Instant(seconds[i++] * 1000000), content.size());
      out.Start();
      out.Receive(ConstData(reinterpret_cast<unsigned char const*>(content.data()),
                            reinterpret_cast<unsigned char const*>(content.data()) + content.size()));
      out.ReceiveEnd();
    }
    writer.End();
    path.Close();
  }
  fs::create_directory(folder.PathOf("dest"));
  ReadArchive(folder.Location("a.arc"), folder.Location("dest"), 1 << 20);
  std::map<std::string, std::string> expected = files;
  expected["emptyfolder/"] = "";
  expected["sub/"] = "";
  expected["sub/deeper/"] = "";
  EXPECT_EQ(Tree(folder.PathOf("dest")), expected);
  std::size_t i = 0;
  for (auto const& [name, content] : files) {
    struct stat info {};
    ASSERT_EQ(::stat(folder.PathOf("dest/" + name).c_str(), &info), 0);
    EXPECT_EQ(info.st_mtime, seconds[i++]) << name;
  }
}

}  // namespace
