#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "Files/FileLineLoop.h"
#include "Strings/LocalEncoding.h"

namespace file_line_loop_test {

namespace {

using Lines = std::vector<std::pair<std::string, std::string>>;

std::string Bytes(UStringRef<IANANamedTextEncoding> const& text) {
  return std::string(reinterpret_cast<char const*>(text.begin()), text.SizeInBytes());
}

class TemporaryFolder {
 public:
  TemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "FileLineLoopTest.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    m_folder = pattern;
  }
  ~TemporaryFolder() { std::filesystem::remove_all(m_folder); }

  FileLocation Write(std::string const& bytes) const {
    std::string const path = m_folder + "/file.txt";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    return FileLocation(UTF8Ref(path));
  }

 private:
  std::string m_folder;
};

// A loop over the file through a line buffer of `bufferSize` bytes and, with a read-ahead size,
// through a store of that size. Owns what the loop reads through, so it stays in place.
struct OwnedLoop {
  OwnedLoop(FileLocation const& location, std::size_t bufferSize, std::size_t readAheadSize, char const* encoding,
            unsigned long long offset)
      : buffer(bufferSize), store(readAheadSize), path(location), named(encoding) {
    Data const bufferData(buffer.data(), buffer.size());
    loop = readAheadSize == 0
               ? std::make_unique<FileLineLoop>(bufferData, path, offset, named, false)
               : std::make_unique<FileLineLoop>(bufferData, Data(store.data(), store.size()), path, offset, named,
                                                false);
  }
  OwnedLoop(OwnedLoop const&) = delete;
  OwnedLoop& operator=(OwnedLoop const&) = delete;

