/*
 * Exercises the DataReader classes through their two ways of reading: into a Buffer, which may
 * deliver less than asked, and into a Data range, which must be filled exactly or raise
 * NoMoreData. Two small readers defined here, one that stalls and one that trickles, drive the
 * exact read inherited from the base class. Sections and push-back readers wrap another reader and
 * share its position, so several tests also look at the inner reader afterwards. The last tests
 * pass whole readers to receivers and compare the recorded calls.
 */
#include "Files/DataReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../Core/Streams/Recorders.h"
#include "Files/FileErrors.h"

namespace data_reader_test {

namespace {

using zln_test::RecordingDataReceiver;
using zln_test::RecordingLineReceiver;

// The sizes of successive reads into a buffer of the given capacity, until the reader finishes.
std::vector<std::uint64_t> ReadSizes(DataReader& reader, std::size_t capacity, std::string* bytes = nullptr) {
  std::vector<unsigned char> storage(capacity);
  std::vector<std::uint64_t> sizes;
  while (reader.Unfinished()) {
    // A new Buffer over the same storage starts empty, so FilledLength is the size of this read
    // alone.
    Buffer buffer(Data(storage.data(), storage.size()));
    reader >> buffer;
    sizes.push_back(buffer.FilledLength());
    if (bytes) *bytes += MakeString(buffer.Filled());
    // Gives up after 101 reads, so a reader that never finishes fails the comparison instead of
    // hanging the test.
    if (sizes.size() > 100) break;
  }
  return sizes;
}

// Claims to have more but never delivers, like a file that shrank under its reader.
class StalledReader : public DataReader {
 public:
  using DataReader::operator>>;
  void Reset() override {}
  bool Finished() const override { return false; }
  // Leaves the buffer untouched and only counts the call. The using declaration above keeps the
  // base's exact read visible, which this override would otherwise hide.
  void operator>>(Buffer&) override { ++reads; }
  int reads = 0;
};

// Hands out its bytes at most `step` at a time, so that filling a range takes several reads.
class TricklingReader : public DataReader {
 public:
  TricklingReader(ConstData bytes, std::uint64_t step) : m_inner(bytes), m_step(step) {}
  using DataReader::operator>>;
  void Reset() override { m_inner.Reset(); }
  bool Finished() const override { return m_inner.Finished(); }
  void operator>>(Buffer& buffer) override {
    // A second Buffer over the first m_step bytes of the free room, so the inner reader writes
    // directly into the caller's memory. First has to cope with less room than m_step: filling 7
    // bytes by 3 leaves room for 1 at the last read.
    Buffer limited(buffer.Room().First(m_step));
    m_inner >> limited;
    // The bytes are already in place; without this step the caller's buffer would not count them
    // and the next read would overwrite them.
    buffer.Advance(limited.FilledLength());
  }

