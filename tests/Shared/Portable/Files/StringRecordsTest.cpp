#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "Core/Exceptions/Exceptions.h"
#include "Core/Streams/DataReceiver.h"
#include "Files/DataReader.h"
#include "Files/FileErrors.h"
#include "Files/StringRecords.h"

namespace {

std::string Record(std::string const& text) {
  std::string written;
  StringReceiver writer(written);
  WriteUTF8File(UTF8Ref(text), writer);
  return written;
}

std::string Read(std::string const& bytes) {
  ConstDataReader reader{ConstData(std::string_view(bytes))};
  AutoUString<UTF8> const text = ReadUTF8File(reader);
  return std::string(AsStringView(text.Ref()));
}

using namespace std::string_literals;

TEST(StringRecords, TheEmptyTextIsSevenBytes) {
  EXPECT_EQ(Record(""), "\x5B\x01\x00\x00\x00\x5D\x00"s);
  EXPECT_EQ(Read("\x5B\x01\x00\x00\x00\x5D\x00"s), "");
}

TEST(StringRecords, TextsRoundTripUpTo1022Bytes) {
  for (std::string const& text : {"caf\xC3\xA9"s, std::string(1022, 'x')}) {
    std::string const record = Record(text);
    EXPECT_EQ(record.size(), text.size() + 7);
    EXPECT_EQ(Read(record), text);
  }
  EXPECT_EQ(Record("ab").substr(0, 6), "[\x03\x00\x00\x00]"s);
}

TEST(StringRecords, TooLongATextWritesNothing) {
  std::string written;
  StringReceiver writer(written);
  EXPECT_THROW(WriteUTF8File(UTF8Ref(std::string(1023, 'x')), writer), FormatError);
  EXPECT_EQ(written, "");
}

struct BadRecord {
  char const* name;
  std::string bytes;
};

void PrintTo(BadRecord const& c, std::ostream* out) { *out << c.name; }

class MalformedStringRecords : public ::testing::TestWithParam<BadRecord> {};

TEST_P(MalformedStringRecords, AreFormatErrors) { EXPECT_THROW(Read(GetParam().bytes), FormatError); }

INSTANTIATE_TEST_SUITE_P(Table, MalformedStringRecords,
                         ::testing::Values(BadRecord{"NoOpeningBracket", "(\x01\x00\x00\x00]\x00"s},
                                           BadRecord{"NoClosingBracket", "[\x01\x00\x00\x00)\x00"s},
                                           BadRecord{"CountOf1024",
                                                     "[\x00\x04\x00\x00]"s + std::string(1024, 'x')},
                                           BadRecord{"HugeCount", "[\xFF\xFF\xFF\xFF]"s}));

TEST(StringRecords, ARecordCutShortIsTheReadersError) {
  EXPECT_THROW(Read("[\x05\x00\x00\x00]ab"s), NoMoreData);
}

TEST(StringRecords, ALastByteThatIsNotZeroIsKept) { EXPECT_EQ(Read("[\x02\x00\x00\x00]ab"s), "ab"); }

}  // namespace