  std::vector<unsigned char> buffer;
  std::vector<unsigned char> store;
  FileReadingPath path;
  IANANamedTextEncoding const named;
  std::unique_ptr<FileLineLoop> loop;
};

// Every line and ending the loop delivers.
// With a read-ahead size, through a store of that size.
Lines ReadAll(FileLocation const& location, std::size_t bufferSize, char const* encoding,
              unsigned long long offset = 0, std::size_t readAheadSize = 0, std::size_t mostLines = 1000) {
  OwnedLoop owned(location, bufferSize, readAheadSize, encoding, offset);
  std::unique_ptr<FileLineLoop> const& loop = owned.loop;
  Lines lines;
  for (; loop->Unfinished(); ++*loop) {
    lines.emplace_back(Bytes(loop->Line()), Bytes(loop->LineEnding()));
    if (lines.size() > mostLines) break;  // a loop that never ends
  }
  return lines;
}

// Read-ahead stores smaller than, unaligned with and larger than the line buffers of the cases.
constexpr std::size_t kReadAheadSizes[] = {1, 7, 13, 4096};

struct LoopCase {
  char const* name;
  std::string bytes;
  char const* encoding;
  std::size_t bufferSize;
  unsigned long long offset;
  Lines expected;
};

void PrintTo(LoopCase const& c, std::ostream* out) { *out << c.name; }

class FileLineLoopCases : public ::testing::TestWithParam<LoopCase> {};

TEST_P(FileLineLoopCases, DeliversTheLinesAndEndings) {
  LoopCase const& c = GetParam();
  TemporaryFolder folder;
  FileLocation const location = folder.Write(c.bytes);
  EXPECT_EQ(ReadAll(location, c.bufferSize, c.encoding, c.offset), c.expected);
  for (std::size_t const readAhead : kReadAheadSizes)
    EXPECT_EQ(ReadAll(location, c.bufferSize, c.encoding, c.offset, readAhead), c.expected)
        << "read ahead " << readAhead;
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Table, FileLineLoopCases,
    ::testing::Values(
        LoopCase{"CrLfThenLf", "a\r\nb\n", "UTF-8", 64, 0, {{"a", "\r\n"}, {"b", "\n"}}},
        LoopCase{"LfCrIsOneEnding", "a\n\rb", "UTF-8", 64, 0, {{"a", "\n\r"}, {"b", ""}}},
        LoopCase{"NoBreak", "abc", "UTF-8", 64, 0, {{"abc", ""}}},
        LoopCase{"EmptyFile", "", "UTF-8", 64, 0, {}},
        LoopCase{"OnlyAMark", "\xEF\xBB\xBF", "ISO-8859-1", 64, 0, {}},
        LoopCase{"EmptyLineAfterLine", "a\n\n", "UTF-8", 64, 0, {{"a", "\n"}, {"", "\n"}}},
        LoopCase{"CrCrIsTwoEndings", "a\r\rb", "UTF-8", 64, 0, {{"a", "\r"}, {"", "\r"}, {"b", ""}}},
        LoopCase{"Utf16LeMarkOverridesTheName",
                 "\xFF\xFE"s
                 "a\0\r\0\n\0b\0\n\0"s,
                 "UTF-8",
                 64,
                 0,
                 {{"a\0"s, "\r\0\n\0"s}, {"b\0"s, "\n\0"s}}},
        // 0x0D 0x00 at an odd offset is inside the characters U+0D41 and U+4200.
        LoopCase{
            "Utf16SearchesInSteps", "\xFF\xFE\x41\x0D\x00\x42"s, "UTF-8", 64, 0, {{"\x41\x0D\x00\x42"s, ""}}},
        LoopCase{"Utf32LeMark", "\xFF\xFE\0\0a\0\0\0\n\0\0\0"s, "UTF-8", 64, 0, {{"a\0\0\0"s, "\n\0\0\0"s}}},
        LoopCase{
            "NineLettersThroughEightBytes", "aaaaaaaaa\n", "UTF-8", 8, 0, {{"aaaaaaaa", ""}, {"a", "\n"}}},
        LoopCase{
            "CrLfSplitByARead", "aaaaaaa\r\nb", "UTF-8", 8, 0, {{"aaaaaaa", ""}, {"", "\r\n"}, {"b", ""}}},
        LoopCase{
            "CrAtTheBufferEndAlone", "aaaaaaa\rb", "UTF-8", 8, 0, {{"aaaaaaa", ""}, {"", "\r"}, {"b", ""}}},
        LoopCase{"Utf8CharacterCutAtTheBufferEnd",
                 "aaaaaaa\xC3\xA9\n",
                 "UTF-8",
                 8,
                 0,
                 {{"aaaaaaa", ""}, {"\xC3\xA9", "\n"}}},
        LoopCase{"Utf16CrLfSplitByARead",
                 "\xFF\xFE"s
                 "a\0b\0c\0\r\0\n\0"s,
                 "UTF-8",
                 8,
                 0,
                 {{"a\0b\0c\0"s, ""}, {"", "\r\0\n\0"s}}},
        LoopCase{"Utf16SurrogatePairCut",
                 "\xFF\xFE"s
                 "a\0b\0c\0\x3D\xD8\x00\xDE\n\0"s,
                 "UTF-8",
                 8,
                 0,
                 {{"a\0b\0c\0"s, ""}, {"\x3D\xD8\x00\xDE"s, "\n\0"s}}},
        LoopCase{"ShiftJisCharacterCut",
                 "aaaaaaa\x82\xA0\n",
                 "Shift_JIS",
                 8,
                 0,
                 {{"aaaaaaa", ""}, {"\x82\xA0", "\n"}}},
        LoopCase{"OffsetCountsAfterTheMark",
                 "\xEF\xBB\xBF"
                 "ab\ncd",
                 "UTF-8",
                 64,
                 3,
                 {{"cd", ""}}},
        LoopCase{"OffsetInsideALine", "ab\ncd", "UTF-8", 64, 2, {{"", "\n"}, {"cd", ""}}}));

TEST(FileLineLoop, PiecesAndEndingsRebuildTheFileForEveryBufferSize) {
  std::string text;
  for (int i = 0; i < 40; ++i) {
    text += std::string(std::size_t(i % 13), char('a' + i % 26));
    text += i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\xC3\xA9\n" : "\r";
  }
  TemporaryFolder folder;
  FileLocation const location = folder.Write(text);
  for (std::size_t size = FileLineLoop::kMinimumBufferSize; size < 40; ++size) {
    std::string rebuilt;
    for (auto const& [line, ending] : ReadAll(location, size, "UTF-8")) rebuilt += line + ending;
    EXPECT_EQ(rebuilt, text) << "buffer of " << size;
    Lines const direct = ReadAll(location, size, "UTF-8");
    for (std::size_t const readAhead : kReadAheadSizes)
      EXPECT_EQ(ReadAll(location, size, "UTF-8", 0, readAhead), direct) << "buffer of " << size << ", read ahead " << readAhead;
  }
}

// Lines with bytes from 0x80 at their start, middle or end, or none, some longer than the
// smaller buffers, with every kind of break, and runs without a carriage return longer than a
// buffer: each line says whether it is ASCII exactly as its bytes do, and the lines still
// rebuild the file, whatever the buffer and the reads.
TEST(FileLineLoop, KnowsWhichLinesAreASCIIForEveryBufferSize) {
  std::string text;
  for (int i = 0; i < 60; ++i) {
    std::string line(std::size_t(i * 7 % 23), char('a' + i % 26));
    if (i % 4 == 1) line = "\xC3\xA9" + line;
    if (i % 4 == 2) line.insert(line.size() / 2, "\xE2\x82\xAC");
    if (i % 4 == 3 && i % 8 != 7) line += "\xC3\xA9";
    text += line;
    text += i % 5 == 0 ? "\r\n" : i % 5 == 1 ? "\r" : i % 5 == 2 ? "\n\r" : "\n";
  }
  TemporaryFolder folder;
  FileLocation const location = folder.Write(text);
  for (std::size_t size = FileLineLoop::kMinimumBufferSize; size < 48; ++size) {
    for (std::size_t const readAhead : {std::size_t(0), std::size_t(13), std::size_t(4096)}) {
      OwnedLoop owned(location, size, readAhead, "UTF-8", 0);
      std::unique_ptr<FileLineLoop> const& loop = owned.loop;
      std::string rebuilt;
      for (int lines = 0; loop->Unfinished() && lines < 1000; ++*loop, ++lines) {
        std::string const line = Bytes(loop->Line());
        bool const ascii = std::all_of(line.begin(), line.end(),
                                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        ASSERT_EQ(loop->LineIsASCII(), ascii)
            << "buffer of " << size << ", read ahead " << readAhead << ": " << line;
        // Asked twice, the answer stays.
        ASSERT_EQ(loop->LineIsASCII(), ascii);
        rebuilt += line + Bytes(loop->LineEnding());
      }
      EXPECT_EQ(rebuilt, text) << "buffer of " << size << ", read ahead " << readAhead;
    }
  }
}

// Walks the file with passes over plain lines wherever a whole line begins, and checks each
// pass against the pieces ++ alone delivers: the lines passed are whole ASCII lines ending in a
// lone line feed, their bytes are counted, and the line produced after them is the one ++ gives
// next. Returns the number of lines passed and adds the number of pieces to `pieces`.
std::size_t CheckPasses(FileLocation const& location, std::size_t bufferSize, std::size_t readAheadSize,
                        std::uint64_t limit, std::string const& label, std::size_t& pieces) {
  Lines const expected = ReadAll(location, bufferSize, "UTF-8", 0, readAheadSize, 1'000'000);
  pieces += expected.size();
  OwnedLoop owned(location, bufferSize, readAheadSize, "UTF-8", 0);
  std::unique_ptr<FileLineLoop> const& loop = owned.loop;
  std::size_t at = 0, passedInAll = 0;
  bool wholeLine = true;
  while (loop->Unfinished()) {
    if (at >= expected.size()) {
      ADD_FAILURE() << label << ": more lines than ++ gives";
      return passedInAll;
    }
    std::uint64_t bytes = 0;
    std::uint64_t const passed = wholeLine ? loop->PassPlainLines(limit, bytes) : 0;
    if (passed > limit || at + passed > expected.size()) {
      ADD_FAILURE() << label << ": passed " << passed << " at line " << at;
      return passedInAll;
    }
    std::uint64_t lineBytes = 0;
    for (std::size_t i = at; i < at + passed; ++i) {
      auto const& [line, ending] = expected[i];
      bool const ascii =
          std::all_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
      if (!ascii || ending != "\n" || (i > 0 && expected[i - 1].second.empty())) {
        ADD_FAILURE() << label << ": passed line " << i << " is not plain";
        return passedInAll;
      }
      lineBytes += line.size() + 1;
    }
    EXPECT_EQ(bytes, lineBytes) << label << " at line " << at;
    at += passed;
    passedInAll += passed;
    if (at == expected.size()) {
      EXPECT_FALSE(loop->Unfinished()) << label;
      break;
    }
    if (!loop->Unfinished()) {
      ADD_FAILURE() << label << ": ended at line " << at << " of " << expected.size();
      return passedInAll;
    }
    if (std::make_pair(Bytes(loop->Line()), Bytes(loop->LineEnding())) != expected[at]) {
      ADD_FAILURE() << label << ": line " << at << " differs after a pass of " << passed;
      return passedInAll;
    }
    wholeLine = !expected[at].second.empty();
    ++*loop;
    ++at;
  }
  EXPECT_EQ(at, expected.size()) << label;
  return passedInAll;
}

// Lines of 0 to 140 letters, so that their breaks fall on every place of a 64-byte block and
// some are as long as the smaller buffers or longer.
std::string PlainText(std::size_t size) {
  std::string text;
  for (std::size_t n = 0; text.size() < size; ++n) text += std::string(n * 37 % 141, char('a' + n % 26)) + "\n";
  text.resize(size);
  return text;
}

// Bytes that end a pass (CR, a byte from 0x80, LF CR) or an extra line feed at every place of
// a text, so around the ends of blocks, buffers and read-ahead stores, whatever their sizes
// and the limit: the passes take exactly the lines ++ delivers plain, and no other.
TEST(FileLineLoop, PassesOverPlainLinesAsTheLoopDeliversThem) {
  std::string const base = PlainText(400);
  TemporaryFolder folder;
  std::size_t passedInAll = 0, pieces = 0;
  for (std::size_t place = 0; place + 1 < base.size(); ++place) {
    for (std::string const inserted : {"\r", "\xC3", "\n", "\n\r"}) {
      std::string text = base;
      text.replace(place, inserted.size(), inserted);
      FileLocation const location = folder.Write(text);
      for (std::size_t const bufferSize : {std::size_t(8), std::size_t(70), std::size_t(130)}) {
        for (std::size_t const readAhead : {std::size_t(0), std::size_t(64), std::size_t(100)}) {
          for (std::uint64_t const limit : {std::uint64_t(2), UINT64_MAX}) {
            std::string const label = "bytes " + std::to_string(inserted.size()) + "/" +
                                      std::to_string(int(static_cast<unsigned char>(inserted.back()))) + " at " +
                                      std::to_string(place) + ", buffer of " + std::to_string(bufferSize) +
                                      ", read ahead " + std::to_string(readAhead) + ", limit " +
                                      std::to_string(limit);
            passedInAll += CheckPasses(location, bufferSize, readAhead, limit, label, pieces);
            if (::testing::Test::HasFailure()) return;
          }
        }
      }
    }
  }
  // The passes took a share of the pieces, though none of the many the smallest buffer cuts
  // lines into and at most two lines a pass under the small limit.
  EXPECT_GT(passedInAll, pieces / 10);
}

// Larger files at the edges of the real sizes: a block of line feeds alone, lines just short of
// and just beyond the buffer, a last block cut short with and without a final break, a CR or a
// byte from 0x80 on either side of a read-ahead store's end.
TEST(FileLineLoop, PassesOverPlainLinesAtTheEdgesOfLargeReads) {
  constexpr std::size_t kStore = 65536;
  struct Case {
    char const* name;
    std::string text;
  };
  auto withAt = [](std::string text, std::size_t place, char byte) {
    text[place] = byte;
    return text;
  };
  std::string const plain = PlainText(3 * kStore + 100);
  std::vector<Case> const cases = {
      {"LineFeedsAlone", std::string(3 * kStore + 5, '\n')},
      {"LastBlockPartialWithBreak", plain},
      {"LastBlockPartialWithoutBreak", plain + "tail"},
      {"LongLines", std::string(2046, 'x') + "\n" + std::string(2047, 'y') + "\n" + std::string(2048, 'z') + "\n" +
                        std::string(2049, 'w') + "\n" + PlainText(kStore) + std::string(5000, 'v') + "\n" +
                        PlainText(kStore)},
      {"CrBeforeTheStoreEnd", withAt(plain, kStore - 1, '\r')},
      {"CrAtTheStoreEnd", withAt(plain, kStore, '\r')},
      {"CrAfterTheStoreEnd", withAt(plain, kStore + 1, '\r')},
      {"HighByteBeforeTheStoreEnd", withAt(plain, kStore - 1, '\xC3')},
      {"HighByteAtTheStoreEnd", withAt(plain, kStore, '\xC3')},
      {"HighByteAfterTheStoreEnd", withAt(plain, kStore + 1, '\xFF')},
      {"HighByteInALaterStore", withAt(plain, 2 * kStore + 777, '\xFF')},
      {"CrAtTheBufferEnd", withAt(plain, 2047, '\r')},
      {"CrAfterTheBufferEnd", withAt(plain, 2048, '\r')},
  };
  TemporaryFolder folder;
  std::size_t pieces = 0;
  for (Case const& c : cases) {
    FileLocation const location = folder.Write(c.text);
    for (std::size_t const readAhead : {std::size_t(0), kStore})
      for (std::uint64_t const limit : {std::uint64_t(1000), UINT64_MAX})
        CheckPasses(location, 2048, readAhead, limit,
                    std::string(c.name) + ", read ahead " + std::to_string(readAhead) + ", limit " +
                        std::to_string(limit),
                    pieces);
  }
}

// The kernel's generated files report no length and are read until a read comes back short.
TEST(FileLineLoop, AReadAheadStoreReadsAFileWithoutALengthToItsEnd) {
  FileLocation const location(UTF8Ref("/proc/version"));
  Lines const direct = ReadAll(location, 64, "UTF-8");
  ASSERT_FALSE(direct.empty());
  for (std::size_t const readAhead : kReadAheadSizes)
    EXPECT_EQ(ReadAll(location, 64, "UTF-8", 0, readAhead), direct) << "read ahead " << readAhead;
}

TEST(FileLineLoop, ABufferWithoutACompleteCharacterIsAMismatch) {
  TemporaryFolder folder;
  try {
    ReadAll(folder.Write(std::string(9, '\x80') + "\n"), 8, "UTF-8");
    FAIL() << "no error";
  } catch (ExpectedFileEncodingMismatch const& error) {
    EXPECT_EQ(std::string(error.Encoding().NameCString()), "UTF-8");
    EXPECT_STREQ(
        error.what(),
        "ExpectedFileEncodingMismatch: the file holds no complete character of UTF-8 within the line buffer");
  }
}

TEST(FileLineLoop, TooSmallABufferIsRefused) {
  unsigned char buffer[7];
  EXPECT_THROW(FileLineLoop(Data(buffer, sizeof buffer), IANANamedTextEncoding("UTF-8")), DataTooSmall);
}

TEST(FileLineLoop, AnUnknownEncodingFailsAtTheStart) {
  TemporaryFolder folder;
  EXPECT_THROW(ReadAll(folder.Write("a\n"), 64, "no-such-encoding"), ICUResult);
}

// The first line of the file, converted by the loop, strict or tolerant.
std::string FirstLineToUTF8(std::string const& bytes, char const* encoding, bool tolerant) {
  TemporaryFolder folder;
  FileReadingPath path(folder.Write(bytes));
  unsigned char buffer[64];
  FileLineLoop loop(Data(buffer, sizeof buffer), path, 0, IANANamedTextEncoding(encoding), tolerant);
  AutoUString<UTF8> const text = loop.TranscodeHelper(UTF8(), loop.Line());
  return std::string(reinterpret_cast<char const*>(text.begin()), text.SizeInBytes());
}

TEST(FileLineLoop, ConvertsLinesOnRequest) {
  EXPECT_EQ(FirstLineToUTF8("\xFF\xFE"
                            "a\0\xE9\0\n\0"s,
                            "UTF-8", false),
            "a\xC3\xA9");
  EXPECT_EQ(FirstLineToUTF8("caf\xE9\n", "windows-1252", false), "caf\xC3\xA9");
  EXPECT_EQ(FirstLineToUTF8("caf\xC3\xA9\n", "UTF-8", false), "caf\xC3\xA9");
}

// The check without the text fails exactly where the conversion would, with its error.
TEST(FileLineLoop, CheckingALineFailsAsConvertingIt) {
  struct Case {
    std::string bytes;
    char const* encoding;
  };
  for (Case const& c :
       {Case{"caf\xC3\xA9\n", "UTF-8"}, Case{"a\xFF\n", "UTF-8"}, Case{"a\xC3\n", "UTF-8"},
        Case{"\xED\xA0\x80\n", "UTF-8"}, Case{"a\xFF\n", "Shift_JIS"}, Case{"caf\xE9\n", "windows-1252"}}) {
    TemporaryFolder folder;
    FileReadingPath path(folder.Write(c.bytes));
    unsigned char buffer[64];
    FileLineLoop loop(Data(buffer, sizeof buffer), path, 0, IANANamedTextEncoding(c.encoding), false);
    std::string converted, checked;
    try {
      loop.TranscodeHelper(UTF8(), loop.Line());
    } catch (CharacterSetResult const& error) {
      converted = std::string(error.what());
    }
    try {
      loop.CheckTranscodable(UTF8(), loop.Line());
    } catch (CharacterSetResult const& error) {
      checked = std::string(error.what());
    }
    EXPECT_EQ(checked, converted) << c.encoding << ": " << c.bytes;
  }
}

TEST(FileLineLoop, InvalidTextFailsUnlessTolerant) {
  for (char const* encoding : {"UTF-8", "Shift_JIS"}) {
    try {
      FirstLineToUTF8("a\xFF\n", encoding, false);
      ADD_FAILURE() << encoding << ": no error";
    } catch (CharacterSetResult const& error) {
      EXPECT_EQ(error.Context(), "FileLineLoop::TranscodeHelper") << encoding;
    }
    EXPECT_NO_THROW(FirstLineToUTF8("a\xFF\n", encoding, true)) << encoding;
  }
}

TEST(FileLineLoop, ConvertsIntoANamedEncoding) {
  TemporaryFolder folder;
  FileReadingPath path(folder.Write("caf\xC3\xA9\n"));
  unsigned char buffer[64];
  FileLineLoop loop(Data(buffer, sizeof buffer), path, 0, IANANamedTextEncoding("UTF-8"), false);
  AutoUString<IANANamedTextEncoding> const latin =
      loop.TranscodeHelper(IANANamedTextEncoding("windows-1252"), loop.Line());
  EXPECT_EQ(std::string(reinterpret_cast<char const*>(latin.begin()), latin.SizeInBytes()), "caf\xE9");
  AutoUString<IANANamedTextEncoding> const same =
      loop.TranscodeHelper(IANANamedTextEncoding("UTF-8"), loop.Line());
  EXPECT_EQ(std::string(reinterpret_cast<char const*>(same.begin()), same.SizeInBytes()), "caf\xC3\xA9");
  EXPECT_THROW(loop.TranscodeHelper(IANANamedTextEncoding("US-ASCII"), loop.Line()), CharacterSetResult);
}

std::vector<std::string> ReaderLines(FileLocation const& location) {
  std::vector<std::string> lines;
  for (FileLineReader reader(location); reader.Unfinished(); ++reader) {
    lines.emplace_back(AsStringView(reader.Line()));
  }
  return lines;
}

TEST(FileLineReader, JoinsThePiecesOfLongLines) {
  std::string const longLine(5000, 'x');
  TemporaryFolder folder;
  using V = std::vector<std::string>;
  EXPECT_EQ(ReaderLines(folder.Write(longLine + "\r\nb\n\nc")), (V{longLine, "b", "", "c"}));
  EXPECT_EQ(ReaderLines(folder.Write(longLine)), V{longLine});
  EXPECT_EQ(ReaderLines(folder.Write(std::string(2047, 'y') + "\r\n")), V{std::string(2047, 'y')});
  EXPECT_EQ(ReaderLines(folder.Write("")), V{});
}

}  // namespace

}  // namespace file_line_loop_test
