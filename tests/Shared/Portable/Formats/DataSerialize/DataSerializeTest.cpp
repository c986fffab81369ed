#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "Formats/DataSerialize/DataSerialize.h"
#include "tests/CaseText.h"

namespace {

// Collects written bytes; a DataReceiver is a DataWriter.
struct StringWriter {
  StringWriter() : receiver(bytes) {}
  operator DataWriter&() { return receiver; }  // NOLINT: passed where a writer is wanted
  std::string bytes;
  StringReceiver receiver;
};

std::string Hex(std::string const& bytes) {
  static char const digits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char const c : bytes) {
    if (!out.empty()) out += ' ';
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

struct LayoutCase {
  char const* name;
  std::function<void(DataWriter&)> write;
  char const* hex;
};

void PrintTo(LayoutCase const& c, std::ostream* os) { *os << c.name; }

class BinaryLayout : public testing::TestWithParam<LayoutCase> {};

TEST_P(BinaryLayout, WritesTheFixedLittleEndianBytes) {
  StringWriter writer;
  GetParam().write(writer);
  EXPECT_EQ(Hex(writer.bytes), GetParam().hex);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BinaryLayout,
    testing::Values(
        LayoutCase{"int", [](DataWriter& w) { DataSerialize(w, -2); }, "FE FF FF FF"},
        LayoutCase{"ushort", [](DataWriter& w) { DataSerialize(w, static_cast<unsigned short>(0x1234)); },
                   "34 12"},
        LayoutCase{"bool", [](DataWriter& w) { DataSerialize(w, true); }, "01"},
        LayoutCase{"schar", [](DataWriter& w) { DataSerialize(w, static_cast<signed char>(-1)); }, "FF"},
        LayoutCase{"ulonglong", [](DataWriter& w) { DataSerialize(w, 0x0102030405060708ull); },
                   "08 07 06 05 04 03 02 01"},
        LayoutCase{"double", [](DataWriter& w) { DataSerialize(w, 1.0); }, "00 00 00 00 00 00 F0 3F"},
        LayoutCase{"instant", [](DataWriter& w) { DataSerialize(w, Instant(-1)); },
                   "FF FF FF FF FF FF FF FF"},
        LayoutCase{"text", [](DataWriter& w) { DataSerialize(w, UTF8Ref("abc")); }, "03 00 00 00 61 62 63"},
        LayoutCase{"empty", [](DataWriter& w) { DataSerialize(w, std::string()); }, "00 00 00 00"},
        LayoutCase{"date",
                   [](DataWriter& w) {
                     DataSerialize(w, DateRecord{5, Month::March, 2024});
                   },
                   "05 03 E8 07 00 00"},
        LayoutCase{"timeofday",
                   [](DataWriter& w) {
                     DataSerialize(w, TimeOfDay{13, 45, 7});
                   },
                   "0D 2D 07"},
        LayoutCase{"dayofweek", [](DataWriter& w) { DataSerialize(w, DayOfWeek::Friday); }, "05"},
        LayoutCase{"timeobject",
                   [](DataWriter& w) { DataSerialize(w, TimeObject(Instant(1000000), TimeZone(-3600))); },
                   "40 42 0F 00 00 00 00 00 F0 F1 FF FF"},
        LayoutCase{"vector",
                   [](DataWriter& w) {
                     DataSerializeContainer(w, std::vector<std::string>{"a", "bc"});
                   },
                   "02 00 00 00 01 00 00 00 61 02 00 00 00 62 63"}));

std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

template <typename T>
T ReadBack(std::string const& bytes) {
  ConstDataReader reader{ConstData(std::string_view(bytes))};
  T value{};
  DataSerialize(reader, value);
  return value;
}

TEST(BinaryRecords, ReadsWhatWasWritten) {
  StringWriter w;
  DataSerialize(w, -2);
  DataSerialize(w, 0xFFFFFFFFu);
  DataSerialize(w, -9223372036854775807ll - 1);
  DataSerialize(w, -0.5);
  DataSerialize(w, TimeInterval(-7));
  DataSerialize(w, TimeObject(Instant(86400000000ll), TimeZone(19800)));
  DataSerialize(w, DateRecord{29, Month::February, 2024});
  DataSerialize(w, TimeOfDay{23, 59, 58});
  DataSerialize(w, CopiedUString<UTF8>(UTF8Ref("caf\xC3\xA9")));
  DataSerialize(w, static_cast<unsigned char>(0x80));

  ConstDataReader r{ConstData(std::string_view(w.bytes))};
  int i = 0;
  unsigned int u = 0;
  long long ll = 0;
  double d = 0;
  TimeInterval interval;
  TimeObject time;
  DateRecord date;
  TimeOfDay clock;
  AutoUString<UTF8> text;
  bool flag = false;
  DataSerialize(r, i);
  DataSerialize(r, u);
  DataSerialize(r, ll);
  DataSerialize(r, d);
  DataSerialize(r, interval);
  DataSerialize(r, time);
  DataSerialize(r, date);
  DataSerialize(r, clock);
  DataSerialize(r, text);
  DataSerialize(r, flag);
  EXPECT_EQ(i, -2);
  EXPECT_EQ(u, 0xFFFFFFFFu);
  EXPECT_EQ(ll, -9223372036854775807ll - 1);
  EXPECT_EQ(d, -0.5);
  EXPECT_EQ(interval.Microseconds(), -7);
  EXPECT_EQ(Instant(time).Microseconds(), 86400000000ll);
  EXPECT_EQ(time.zone.secondsEast, 19800);
  EXPECT_EQ(date, (DateRecord{29, Month::February, 2024}));
  EXPECT_EQ(clock, (TimeOfDay{23, 59, 58}));
  EXPECT_EQ(std::string(AsStringView(text.Ref())), "caf\xC3\xA9");
  EXPECT_TRUE(flag);
  EXPECT_TRUE(r.Finished());
}

TEST(BinaryRecords, ANamedEncodingStringKeepsItsEncoding) {
  IANANamedTextEncoding const latin1(std::string_view("ISO-8859-1"));
  auto const* old = reinterpret_cast<unsigned char const*>("old");
  AutoUString<IANANamedTextEncoding> text(latin1, old, old + 3);
  std::string const bytes = Bytes({2, 0, 0, 0, 0xE9, 0x41});
  ConstDataReader reader{ConstData(std::string_view(bytes))};
  DataSerialize(reader, text);
  EXPECT_EQ(text.SizeInUnits(), 2u);
  EXPECT_EQ(text.Encoding(), latin1);
  EXPECT_EQ(text.begin()[0], 0xE9);
}

TEST(BinaryRecords, RefusesLengthsTheDataDoesNotHold) {
  EXPECT_THROW(ReadBack<std::string>(Bytes({0xFF, 0xFF, 0xFF, 0xFF, 'a'})), RequiredValueWouldOverflow);
  EXPECT_THROW(ReadBack<std::string>(Bytes({4, 0, 0, 0, 'a', 'b'})), NoMoreData);
  // A huge claimed length ends at the end of the data rather than in one allocation.
  EXPECT_THROW(ReadBack<CopiedUString<UTF8>>(Bytes({0xFE, 0xFF, 0xFF, 0xFF, 'a'})), NoMoreData);
  EXPECT_THROW(ReadBack<std::vector<int>>(Bytes({0xFE, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0})), NoMoreData);
  EXPECT_THROW(ReadBack<int>(Bytes({1, 2, 3})), NoMoreData);
}

// A record type lists its fields once for both directions.
struct Peer {
  int id = 0;
  std::vector<std::string> names;
};

template <typename Stream, typename P>
void PeerFields(Stream& stream, P& peer) {
  DataSerialize(stream, peer.id);
  if constexpr (std::is_const_v<P>) {
    DataSerializeContainer(stream, peer.names);
  } else {
    DataSerialize(stream, peer.names);
  }
}

void DataSerialize(DataWriter& writer, Peer const& peer) { PeerFields(writer, peer); }
void DataSerialize(DataReader& reader, Peer& peer) { PeerFields(reader, peer); }

TEST(BinaryRecords, ARecordSerialisesToAByteString) {
  std::string const bytes = DataSerializeToString(Peer{7, {"a"}});
  EXPECT_EQ(Hex(bytes), "07 00 00 00 01 00 00 00 01 00 00 00 61");
  Peer const back = ReadBack<Peer>(bytes);
  EXPECT_EQ(back.id, 7);
  EXPECT_EQ(back.names, std::vector<std::string>{"a"});
}

TEST(BinaryRecords, AVectorReadReplacesWhatItHeld) {
  StringWriter w;
  DataSerializeContainer(w, std::vector<std::string>{"x", "yz"});
  std::vector<std::string> items(5, "old");
  ConstDataReader reader{ConstData(std::string_view(w.bytes))};
  DataSerialize(reader, items);
  EXPECT_EQ(items, (std::vector<std::string>{"x", "yz"}));
  EXPECT_TRUE(ReadBack<bool>(Bytes({0x7F})));
}

}  // namespace
