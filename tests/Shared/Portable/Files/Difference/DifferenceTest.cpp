/*
 * Checks that a target file can be rebuilt from a reference file and a difference, and pins the
 * bytes of that difference. A difference is a row of commands: new data, skip and copy.
 * DifferenceWriter turns the commands into bytes and DifferenceMaker parses the bytes back into
 * commands. In the strings below, the high half of a command byte is the kind (1 new data, 2 skip,
 * 4 copy) and the low half is the number of count bytes that follow, lowest byte first. Apply
 * reads the "reference" file in the test folder, so Difference or MakeFile must have written it
 * before.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <random>
#include <string>

#include "../FileTestFolder.h"
#include "Core/Overflow.h"
#include "Core/Streams/HexCoder.h"
#include "Files/Difference/Difference.h"

namespace {

using namespace std::string_literals;

std::string Hex(std::string const& bytes) { return HexEncode(ConstData(bytes)); }

// The standard lays down what mt19937 yields for a seed, so the bytes are the same in each run and
// the expected commands can be written out.
std::string RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = char(random());
  return bytes;
}

// The commands a receiver was given, as text.
class CommandLog : public DifferenceReceiver {
 public:
  void Start() override { log += "start;"; }
  void AddNewData(ConstData data) override { log += "new " + std::to_string(data.size()) + ";"; }
  void SkipReferenceData(unsigned int count) override { log += "skip " + std::to_string(count) + ";"; }
  void CopyReferenceData(unsigned int count) override { log += "copy " + std::to_string(count) + ";"; }
  void ReceiveEnd() override { log += "end"; }
  // Start adds to the text and does not clear it, so a second run would be joined to the first.
  std::string log;
};

class DifferenceTest : public zln_test::FileTestFolder {
 protected:
  std::string Difference(std::string const& target, std::string const& reference) {
    MakeFile("target", target);
    MakeFile("reference", reference);
    std::string difference;
    StringReceiver collector(difference);
    CalculateFileDifference(Location("target"), Location("reference"), collector);
    return difference;
  }
  std::string Apply(std::string const& difference) {
    FileReadingPath path(Location("reference"));
    FileReader reference(path, 0);
    std::string out;
    StringReceiver collector(out);
    ApplyFileDifference(ConstData(difference), reference, collector);
    return out;
  }
  // Takes the overload that works on open readers, so the commands are seen as calls and not as
  // encoded bytes.
  std::string Commands(std::string const& target, std::string const& reference) {
    MakeFile("target", target);
    MakeFile("reference", reference);
    FileReadingPath t(Location("target"));
    FileReadingPath r(Location("reference"));
    FileReader tr(t, 0);
    FileReader rr(r, 0);
    CommandLog log;
    CalculateFileDifference(tr, rr, log);
    return log.log;
  }
};

TEST_F(DifferenceTest, IdenticalFilesAreOneCopy) {
  std::string const file = RandomBytes(200000, 1);
  std::string const difference = Difference(file, file);
  // 0x43 is a copy with three count bytes; 40 0d 03, lowest first, is 0x030d40, or 200000.
  EXPECT_EQ(Hex(difference), "43400d03");
  EXPECT_EQ(Apply(difference), file);
}

TEST_F(DifferenceTest, TheRestAfterAFullWindowIsNewData) {
  std::string const file = RandomBytes(71690, 2);
  std::string const difference = Difference(file, file);
  // The copy covers 0x011800, or 71680 bytes. The ten left of 71690 go out as new data although
  // the reference holds them too.
  EXPECT_EQ(difference, "\x43\x00\x18\x01\x11\x0A"s + file.substr(71680));
  EXPECT_EQ(Apply(difference), file);
}

TEST_F(DifferenceTest, ShortAndEmptyFiles) {
  std::string const little = RandomBytes(31, 3);
  EXPECT_EQ(Difference(little, little), "\x11\x1F"s + little);
  EXPECT_EQ(Difference("", little), "");
  // With nothing to copy from, the 200000 bytes arrive as three pieces of 63488 and a rest of
  // 9536.
  EXPECT_EQ(Commands(RandomBytes(200000, 4), ""), "start;new 63488;new 63488;new 63488;new 9536;end");
}

TEST_F(DifferenceTest, AnInsertionIsNewDataBetweenTwoCopies) {
  std::string const reference = RandomBytes(4000, 5);
  std::string inserted = RandomBytes(100, 6);
  // If the first inserted byte happened to equal the reference byte at 1000, the first copy could
  // run on to 1001 bytes and the expected counts would no longer hold.
  if (inserted[0] == reference[1000]) inserted[0] = char(~inserted[0]);
  std::string const target = reference.substr(0, 1000) + inserted + reference.substr(1000);
  std::string const difference = Difference(target, reference);
  // Copy 0x03E8 (1000), take 0x64 (100) new bytes, copy 0x0BB8 (3000). There is no skip, since the
  // second copy goes on in the reference where the first one stopped.
  EXPECT_EQ(difference, "\x42\xE8\x03\x11\x64"s + inserted + "\x42\xB8\x0B");
  EXPECT_EQ(Apply(difference), target);
}

// Files cut into pieces that are kept, dropped, replaced, moved and duplicated; the difference
// must rebuild the target exactly.
TEST_F(DifferenceTest, ApplyingADifferenceRebuildsTheTarget) {
  std::mt19937 random(7);
  for (int round = 0; round < 8; ++round) {
    std::string const reference = RandomBytes(random() % 90000, random());
    std::string target;
    std::size_t at = 0;
    while (at < reference.size()) {
      // At least 1, so that the loop moves on, and at most what is left, so that it ends exactly
      // at the reference's size.
      std::size_t const length = std::min<std::size_t>(1 + random() % 9000, reference.size() - at);
      switch (random() % 5) {
        case 0:  // kept
        case 1:
          target += reference.substr(at, length);
          break;
        case 2:  // replaced
          target += RandomBytes(random() % 3000, random());
          break;
        case 3:  // dropped
          break;
        case 4:  // moved from elsewhere
          // The reference cannot be empty inside this loop, so the remainder is defined; substr
          // shortens a piece that would run past the end.
          target += reference.substr(random() % reference.size(), length);
          break;
      }
      at += length;
    }
    std::string const difference = Difference(target, reference);
    ASSERT_EQ(Apply(difference), target) << round;
  }
}

TEST_F(DifferenceTest, FilesOf4GiBAreRefusedBeforeAnything) {
  MakeFile("reference", "x");
  int const fd = ::open(PathOf("target").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  // 2 to the power 32 is one more than a 32-bit count can hold. The 1 becomes an off_t before the
  // shift because an int would overflow.
  ASSERT_EQ(::ftruncate(fd, off_t(1) << 32), 0);  // sparse: no disk space used
  ::close(fd);
  FileReadingPath t(Location("target"));
  FileReadingPath r(Location("reference"));
  FileReader tr(t, 0);
  FileReader rr(r, 0);
  CommandLog log;
  EXPECT_THROW(CalculateFileDifference(tr, rr, log), RequiredValueWouldOverflow);
  EXPECT_EQ(log.log, "");
  EXPECT_THROW(CalculateFileDifference(rr, tr, log), RequiredValueWouldOverflow);
}

TEST_F(DifferenceTest, ACopyBeyondTheReferenceFails) {
  MakeFile("reference", "abc");
  // Skipping 1 passes over "a", copying 2 takes "bc", and the one new byte adds "z".
  EXPECT_EQ(Apply("\x21\x01\x41\x02\x11\x01z"s), "bcz");
  EXPECT_THROW(Apply("\x41\x04"s), EndOfFileError);
}

TEST(DifferenceWriter, WritesNewDataAtOnceAndASkipOnlyBeforeACopy) {
  std::string out;
  StringReceiver collector(out);
  DifferenceWriter writer(collector);
  writer.Start();
  writer.SkipReferenceData(10);
  writer.AddNewData("abcde"_cd);
  // The skip of 10 was held back while the new data went out, and is written just ahead of this
  // copy as 210a.
  writer.CopyReferenceData(20);
  writer.CopyReferenceData(280);
  writer.SkipReferenceData(0);
  // Copies in a row are added up, and the skip of 0 does not part them: 20 + 280 + 65536 = 65836,
  // written as 2c 01 01.
  writer.CopyReferenceData(0x10000);
  // Added to 65836 this would pass 32 bits, so the sum so far is written and a second copy command
  // begins.
  writer.CopyReferenceData(0xFFFF0000u);
  writer.SkipReferenceData(7);
  writer.ReceiveEnd();
  EXPECT_EQ(Hex(out),
            "1105"
            "6162636465"
            "210a"
            "432c0101"
            "440000ffff");
  writer.Start();
  writer.SkipReferenceData(10);
  writer.ReceiveEnd();
  EXPECT_EQ(out, "");
}

struct MakerCase {
  char const* name;
  std::vector<std::string> pieces;
  std::string log;   // the commands received before any failure
  int failsAtPiece;  // -1: no failure; pieces.size(): at the end
};
void PrintTo(MakerCase const& c, std::ostream* os) { *os << c.name; }

class DifferenceMakerCases : public ::testing::TestWithParam<MakerCase> {};

TEST_P(DifferenceMakerCases, ParseOrFailWhereTheyShould) {
  CommandLog log;
  DifferenceMaker maker(log);
  maker.Start();
  int failedAt = -1;
  // Declared outside the try so that the handler can tell which piece failed; a failure in
  // ReceiveEnd finds it at pieces.size().
  std::size_t i = 0;
  try {
    for (; i < GetParam().pieces.size(); ++i) maker.Receive(ConstData(GetParam().pieces[i]));
    maker.ReceiveEnd();
  } catch (IllFormedDifferenceData const&) {
    failedAt = int(i);
  }
  EXPECT_EQ(failedAt, GetParam().failsAtPiece);
  EXPECT_EQ(log.log, GetParam().log);
}

// A count takes 1 to 4 bytes, so 0x15 and 0x40 fail at once, while the unknown kind 3 in 0x31 is
// noticed only when its count byte arrives. New data is passed on as it comes: literalsCutShort
// hands out 3 of its 0x1234 bytes before the end shows that the rest is lacking. In fourByteCount,
// 01 02 03 04 is 0x04030201, or 67305985.
INSTANTIATE_TEST_SUITE_P(
    Difference, DifferenceMakerCases,
    ::testing::Values(MakerCase{"countLengthFive", {"\x15"s}, "start;", 0},
                      MakerCase{"countLengthZero", {"\x42\x01\x01"s, "\x40"s}, "start;copy 257;", 1},
                      MakerCase{"unknownKindAtItsCount", {"\x31"s, "\x05"s}, "start;", 1},
                      MakerCase{"literalsCutShort", {"\x12\x34\x12"s, "abc"s}, "start;new 3;", 2},
                      MakerCase{"countCutShort", {"\x43\x01"s}, "start;", 1},
                      MakerCase{"skipOfZero", {"\x21\x00"s}, "start;skip 0;end", -1},
                      MakerCase{"literalsInPieces",
                                {"\x11\x05"
                                 "ab"s,
                                 "c"s, "de\x41\x09"s},
                                "start;new 2;new 1;new 2;copy 9;end",
                                -1},
                      MakerCase{"fourByteCount", {"\x24\x01\x02\x03\x04"s}, "start;skip 67305985;end", -1}),
    [](auto const& info) { return std::string(info.param.name); });

TEST(Synchronizer, ReportsTheFirstCommonSampleAndNothingBeforeALimit) {
  std::string const same = RandomBytes(100, 8);
  Synchronizer s;
  ConstBuffer left{ConstData(same)};
  ConstBuffer right{ConstData(same)};
  // Two positions are packed into one 64-bit number, here 20 in each half.
  EXPECT_EQ(s.Synchronize(left, right), (std::uint64_t(20) << 32) | 20);
  s.SkipTo(60, 60);
  EXPECT_EQ(s.LeftPosition(), 60u);
  left = ConstBuffer(ConstData(same).From(60));
  right = ConstBuffer(ConstData(same).From(60));
  // Positions count from the start of the stream and not of the buffer, so the match after the
  // limit of 60 is reported as 80.
  EXPECT_EQ(s.Synchronize(left, right), (std::uint64_t(80) << 32) | 80);
}

}  // namespace
