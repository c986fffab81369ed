/*
 * Fixes the bytes in which a URL is stored: a length of four bytes, lowest first, then the text. A
 * list has a count of the same form before its URLs. Reading must give the same text back, and a
 * record that fails to read must throw and leave the target URL as it was.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Files/DataReader.h"
#include "Network/URL/Record/URLRecord.h"

namespace {

std::string Written(URL const& url) { return DataSerializeToString(url); }

URL ReadBack(std::string const& bytes) {
  ConstDataReader reader(ConstData(bytes.data(), bytes.size()));
  // Starts with other text, so that a read which changes nothing is noticed, above all when the
  // stored text is empty.
  URL url(UTF8Ref("http://before/"));
  DataSerialize(reader, url);
  return url;
}

std::string Text(URL const& url) { return std::string(AsStringView(url.UText())); }

TEST(URLRecord, IsTheTextsByteLengthThenItsBytes) {
  // The text has 12 bytes, hence 0x0c. The explicit 4 is needed because the string constructor
  // would otherwise stop at the first null.
  EXPECT_EQ(Written(URL(UTF8Ref("http://a/b?c"))), std::string("\x0c\0\0\0", 4) + "http://a/b?c");
  EXPECT_EQ(Written(URL()), std::string(4, '\0'));
  // Lengths count bytes: a URL made from UTF-8 text keeps its bytes as they are.
  EXPECT_EQ(Written(URL(UTF8Ref("http://h/\xc3\xa9"))), std::string("\x0b\0\0\0", 4) + "http://h/\xc3\xa9");
  std::string const longer(300, 'x');
  // 300 is 0x012c, so the bytes are 2c 01 00 00: a length above 255 shows the byte order.
  EXPECT_EQ(Written(URL(UTF8Ref(longer))).substr(0, 4), std::string("\x2c\x01\0\0", 4));
}

TEST(URLRecord, ReadsBackTheSameText) {
  for (char const* text : {"http://relay.example:52311/cgi-bin/x?a=%20b", "", "file:///tmp/a b", "http://h/\xc3\xa9"}) {
    URL const url(UTF8Ref(text));
    URL const read = ReadBack(Written(url));
    EXPECT_EQ(Text(read), text);
  }
}

TEST(URLRecord, ARecordCutShortOrClaimingTooMuchFailsAndLeavesTheURL) {
  std::string const whole = Written(URL(UTF8Ref("http://a/")));
  // Sizes 0 and 3 cut the length itself, 4 leaves a length with no text, and the last lacks one
  // byte of the text.
  for (std::size_t size : {std::size_t{0}, std::size_t{3}, std::size_t{4}, whole.size() - 1}) {
    ConstDataReader reader(ConstData(whole.data(), size));
    URL url(UTF8Ref("http://before/"));
    EXPECT_THROW(DataSerialize(reader, url), NoMoreData) << size << " bytes";
    EXPECT_EQ(Text(url), "http://before/");
  }
  // Claims 0xffffffff bytes of text. This is refused with a different exception from a record that
  // merely ends early.
  std::string const huge = std::string("\xff\xff\xff\xff", 4) + "http://a/";
  ConstDataReader reader(ConstData(huge.data(), huge.size()));
  URL url(UTF8Ref("http://before/"));
  EXPECT_THROW(DataSerialize(reader, url), RequiredValueWouldOverflow);
  EXPECT_EQ(Text(url), "http://before/");
}

TEST(URLRecord, AListOfURLsIsItsCountThenEachURL) {
  std::vector<URL> const urls{URL(UTF8Ref("http://a/")), URL(UTF8Ref("https://b/c"))};
  std::string bytes;
  StringReceiver receiver(bytes);
  receiver.Start();
  DataSerializeContainer(static_cast<DataWriter&>(receiver), urls);
  receiver.ReceiveEnd();
  EXPECT_EQ(bytes, std::string("\x02\0\0\0\x09\0\0\0", 8) + "http://a/" + std::string("\x0b\0\0\0", 4) + "https://b/c");
  ConstDataReader reader(ConstData(bytes.data(), bytes.size()));
  // Starts with five elements, so the two read must replace the old contents and not follow them.
  std::vector<URL> read(5);
  DataSerialize(reader, read);
  ASSERT_EQ(read.size(), 2u);
  EXPECT_EQ(Text(read[0]), "http://a/");
  EXPECT_EQ(Text(read[1]), "https://b/c");
}

}  // namespace
