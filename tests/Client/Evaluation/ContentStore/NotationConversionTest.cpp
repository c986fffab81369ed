/*
 * Checks how notation records in older byte layouts are converted to the 92-byte layout 5, and how
 * layout 5 rows in the store grow to 100-byte records. Records are built as raw bytes with Put, so
 * the tests fix exact offsets instead of trusting the code under test to pack them. Stream tests
 * go through Convert, which feeds a record count followed by the records. Row tests read the rows
 * back from the store and compare the emitted checksum with one computed here.
 */
#include <gtest/gtest.h>

#include <boost/crc.hpp>

#include <initializer_list>
#include <string>
#include <vector>

#include "Core/Streams/DataReceiver.h"
#include "Files/DataReader.h"
#include "Files/FileErrors.h"
#include "tests/Client/Evaluation/ContentStore/NotationFileDoubles.h"

namespace notation_conversion_test {

// Gathers the output in one string across any number of Receive calls. Start does not clear it, so
// a new conversion needs a new object.
class Collected : public DataReceiver {
 public:
  using DataReceiver::Receive;
  void Start() override {}
  void Receive(ConstData data) override { bytes.append(reinterpret_cast<char const*>(data.begin()), data.size()); }
  void ReceiveEnd() override {}
  std::string bytes;
};

// One field of a raw record, at byte offset at. A size above 8 would shift the value by 64 bits or
// more, which is undefined.
struct Value {
  std::size_t at, size;
  std::uint64_t value;
};

// Stores the lowest byte first whatever the host's byte order: 0x12345678 in 4 bytes becomes 78 56
// 34 12. The string must already reach at + size, since indexing does not extend it.
void Put(std::string& bytes, Value const& v) {
  for (std::size_t i = 0; i < v.size; ++i) bytes[v.at + i] = static_cast<char>(v.value >> (8 * i));
}

// Works from the highest byte down to undo Put. Without the cast to unsigned char, a byte of 0xff
// could be negative and set all the upper bits of the result.
std::uint64_t Get(std::string const& bytes, std::size_t at, std::size_t size) {
  std::uint64_t value = 0;
  for (std::size_t i = size; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

std::string Count(std::uint32_t n) {
  std::string bytes(4, '\0');
  Put(bytes, {0, 4, n});
  return bytes;
}

std::string Checksum(std::string const& bytes) {
  // The CRC starts from all ones and is inverted at the end. With no input the two cancel to zero,
  // which is why the tests of empty files expect four zero bytes.
  boost::crc_optimal<32, 0x04C11DB7, 0xFFFFFFFF, 0xFFFFFFFF, false, false> crc;
  crc.process_bytes(bytes.data(), bytes.size());
  return Count(crc.checksum());
}

// A valid 92-byte record: a leaf of range 0 to 5 whose parent is record 0.
std::string Record5(std::uint64_t id, std::uint16_t stateFlags = 0) {
  std::string record(kNotationBuffer5Size, '\0');
  Put(record, {0, 4, kMessageLeaf});
  Put(record, {8, 4, 5});
  Put(record, {16, 8, id});
  Put(record, {44, 2, stateFlags});
  return record;
}

std::string Convert(std::string const& stream, Notation::NotationBufferType layout, bool clearType,
                    NotationValidation& found) {
  ConstDataReader input(ConstData(stream.data(), stream.size()));
  Collected output;
  NotationFile::TransformLegacyNotations(output, input, layout, clearType, found);
  return output.bytes;
}

TEST(LegacyNotations, EveryLayoutsFieldsLandInTheirPlaces) {
  struct Case {
    Notation::NotationBufferType layout;
    std::size_t size;
    std::vector<Value> legacy;
    std::vector<Value> expected;
  };
  constexpr std::uint64_t kTime = 1'700'000'000'000'000;
  // Runs of ones fill legacy bytes that must not reach the result. In the first case only the
  // upper half of the 8 bytes at 16 becomes the id, 0x12345678, and the 8 bytes at 40 split into
  // 07, 03, 0004, 0005 and 0006, which land at 44, 46, 48, 50 and 52. In the next two cases the
  // flags gain 0x100: 0x8010 becomes 0x8110 with a time set at 20, and 0x18 becomes 0x118 through
  // bit 0x08.
  Case const cases[] = {
      {Notation::kNotationBuffer0, 76,
       {{0, 4, 0xffffff10}, {8, 4, 5}, {16, 8, 0x12345678'ffffffff}, {28, 4, 1'700'000'000}, {40, 8, 0x0006'0005'0004'0307},
        {48, 8, kTime}, {56, 4, 0xffff0008}, {60, 8, kTime + 1}, {68, 8, kTime + 2}},
       {{0, 4, 0x10}, {8, 4, 5}, {16, 8, 0x12345678}, {28, 4, 1'700'000'000}, {44, 2, 7}, {46, 1, 3}, {47, 1, 0},
        {48, 2, 4}, {50, 2, 5}, {52, 2, 6}, {54, 2, 8}, {60, 8, kTime}, {68, 8, kTime + 1}, {76, 8, kTime + 2},
        {84, 8, 0}}},
      {Notation::kNotationBuffer1, 72,
       {{0, 4, 0x8010}, {8, 4, 5}, {16, 4, 0xaabbccdd}, {20, 4, 1'600'000'000}, {36, 1, 0x03}, {37, 1, 9},
        {38, 2, 4}, {40, 2, 5}, {42, 2, 6}, {44, 8, kTime}, {52, 4, 0xffff0008}, {56, 8, kTime + 1}, {64, 8, kTime + 2}},
       {{0, 4, 0x8110}, {16, 8, 0xaabbccdd}, {24, 4, 1'600'000'000}, {44, 2, 3}, {46, 1, 9}, {48, 2, 4}, {50, 2, 5},
        {52, 2, 6}, {54, 2, 8}, {60, 8, kTime}, {68, 8, kTime + 1}, {76, 8, kTime + 2}}},
      {Notation::kNotationBuffer2, 76,
       {{0, 4, 0x18}, {8, 4, 5}, {16, 8, 0x1'00000002}, {40, 1, 0x05}, {41, 1, 2}},
       {{0, 4, 0x118}, {16, 8, 0x1'00000002}, {44, 2, 5}, {46, 1, 2}}},
      {Notation::kNotationBuffer3, 88,
       {{0, 4, 0x10}, {8, 4, 5}, {40, 2, 0x0102}, {42, 1, 4}, {43, 1, 6}, {44, 2, 7}, {46, 2, 8}, {48, 2, 9},
        {50, 2, 0xffff}, {52, 8, kTime}, {60, 4, 0xffff000a}, {64, 8, kTime + 1}, {72, 8, kTime + 2}, {80, 8, kTime + 3}},
       {{0, 4, 0x10}, {44, 2, 0x0102}, {46, 1, 4}, {47, 1, 6}, {48, 2, 7}, {50, 2, 8}, {52, 2, 9}, {54, 2, 10},
        {56, 4, 0}, {60, 8, kTime}, {68, 8, kTime + 1}, {76, 8, kTime + 2}, {84, 8, kTime + 3}}},
      {Notation::kNotationBuffer4, 92,
       {{0, 4, 0x10}, {8, 4, 5}, {40, 4, 0xffffffff}, {44, 2, 0x0102}, {46, 1, 4}, {47, 1, 6}, {48, 2, 7},
        {50, 2, 8}, {52, 2, 9}, {54, 2, 0xffff}, {56, 8, kTime}, {64, 4, 0xffff000a}, {68, 8, kTime + 1},
        {76, 8, kTime + 2}, {84, 8, kTime + 3}},
       {{40, 4, 0}, {44, 2, 0x0102}, {46, 1, 4}, {47, 1, 6}, {48, 2, 7}, {50, 2, 8}, {52, 2, 9}, {54, 2, 10},
        {60, 8, kTime}, {68, 8, kTime + 1}, {76, 8, kTime + 2}, {84, 8, kTime + 3}}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.layout);
    std::string legacy(c.size, '\0');
    for (Value const& v : c.legacy) Put(legacy, v);
    NotationValidation found;
    std::string const out = Convert(Count(1) + legacy, c.layout, false, found);
    // Ends the test if the size is wrong, because Get indexes the output without a bounds check.
    ASSERT_EQ(out.size(), 4 + kNotationBuffer5Size);
    EXPECT_EQ(out.substr(0, 4), Count(1));
    for (Value const& v : c.expected) EXPECT_EQ(Get(out, 4 + v.at, v.size), v.value) << "at " << v.at;
  }
}

TEST(LegacyNotations, AMessageThatWasTrueOnceHasBeenRelevant) {
  struct Case {
    std::uint8_t flags;
    std::uint32_t dateTrue;
    bool hasBeenRelevant;
  };
  // The two flag values differ only in bit 0x08. Either that bit or a nonzero time at offset 24 is
  // enough, so only the case with neither expects the flag clear.
  Case const cases[] = {{0x10, 0, false}, {0x10, 1'700'000'000, true}, {0x18, 0, true}, {0x18, 1'700'000'000, true}};
  for (Case const& c : cases) {
    std::string legacy(76, '\0');
    Put(legacy, {0, 1, c.flags});
    Put(legacy, {8, 4, 5});
    Put(legacy, {24, 4, c.dateTrue});
    NotationValidation found;
    std::string const out = Convert(Count(1) + legacy, Notation::kNotationBuffer0, false, found);
    EXPECT_EQ((Get(out, 4, 4) & kMessageHasBeenRelevant) != 0, c.hasBeenRelevant) << int(c.flags) << " " << c.dateTrue;
  }
}

TEST(LegacyNotations, ClearingTheTypeKeepsOnlyTheLowAndHighStateBits) {
  for (auto layout : {Notation::kNotationBuffer4, Notation::kNotationBuffer5}) {
    std::string record(kNotationBuffer5Size, '\0');
    Put(record, {0, 4, kMessageLeaf});
    Put(record, {8, 4, 5});
    Put(record, {44, 2, 0xffff});
    for (bool const clear : {false, true}) {
      NotationValidation found;
      std::string const out = Convert(Count(1) + record, layout, clear, found);
      // 0x7807 is bits 0 to 2 and 11 to 14, so clearing drops bits 3 to 10 and also bit 15. The
      // added 4 skips the count.
      EXPECT_EQ(Get(out, 4 + 44, 2), clear ? 0x7807u : 0xffffu) << layout;
    }
  }
}

TEST(LegacyNotations, ALayoutFiveStreamPassesThroughInBlocksAndAnInvalidRecordStopsIt) {
  std::string records;
  for (std::uint32_t i = 0; i < 85; ++i) records += Record5(i + 1);
  NotationValidation found;
  EXPECT_EQ(Convert(Count(85) + records, Notation::kNotationBuffer5, false, found), Count(85) + records);
  EXPECT_EQ(Convert(Count(0), Notation::kNotationBuffer5, false, found), Count(0));
  EXPECT_FALSE(found.hasLargeId);

  std::string bad = Record5(1);
  // Offset 12 holds the parent index. With one record in the stream only index 0 exists, so parent
  // 1 is out of range.
  Put(bad, {12, 4, 1});
  EXPECT_THROW(Convert(Count(1) + bad, Notation::kNotationBuffer5, false, found), NotationBufferError);
  EXPECT_THROW(Convert(Count(2) + Record5(1), Notation::kNotationBuffer5, false, found), NoMoreData);
  std::string legacy(76, '\0');
  // The range now starts at 6 and ends at 5, which shows that legacy records are validated too,
  // not just rearranged.
  Put(legacy, {4, 4, 6});
  Put(legacy, {8, 4, 5});
  EXPECT_THROW(Convert(Count(1) + legacy, Notation::kNotationBuffer0, false, found), NotationBufferError);
}

class NotationRowConversion : public zln_test::NotationFileFolder {};

TEST_F(NotationRowConversion, AStreamBecomesRowsAndItsChecksum) {
  std::string const records = Record5(1) + Record5(2, 0x10) + Record5(3);
  std::string const stream = Count(3) + records;
  ConstDataReader reader(ConstData(stream.data(), stream.size()));
  Collected checksum;
  NotationValidation found;
  NotationFile::TransformFileNotations(m_statements->Database(), reader, checksum, "Site", 4, found);
  std::vector<std::string> const rows = m_statements->Rows("Site", 4);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1], Record5(2, 0x10));
  // The checksum covers the records alone, without the count that precedes them in the stream.
  EXPECT_EQ(checksum.bytes, Checksum(records));

  std::string const empty = Count(0);
  ConstDataReader none(ConstData(empty.data(), empty.size()));
  Collected zero;
  NotationFile::TransformFileNotations(m_statements->Database(), none, zero, "Site", 5, found);
  EXPECT_EQ(zero.bytes, std::string(4, '\0'));
}

TEST_F(NotationRowConversion, RowsOfLayoutFiveBecomeWholeRecordsWithNoDownloadSize) {
  std::string widened;
  for (std::uint32_t i = 0; i < 3; ++i) {
    m_statements->PutRow("Site", 7, i, Record5(i + 1));
    // Each 92-byte row should gain 8 zero bytes. The checksum expected below is over this widened
    // form, not over the rows as they were stored.
    widened += Record5(i + 1) + std::string(8, '\0');
  }
  Collected checksum;
  NotationValidation found;
  NotationFile::TransformNotations(m_statements->Database(), checksum, "Site", Notation::kNotationBuffer5, 7, found);
  std::vector<std::string> const rows = m_statements->Rows("Site", 7);
  ASSERT_EQ(rows.size(), 3u);
  for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(rows[i], widened.substr(i * 100, 100));
  EXPECT_EQ(checksum.bytes, Checksum(widened));

  // Rows already whole stay as they are; another file's rows are not touched.
  std::string const whole = widened.substr(0, 100);
  std::string download = whole;
  // A nonzero value in the last 8 bytes proves that a whole row is kept: zeroing them again would
  // change both the row and the checksum.
  Put(download, {92, 8, 12345});
  m_statements->PutRow("Site", 8, 0, download);
  Collected again;
  NotationFile::TransformNotations(m_statements->Database(), again, "Site", Notation::kNotationBuffer6, 8, found);
  EXPECT_EQ(m_statements->Rows("Site", 8), std::vector<std::string>{download});
  EXPECT_EQ(again.bytes, Checksum(download));
  EXPECT_EQ(m_statements->Rows("Site", 7).size(), 3u);

  Collected empty;
  NotationFile::TransformNotations(m_statements->Database(), empty, "Site", Notation::kNotationBuffer5, 9, found);
  EXPECT_EQ(empty.bytes, std::string(4, '\0'));
}

TEST_F(NotationRowConversion, AnInvalidRowEndsTheConversionOfItsFile) {
  std::string bad = Record5(1);
  // The file has rows 0 and 1, so parent 2 is just past the last valid index.
  Put(bad, {12, 4, 2});
  m_statements->PutRow("Site", 3, 0, Record5(1));
  m_statements->PutRow("Site", 3, 1, bad);
  Collected checksum;
  NotationValidation found;
  EXPECT_THROW(
      NotationFile::TransformNotations(m_statements->Database(), checksum, "Site", Notation::kNotationBuffer5, 3, found),
      NotationBufferError);
  std::vector<std::string> const rows = m_statements->Rows("Site", 3);
  // Rows are converted in turn: row 0 already has its 100 bytes when row 1 is refused, and the
  // exception does not undo that. A caller that needs all or nothing has to wrap the call in its
  // own transaction.
  EXPECT_EQ(rows[0].size(), 100u);
  EXPECT_EQ(rows[1], bad);
}

}  // namespace notation_conversion_test