 private:
  ConstDataReader m_inner;
  std::uint64_t m_step;
};

TEST(ConstDataReaderTest, ReadsInPiecesAndResets) {
  ConstDataReader reader("0123456789"_cd);
  std::string bytes;
  EXPECT_EQ(ReadSizes(reader, 4, &bytes), (std::vector<std::uint64_t>{4, 4, 2}));
  EXPECT_EQ(bytes, "0123456789");
  EXPECT_TRUE(reader.Finished());

  reader.Reset();
  EXPECT_EQ(ReadReader(reader), "0123456789");
}

TEST(ConstDataReaderTest, ExactReadConsumesNothingWhenShort) {
  ConstDataReader reader("0123456789"_cd);
  unsigned char range[11] = {};
  // ConstDataReader knows how much it has left, so it refuses 11 bytes out of 10 before taking
  // any. The position is unchanged and the next exact reads start at "0".
  EXPECT_THROW(reader >> Data(range, sizeof range), NoMoreData);
  EXPECT_EQ(reader.Remaining().size(), 10u);

  reader >> Data(range, 3);
  EXPECT_EQ(MakeString(ConstData(range, 3)), "012");
  reader >> Data(range, 7);
  EXPECT_EQ(MakeString(ConstData(range, 7)), "3456789");
  EXPECT_TRUE(reader.Finished());
}

TEST(DataReaderTest, DefaultExactReadCollectsSeveralReads) {
  TricklingReader reader("abcdefgh"_cd, 3);
  unsigned char range[7] = {};
  // The base class collects 3, 3 and 1 bytes, which leaves "h" in the reader.
  reader >> Data(range, sizeof range);
  EXPECT_EQ(MakeString(ConstData(range, sizeof range)), "abcdefg");

  // Running dry keeps what was read.
  unsigned char rest[4] = {'-', '-', '-', '-'};
  // Unlike ConstDataReader, the default exact read finds the shortage only on the way: "h" is
  // already written and consumed when the error is raised.
  EXPECT_THROW(reader >> Data(rest, sizeof rest), NoMoreData);
  EXPECT_EQ(MakeString(ConstData(rest, sizeof rest)), "h---");
}

TEST(DataReaderTest, StalledReaderRaisesNoMoreDataInsteadOfSpinning) {
  StalledReader reader;
  unsigned char range[4];
  EXPECT_THROW(reader >> Data(range, sizeof range), NoMoreData);
  // One read that adds nothing is enough to give up, even though the reader says it is unfinished.
  EXPECT_EQ(reader.reads, 1);

  RecordingDataReceiver receiver;
  EXPECT_THROW(ReadReader(reader, receiver), NoMoreData);
  // The receiver was started but gets no End, so it can tell a broken transfer from a complete
  // one.
  EXPECT_EQ(receiver.calls, (std::vector<std::string>{"Start"}));
}

TEST(EmptyDataReaderTest, IsAlwaysFinished) {
  DataReader& reader = DataReader::Empty();
  EXPECT_EQ(&reader, &DataReader::Empty());
  EXPECT_TRUE(reader.Finished());
  EXPECT_FALSE(reader.Unfinished());

  unsigned char storage[4];
  Buffer buffer(Data(storage, sizeof storage));
  reader >> buffer;
  EXPECT_EQ(buffer.FilledLength(), 0u);
  // An exact read of zero bytes succeeds even on a finished reader.
  EXPECT_NO_THROW(reader >> Data(storage, std::size_t(0)));
  EXPECT_THROW(reader >> Data(storage, 1), NoMoreData);
}

TEST(SectionReaderTest, StopsAtItsLength) {
  ConstDataReader inner("0123456789"_cd);
  SectionReader section;
  section(inner, 5);
  std::string bytes;
  EXPECT_EQ(ReadSizes(section, 4, &bytes), (std::vector<std::uint64_t>{4, 1}));
  EXPECT_EQ(bytes, "01234");
  EXPECT_TRUE(section.Finished());
  // The section took only its five bytes, so the inner reader stands at "5".
  EXPECT_TRUE(inner.Unfinished());
  EXPECT_EQ(section.Allowance(), 0u);

  // Reset also rewinds the inner reader; restoring the allowance alone would deliver "56789".
  section.Reset();
  EXPECT_EQ(section.Allowance(), 5u);
  EXPECT_EQ(ReadReader(section), "01234");
}

TEST(SectionReaderTest, FinishesWithAShorterReader) {
  ConstDataReader inner("abc"_cd);
  SectionReader section;
  section(inner, 10);
  EXPECT_EQ(ReadReader(section), "abc");
  EXPECT_TRUE(section.Finished());
  // A section finishes when either its allowance or the inner reader runs out: 10 minus the 3
  // bytes read leaves 7 unused.
  EXPECT_EQ(section.Allowance(), 7u);

  section.Reset();
  unsigned char range[4];
  // The allowance would permit 4 bytes, but the inner reader has 3, so the exact read fails.
  EXPECT_THROW(section >> Data(range, sizeof range), NoMoreData);
}

TEST(PushBackDataReaderTest, ReadsPushedBackBytesFirst) {
  ConstDataReader inner("abc"_cd);
  PushBackDataReader reader(inner);
  reader.PushBack("x"_cd);
  // Later bytes queue behind earlier ones; push-back is not a stack.
  reader.PushBack("y"_cd);
  EXPECT_EQ(ReadReader(reader), "xyabc");
  EXPECT_TRUE(reader.Finished());

  // Pushed-back bytes keep a finished reader unfinished.
  reader.PushBack("z"_cd);
  EXPECT_TRUE(reader.Unfinished());
  EXPECT_EQ(ReadReader(reader), "z");
}

TEST(PushBackDataReaderTest, BufferSmallerThanThePushedBackBytes) {
  ConstDataReader inner("abc"_cd);
  PushBackDataReader reader(inner);
  reader.PushBack("wxyz"_cd);
  std::string bytes;
  // The second read joins both sources: "wxy", then "z" with "ab", then "c".
  EXPECT_EQ(ReadSizes(reader, 3, &bytes), (std::vector<std::uint64_t>{3, 3, 1}));
  EXPECT_EQ(bytes, "wxyzabc");
}

TEST(PushBackDataReaderTest, ExactReads) {
  struct Case {
    char const* pushed;
    std::size_t size;
    char const* expected;
    // What must still be waiting after the read. With "xyz" and a read of 2, "z" stays pending and
    // the inner reader is not needed.
    char const* pendingAfter;
  };
  Case const cases[] = {
      {"", 2, "ab", ""},
      {"xyz", 2, "xy", "z"},
      {"xy", 2, "xy", ""},
      {"x", 3, "xab", ""},
  };
  for (auto const& c : cases) {
    ConstDataReader inner("abc"_cd);
    PushBackDataReader reader(inner);
    reader.PushBack(ConstData(std::string_view(c.pushed)));
    std::string range(c.size, '-');
    reader >> Data(range);
    EXPECT_EQ(range, c.expected) << c.pushed;
    EXPECT_EQ(MakeString(reader.Pending()), c.pendingAfter) << c.pushed;
  }

  // A shortage is the underlying reader's to report, by its own exact read.
  TricklingReader trickling("ab"_cd, 1);
  PushBackDataReader reader(trickling);
  reader.PushBack("x"_cd);
  std::string range(4, '-');
  EXPECT_THROW(reader >> Data(range), NoMoreData);
  // The pending "x" comes first, then the trickling reader delivers "a" and "b" before it runs
  // dry; the fourth place keeps its dash.
  EXPECT_EQ(range, "xab-");

  ConstDataReader all("ab"_cd);
  PushBackDataReader refusing(all);
  refusing.PushBack("x"_cd);
  range.assign(4, '-');
  EXPECT_THROW(refusing >> Data(range), NoMoreData);
  // Here the inner exact read is asked for three bytes, has two and refuses them together. Only
  // "x" was written, and both inner bytes remain unread.
  EXPECT_EQ(range, "x---");
  EXPECT_EQ(all.Remaining().size(), 2u);
}

TEST(PushBackDataReaderTest, OverflowAppendsNothing) {
  ConstDataReader inner("abc"_cd);
  PushBackDataReader reader(inner);
  std::string const full(PushBackDataReader::kCapacity, 'p');
  // One byte over the capacity is refused as a whole, with no part of it stored. Exactly kCapacity
  // bytes fit, as the next push shows.
  EXPECT_THROW(reader.PushBack(ConstData(std::string_view(full + "p"))), PushBackBufferOverflow);
  EXPECT_TRUE(reader.Pending().empty());

  reader.PushBack(ConstData(std::string_view(full)));
  EXPECT_THROW(reader.PushBack("q"_cd), PushBackBufferOverflow);
  EXPECT_EQ(reader.Pending().size(), PushBackDataReader::kCapacity);

  // Reset drops the pushed-back bytes, so they do not appear in the next pass.
  reader.Reset();
  EXPECT_TRUE(reader.Pending().empty());
  EXPECT_EQ(ReadReader(reader), "abc");
}

TEST(ReadReaderTest, EmptyReaderStartsAndEnds) {
  RecordingDataReceiver receiver;
  ReadReader(DataReader::Empty(), receiver);
  EXPECT_EQ(receiver.calls, (std::vector<std::string>{"Start", "End"}));
}

TEST(ReadReaderTest, PassesChunksOf4096) {
  std::string const bytes(10000, 'b');
  ConstDataReader reader{ConstData(std::string_view(bytes))};
  RecordingDataReceiver receiver;
  ReadReader(reader, receiver);
  // Start, three Receive calls of 4096, 4096 and 1808 bytes, and End. ASSERT stops the test here
  // if the count differs, since the lines below index into the calls.
  ASSERT_EQ(receiver.calls.size(), 5u);
  EXPECT_EQ(receiver.calls[1], "Receive(" + std::string(4096, 'b') + ")");
  EXPECT_EQ(receiver.calls[3], "Receive(" + std::string(1808, 'b') + ")");
}

TEST(ReadReaderTest, Lines) {
  ConstDataReader reader("one\r\ntwo"_cd);
  RecordingLineReceiver receiver;
  ReadReader(reader, receiver);
  EXPECT_EQ(receiver.calls,
            (std::vector<std::string>{"Start(0)", "Text(one)", "Break(3,5)", "Text(two)", "End(8)"}));
}

TEST(ReadReaderTest, UTF8TextUnchecked) {
  // The byte FF can never occur in valid UTF-8, yet it must come through unchanged: this way of
  // reading does not validate.
  ConstDataReader reader("caf\xC3\xA9 \xFF"_cd);
  AutoUString<UTF8> const text = ReadUReader(reader);
  EXPECT_EQ(AsStringView(text.Ref()), "caf\xC3\xA9 \xFF");

  EXPECT_TRUE(ReadUReader(DataReader::Empty()).empty());
}

}  // namespace

}  // namespace data_reader_test
