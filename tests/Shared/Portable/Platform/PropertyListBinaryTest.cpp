// Binary property lists: what the reader makes of sound lists, the same value through the XML
// entry point, the writer's form read back, and the refusal of every damaged or hostile list.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Platform/CFErrors.h"
#include "Platform/CFValues.h"
#include "Platform/PropertyListBinary.h"
#include "Platform/PropertyListXML.h"

namespace property_list_binary_test {

using Bytes = std::vector<unsigned char>;

// A list assembled object by object: each object's bytes in index order, references of
// `referenceSize` bytes, then the offset table and the trailer. The trailer's fields can be
// replaced to damage it.
struct Document {
  // Position in this vector is the number that references use, so objects must be pushed in the
  // order the references assume.
  std::vector<Bytes> objects;
  // Make copies this to the trailer alone. The bytes in `objects` must already hold references of
  // this width, because nothing rewrites them.
  std::size_t referenceSize = 1;
  // Width of each entry in the offset table. With 1, an offset above 255 would lose its high byte
  // in Put, so longer lists set a larger width.
  std::size_t offsetSize = 1;
  // Left empty, the trailer gets the real number of objects. A value here changes the trailer
  // only; the table keeps one entry per object.
  std::optional<std::uint64_t> count;
  std::uint64_t top = 0;
  std::optional<std::uint64_t> table;
  // Replaces the table's entry for object 0 while the object's bytes stay where they are.
  std::optional<std::uint64_t> firstOffset;

  // The positions matter to the refusal rows. With the single object 0x09 the header fills bytes 0
  // to 7, the object is byte 8, the one-byte table is byte 9 and the trailer runs from 10 to 41.
  Bytes Make() const {
    Bytes out = {'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    std::vector<std::uint64_t> offsets;
    for (Bytes const& object : objects) {
      // Taken before the bytes are appended, so it names the object's first byte. Offsets count
      // from the start of the header, which makes the first one 8.
      offsets.push_back(out.size());
      out.insert(out.end(), object.begin(), object.end());
    }
    // A list without objects has no entry to replace, so the vector is checked before it is
    // indexed.
    if (firstOffset && !offsets.empty()) offsets[0] = *firstOffset;
    std::uint64_t const tableAt = out.size();
    for (std::uint64_t offset : offsets) Put(out, offset, offsetSize);
    // The trailer has a fixed length of 32 bytes: six of padding, two widths and three eight-byte
    // numbers. A reader can therefore find it by counting back from the end.
    out.insert(out.end(), 6, 0);
    out.push_back(static_cast<unsigned char>(offsetSize));
    out.push_back(static_cast<unsigned char>(referenceSize));
    // The three trailer numbers take eight bytes whatever the two widths say.
    Put(out, count.value_or(objects.size()), 8);
    Put(out, top, 8);
    Put(out, table.value_or(tableAt), 8);
    return out;
  }

  // Writes the low `width` bytes of the value, high byte first, so 0x0102 in two bytes becomes 01
  // 02. Higher bytes are dropped without notice and width 0 writes nothing. The width must not
  // exceed 8, since a shift by 64 bits or more is undefined.
  static void Put(Bytes& out, std::uint64_t value, std::size_t width) {
    for (std::size_t i = width; i-- > 0;) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
  }
};

// The length goes into the low four bits of the marker, so the text must be shorter than 15 bytes:
// 15 there announces a separate count. "Count" gives 0x55 and its five letters.
Bytes Ascii(std::string const& text) {
  Bytes object = {static_cast<unsigned char>(0x50 | text.size())};
  object.insert(object.end(), text.begin(), text.end());
  return object;
}

// The data object is a named local, so it outlives the call that reads from it.
AutoCFPropertyList Read(Bytes const& bytes) {
  AutoCFData const data = MakeCFData(ConstData(bytes.data(), bytes.size()));
  return CreatePropertyListFromBinary(data);
}

// The description of the refusal, or "read" when the list was read.
std::string Refusal(Bytes const& bytes) {
  // Only the reader's own exception type is turned into text. Another type leaves this function
  // and fails the calling test.
  try {
    Read(bytes);
    return "read";
  } catch (CFPropertyListCreateFromXMLDataFailed const& failure) {
    return failure.Description()->Text();
  }
}

// Cuts the writer's text to the lines between the plist tags, so expectations hold just the value,
// with its indentation and final newline.
std::string XMLBody(CFTypeRef value) {
  std::string const text = MakePropertyListXMLText(value);
  std::string const head = "<plist version=\"1.0\">\n";
  auto const start = text.find(head) + head.size();
  return text.substr(start, text.rfind("</plist>") - start);
}

// Keeps the default widths of one byte and takes object 0 as the top, which suits lists whose
// objects end before offset 256.
Document Plain(std::vector<Bytes> objects) {
  Document d;
  d.objects = std::move(objects);
  return d;
}

TEST(PropertyListBinary, ReadsEveryKindOfObject) {
  Document d;
  // The low half of 0xDA counts ten pairs. References 1 to 10 are the keys and 11 to 20 the values
  // in the same order, so key a, object 1, goes with object 11, and j with object 20.
  d.objects = {
      {0xDA, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20},  // 0: dictionary
      Ascii("a"), Ascii("b"), Ascii("c"), Ascii("d"), Ascii("e"), Ascii("f"), Ascii("g"), Ascii("h"),
      Ascii("i"), Ascii("j"),                                                           // 1-10: keys
      {0x09},                                                                           // 11: true
      {0x08},                                                                           // 12: false
      {0x11, 0x01, 0x00},                                                               // 13: 256
      {0x13, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE},                           // 14: -2
      {0x22, 0x40, 0x20, 0x00, 0x00},                                                   // 15: 2.5f
      {0x33, 0x41, 0x1A, 0x5E, 0x00, 0x00, 0x00, 0x00, 0x00},                           // 16: a date
      {0x43, 'x', 0x00, 0xFF},                                                          // 17: data
      {0x62, 0x00, 0xE9, 0xD8, 0x3D},                                                   // 18: cut pair
      {0xA2, 11, 12},                                                                   // 19: array
      {0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7},                           // 20: 7 wide
  };
  // Object 18 would end in an unpaired surrogate; the sound form has its pair.
  d.objects[18] = {0x63, 0x00, 0xE9, 0xD8, 0x3D, 0xDE, 0x00};
  // The date's double is 432000 seconds, five days after the start of 2001. The marker 0x63 counts
  // three 16-bit units, not characters: 00E9 is one character, while D83D and DE00 join into one
  // that takes four bytes in UTF-8.
  EXPECT_EQ(XMLBody(Read(d.Make())),
            "<dict>\n\t<key>a</key>\n\t<true/>\n\t<key>b</key>\n\t<false/>\n\t<key>c</key>\n\t<integer>256</integer>\n"
            "\t<key>d</key>\n\t<integer>-2</integer>\n\t<key>e</key>\n\t<real>2.5</real>\n\t<key>f</key>\n"
            "\t<date>2001-01-06T00:00:00Z</date>\n\t<key>g</key>\n\t<data>eAD/</data>\n\t<key>h</key>\n"
            "\t<string>\xC3\xA9\xF0\x9F\x98\x80</string>\n\t<key>i</key>\n\t<array>\n\t\t<true/>\n\t\t<false/>\n"
            "\t</array>\n\t<key>j</key>\n\t<integer>7</integer>\n</dict>\n");
}

TEST(PropertyListBinary, ReadsLongCountsWideReferencesAndLatinText) {
  Document d;
  d.referenceSize = 2;
  d.offsetSize = 2;
  // A low half of 15 means that the count follows as an integer object, here 0x10 with the value
  // 16. The sixteen references come after it.
  Bytes array = {0xAF, 0x10, 16};
  for (int i = 0; i < 16; ++i) Document::Put(array, 1, 2);
  d.objects = {array, {0x52, 'e', 0xE9}};
  AutoCFPropertyList const value = Read(d.Make());
  ASSERT_EQ(value->Kind(), CFKind::Array);
  auto const& elements = static_cast<CFArrayRef>(value.get())->Elements();
  ASSERT_EQ(elements.size(), 16u);
  // In a one-byte string 0xE9 stands for the Latin-1 character of that number, which takes the two
  // bytes C3 A9 in UTF-8.
  EXPECT_EQ(static_cast<CFStringRef>(elements[15])->Text(), "e\xC3\xA9");
  // An object referred to from many places is made once.
  EXPECT_EQ(elements[0], elements[15]);
}

TEST(PropertyListBinary, ReadsOffsetsReferencesAndNumbersOfEveryWidth) {
  // Every byte of each number differs, so a byte read from the wrong place changes the value.
  std::uint32_t const floatBits = 0x3F9DF3B6;
  // One width serves both offsets and references, so each pass moves the objects' start and the
  // table's layout together while the expected values stay the same.
  for (std::size_t width = 1; width <= 8; ++width) {
    Document d;
    d.offsetSize = width;
    d.referenceSize = width;
    Bytes array = {0xA6};
    for (std::uint64_t member = 1; member <= 6; ++member) Document::Put(array, member, width);
    d.objects = {array,
                 {0x10, 0xF1},
                 {0x11, 0xF1, 0xF2},
                 {0x12, 0x81, 0x82, 0x83, 0x84},
                 {0x13, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88},
                 {0x22, 0x3F, 0x9D, 0xF3, 0xB6},
                 {0x23, 0x3F, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7}};
    AutoCFPropertyList const value = Read(d.Make());
    // The cast below is unchecked, so a wrong kind has to end the test here.
    ASSERT_EQ(value->Kind(), CFKind::Array) << width;
    auto const& elements = static_cast<CFArrayRef>(value.get())->Elements();
    ASSERT_EQ(elements.size(), 6u) << width;
    auto const number = [&](std::size_t i) { return static_cast<CFNumberRef>(elements[i]); };
    // Integers of one, two and four bytes are read as unsigned: 0xF1 is 241, not -15, and
    // 0x81828384 is 2172814212. Only the eight-byte form with its top bit set comes out negative.
    EXPECT_EQ(number(0)->Integer(), 0xF1) << width;
    EXPECT_EQ(number(1)->Integer(), 0xF1F2) << width;
    EXPECT_EQ(number(2)->Integer(), std::int64_t(0x81828384)) << width;
    EXPECT_EQ(number(3)->Integer(), std::bit_cast<std::int64_t>(std::uint64_t(0x8182838485868788))) << width;
    // Every float converts to double without rounding, so exact equality is the right comparison
    // here.
    EXPECT_EQ(number(4)->Real(), double(std::bit_cast<float>(floatBits))) << width;
    EXPECT_EQ(number(5)->Real(), std::bit_cast<double>(std::uint64_t(0x3FF1F2F3F4F5F6F7))) << width;
  }
}

TEST(PropertyListBinary, OneByteStringsOfEveryLengthAreASCIIOrLatin1) {
  // Lengths around the eight-byte steps of the check, with one byte beyond ASCII at each place
  // or none.
  for (std::size_t length = 0; length <= 20; ++length) {
    // When `high` equals `length` the inner loop never meets it and the string is pure ASCII.
    // Length 0 thus still runs once, and the 21 lengths give 231 strings.
    for (std::size_t high = 0; high <= length; ++high) {
      // Up to 14 the length fits in the marker. From 15 on the marker is 0x5F and a one-byte
      // integer object carries the length, so both forms of count are covered.
      Bytes object = {static_cast<unsigned char>(length < 15 ? 0x50 | length : 0x5F)};
      if (length >= 15) object.insert(object.end(), {0x10, static_cast<unsigned char>(length)});
      std::string expected;
      for (std::size_t i = 0; i < length; ++i) {
        if (i == high) {
          object.push_back(0xE9);
          expected += "\xC3\xA9";
        } else {
          object.push_back(static_cast<unsigned char>('a' + i));
          expected += static_cast<char>('a' + i);
        }
      }
      AutoCFPropertyList const value = Read(Plain({object}).Make());
      ASSERT_EQ(value->Kind(), CFKind::String);
      EXPECT_EQ(static_cast<CFStringRef>(value.get())->Text(), expected) << length << " " << high;
    }
  }
  // Two-byte units below 0x80 are single bytes; from 0x80 on they take two.
  AutoCFPropertyList const units = Read(Plain({{0x64, 0x00, 'A', 0x00, 0x7F, 0x00, 0x80, 0x00, 'B'}}).Make());
  // The literal is split before B because a hex escape takes in all hex digits that follow, and B
  // is one.
  EXPECT_EQ(static_cast<CFStringRef>(units.get())->Text(), "A\x7F\xC2\x80" "B");
}

TEST(PropertyListBinary, TheLaterOfTwoEqualKeysStays) {
  Document d;
  // Both key references name object 1, so the two keys are the very same object. The values are
  // objects 2 and 3, and the integer 2 in object 3 has to win.
  d.objects = {{0xD2, 1, 1, 2, 3}, Ascii("k"), {0x10, 1}, {0x10, 2}};
  AutoCFPropertyList const value = Read(d.Make());
  EXPECT_EQ(XMLBody(value), "<dict>\n\t<key>k</key>\n\t<integer>2</integer>\n</dict>\n");
}

TEST(PropertyListBinary, APairPushedOutByAnEqualKeyStaysForItsOtherPlaces) {
  // The first pair's value and the pushed-out key are referred to again after the dictionary.
  Document d;
  // Object 1 pairs the key in object 2 first with object 3 and then with object 6, so object 3
  // loses its place in the dictionary. Object 4 still refers to objects 3 and 2 and must find both
  // intact.
  d.objects = {{0xA3, 1, 4, 5}, {0xD2, 2, 2, 3, 6}, Ascii("k"), {0x10, 1}, {0xA2, 3, 2}, {0x10, 3}, {0x10, 2}};
  EXPECT_EQ(XMLBody(Read(d.Make())),
            "<array>\n\t<dict>\n\t\t<key>k</key>\n\t\t<integer>2</integer>\n\t</dict>\n\t<array>\n"
            "\t\t<integer>1</integer>\n\t\t<string>k</string>\n\t</array>\n\t<integer>3</integer>\n</array>\n");
  // A fault after the push-out releases everything once.
  d.objects[5] = {0x00};
  // Object 5 is the last member of the top array, so the list breaks off after members that are
  // sound.
  EXPECT_EQ(Refusal(d.Make()), "an object has a kind that property lists here do not hold");
}

// Keys in any order, equal keys as one shared object or as objects of their own: the pairs come
// out in key order and the later of two equal keys stays.
struct KeyOrderCase {
  char const* name;
  std::vector<std::string> keys;
  // The expected pairs as key=value joined by commas. Each value is the key's position in `keys`,
  // counted from 1, which shows which of several equal keys stayed.
  std::string kept;
};

// Found by GoogleTest through argument-dependent lookup, so it must stay in the type's namespace.
// Without it a failure would show the parameter as raw bytes.
void PrintTo(KeyOrderCase const& c, std::ostream* out) { *out << c.name; }

class PropertyListBinaryKeyOrder : public ::testing::TestWithParam<KeyOrderCase> {};

TEST_P(PropertyListBinaryKeyOrder, ComesOutInKeyOrderWithTheLaterOfEqualKeys) {
  // Both passes expect the same result. For a, b, b the key references are 1, 3, 5 with keys of
  // their own and 1, 3, 3 with shared ones.
  for (bool const shared : {false, true}) {
    std::vector<std::string> const& keys = GetParam().keys;
    Document d;
    // The number of pairs goes straight into the marker's low half, so a case can hold at most 14
    // keys. Object 0 is pushed first to hold its number; its references are added after the loop.
    d.objects.push_back({static_cast<unsigned char>(0xD0 | keys.size())});
    std::vector<unsigned char> keyReferences;
    std::vector<unsigned char> valueReferences;
    std::map<std::string, unsigned char> made;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      auto const place = made.find(keys[i]);
      // The map is filled in both passes but consulted only when keys are shared, so the other
      // pass makes a new object for each repeated key.
      if (shared && place != made.end()) {
        keyReferences.push_back(place->second);
      } else {
        // The size before the push is the number that the new object will get, so it has to be
        // read first.
        made[keys[i]] = static_cast<unsigned char>(d.objects.size());
        keyReferences.push_back(static_cast<unsigned char>(d.objects.size()));
        d.objects.push_back(Ascii(keys[i]));
      }
      valueReferences.push_back(static_cast<unsigned char>(d.objects.size()));
      d.objects.push_back({0x10, static_cast<unsigned char>(i + 1)});
    }
    // A dictionary stores all its key references before its value references, which is why the two
    // lists are gathered apart and joined only here.
    d.objects[0].insert(d.objects[0].end(), keyReferences.begin(), keyReferences.end());
    d.objects[0].insert(d.objects[0].end(), valueReferences.begin(), valueReferences.end());
    AutoCFPropertyList const value = Read(d.Make());
    auto const dictionary = CFCast<CFDictionaryRef>(value.get());
    std::string kept;
    for (auto const& [text, entry] : dictionary->Items()) {
      kept += (kept.empty() ? "" : ",") + text + "=" + std::to_string(CFCast<CFNumberRef>(entry.value)->Integer());
      // Lookup by key must agree with iteration, also for a key that occurred more than once.
      EXPECT_EQ(dictionary->Find(text), entry.value);
    }
    EXPECT_EQ(kept, GetParam().kept) << (shared ? "shared keys" : "keys of their own");
  }
}

// In equalKeysApart the key a stands at places 2 and 5 and b at 1, 3 and 6, so 5 and 6 stay. In
// bytesNotCase the two bytes C3 A9 are read as two Latin-1 characters and become four bytes of
// UTF-8. The cases' names become parts of test names, so they must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    PropertyListBinary, PropertyListBinaryKeyOrder,
    ::testing::Values(KeyOrderCase{"empty", {}, ""}, KeyOrderCase{"inOrder", {"a", "b", "c"}, "a=1,b=2,c=3"},
                      KeyOrderCase{"reversed", {"c", "b", "a"}, "a=3,b=2,c=1"},
                      KeyOrderCase{"equalAtTheEnd", {"a", "b", "b"}, "a=1,b=3"},
                      KeyOrderCase{"equalKeysApart", {"b", "a", "b", "c", "a", "b"}, "a=5,b=6,c=4"},
                      // A one-byte string's bytes from 0x80 on are Latin-1 characters.
                      KeyOrderCase{"bytesNotCase", {"b", "B", "", "ba", "\xC3\xA9"}, "=3,B=2,b=1,ba=4,\xC3\x83\xC2\xA9=5"},
                      KeyOrderCase{"fourteen",
                                   {"n", "m", "l", "k", "j", "i", "h", "g", "f", "e", "d", "c", "b", "a"},
                                   "a=14,b=13,c=12,d=11,e=10,f=9,g=8,h=7,i=6,j=5,k=4,l=3,m=2,n=1"}),
    [](auto const& info) { return std::string(info.param.name); });

TEST(PropertyListBinary, TheXMLEntryPointReadsBothForms) {
  Document d;
  d.objects = {{0xD1, 1, 2}, Ascii("Count"), {0x10, 7}};
  Bytes const bytes = d.Make();
  AutoCFData const data = MakeCFData(ConstData(bytes.data(), bytes.size()));
  EXPECT_TRUE(IsBinaryPropertyList(data));
  // The typed reader is given binary data here although its name speaks of XML. The array reader
  // below gets the same bytes and must refuse them for their kind, with its own exception type.
  AutoCFDictionary const dictionary = DictionaryCreateFromXMLData(data, kCFPropertyListImmutable);
  EXPECT_EQ(XMLBody(dictionary), "<dict>\n\t<key>Count</key>\n\t<integer>7</integer>\n</dict>\n");
  EXPECT_THROW(ArrayCreateFromXMLData(data, kCFPropertyListImmutable), ArrayCreateFromXMLDataFailed);
}

TEST(PropertyListBinary, WrittenListsReadBackAsTheSameValue) {
  // The values are picked to need different forms: 4294967296 does not fit in four bytes, the text
  // leaves Latin-1, and the string of 300 and the 30 bytes of data are too long for a count in the
  // marker.
  std::string const xml =
      "<plist version=\"1.0\"><dict><key>nums</key><array><real>3.0</real><real>1e19</real><integer>-5</integer>"
      "<integer>4294967296</integer></array><key>text</key><string>caf\xC3\xA9 \xF0\x9F\x98\x80</string>"
      "<key>long</key><string>" +
      std::string(300, 'x') + "</string><key>data</key><data>" + std::string(40, 'A') +
      "</data><key>when</key><date>2001-01-01T00:00:00Z</date><key>deep</key><array><dict><key>t</key><true/>"
      "</dict><array/></array><key>flags</key><array><true/><false/></array></dict></plist>";
  AutoCFPropertyList const value =
      CreatePropertyListFromXML(MakeCFData(ConstData(std::string_view(xml))), kCFPropertyListImmutable);
  Bytes const bytes = MakePropertyListBinaryBytes(value);
  EXPECT_TRUE(CFEqual(Read(bytes), value));
  // Enough objects for two-byte references.
  std::string many = "<plist><array>";
  // The numbers all differ, so even a writer that merged equal values would be left with 301
  // objects, more than one-byte references can tell apart.
  for (int i = 0; i < 300; ++i) many += "<integer>" + std::to_string(i * 1000) + "</integer>";
  many += "</array></plist>";
  AutoCFPropertyList const big =
      CreatePropertyListFromXML(MakeCFData(ConstData(std::string_view(many))), kCFPropertyListImmutable);
  EXPECT_TRUE(CFEqual(Read(MakePropertyListBinaryBytes(big)), big));
}

// The wide integer form holds the unsigned values above the signed range; a negative value
// may come sign-extended in it.
TEST(PropertyListBinary, ReadsWideIntegersOfEitherSign) {
  struct Case {
    std::uint64_t high;
    std::uint64_t low;
    char const* written;
  };
  // The 128-bit number is split into halves. A high half of zero leaves the low one unsigned, so
  // its top bit alone means 9223372036854775808. With all bits set in the high half, a low half of
  // all ones but the last bit is -2.
  for (Case const& c : {Case{0, ~std::uint64_t(0), "18446744073709551615"},
                        Case{0, std::uint64_t(1) << 63, "9223372036854775808"},
                        Case{0, 5, "5"},
                        Case{~std::uint64_t(0), ~std::uint64_t(1), "-2"}}) {
    Bytes integer = {0x14};
    Document::Put(integer, c.high, 8);
    Document::Put(integer, c.low, 8);
    EXPECT_EQ(XMLBody(Read(Plain({integer}).Make())), std::string("<integer>") + c.written + "</integer>\n")
        << c.written;
  }
}

// An unsigned value above the signed range is written so that it reads back as itself, and
// apart from the largest signed value, which its clamped signed reading equals.
TEST(PropertyListBinary, WritesUnsignedIntegersAboveTheSignedRange) {
  std::string const xml =
      "<plist><array><integer>18446744073709551615</integer><integer>9223372036854775807</integer>"
      "<integer>9223372036854775808</integer></array></plist>";
  AutoCFPropertyList const value =
      CreatePropertyListFromXML(MakeCFData(ConstData(std::string_view(xml))), kCFPropertyListImmutable);
  // The digits are compared rather than the objects, so a value clamped to 9223372036854775807 on
  // the way would show.
  EXPECT_EQ(XMLBody(Read(MakePropertyListBinaryBytes(value))),
            "<array>\n\t<integer>18446744073709551615</integer>\n\t<integer>9223372036854775807</integer>\n"
            "\t<integer>9223372036854775808</integer>\n</array>\n");
}

struct RefusalCase {
  char const* name;
  Bytes bytes;
  std::string description;
};

void PrintTo(RefusalCase const& c, std::ostream* out) { *out << c.name; }

class PropertyListBinaryRefusal : public ::testing::TestWithParam<RefusalCase> {};

// An accepted list yields "read", which matches no row's description, so a missing refusal fails
// as surely as one with the wrong cause.
TEST_P(PropertyListBinaryRefusal, RefusesWithItsCause) { EXPECT_EQ(Refusal(GetParam().bytes), GetParam().description); }

// The change is a plain function pointer, so the lambdas passed in can capture nothing. The
// document is taken by value and the altered copy returned, which lets a row build its bytes in
// one expression.
Document With(Document d, void (*change)(Document&)) {
  change(d);
  return d;
}

// A chain of `levels` arrays, each holding the next, ending in an empty one.
Bytes Chain(std::size_t levels) {
  Document d;
  d.referenceSize = 2;
  d.offsetSize = 4;
  for (std::size_t i = 0; i + 1 < levels; ++i) {
    Bytes array = {0xA1};
    Document::Put(array, i + 1, 2);
    d.objects.push_back(array);
  }
  d.objects.push_back({0xA0});
  return d.Make();
}

// Array i holds array i+1 twice: a few objects that unfold into 2^levels values.
Bytes Doubling(std::size_t levels) {
  Document d;
  for (std::size_t i = 0; i + 1 < levels; ++i) d.objects.push_back({0xA2, std::uint8_t(i + 1), std::uint8_t(i + 1)});
  d.objects.push_back({0xA0});
  return d.Make();
}

// A shared chain of 200 levels reached at the top and again from under a second chain of 100:
// read once it is shallow enough, but the second place nests it 300 deep.
Bytes SharedDeepChain() {
  Document d;
  d.referenceSize = 2;
  d.offsetSize = 4;
  // Puts the member count in the marker, so it takes at most 14 members, and writes two-byte
  // references to match `referenceSize`.
  auto const array = [](std::vector<std::uint16_t> members) {
    Bytes a = {static_cast<unsigned char>(0xA0 | members.size())};
    for (std::uint16_t m : members) Document::Put(a, m, 2);
    return a;
  };
  // 0: [1, 201]; 1..200: the shared chain; 201..300: the second chain, whose last holds 1.
  d.objects.push_back(array({1, 201}));
  // The pushes must follow the numbering exactly. Counting the top array, the first way down ends
  // at level 1 + 200 = 201, within the 256 that are accepted, while the way through the second
  // chain ends at 1 + 100 + 200 = 301.
  for (std::uint16_t i = 1; i < 200; ++i) d.objects.push_back(array({std::uint16_t(i + 1)}));
  d.objects.push_back(array({}));
  for (std::uint16_t i = 201; i < 300; ++i) d.objects.push_back(array({std::uint16_t(i + 1)}));
  d.objects.push_back(array({1}));
  return d.Make();
}

Bytes OtherVersion() {
  Bytes bytes = Plain({{0x09}}).Make();
  // Byte 7 is the last character of the header, so only the version differs from a sound list.
  bytes[7] = '1';
  return bytes;
}

// One byte over the limit, with a proper header so that the header cannot be the cause. The zeros
// at the end would also make a bad trailer, so the expected message shows that the size is judged
// before the trailer.
Bytes Oversized() {
  Bytes bytes(kMaximumPropertyListBytes + 1, 0);
  Bytes const good = Plain({{0x09}}).Make();
  std::copy(good.begin(), good.begin() + 8, bytes.begin());
  return bytes;
}

std::string const kOutside = "an object's offset lies outside the objects";
std::string const kTable = "the offset table or the object count lies outside the data";
std::string const kPast = "an object runs past the end of the objects";

// Most trailer rows damage a list whose object is byte 8, table byte 9 and trailer from 10. A
// count of 2 makes the table reach into the trailer, table positions 7 and 11 fall in the header
// and the trailer, and offset 9 is the table itself. The counts near 2^63 make sure that sizes are
// compared without overflow: doubled for 16-bit units and added to a position, such a count would
// wrap around.
INSTANTIATE_TEST_SUITE_P(
    Table, PropertyListBinaryRefusal,
    ::testing::Values(
        RefusalCase{"Empty", {}, "the data is too short or lacks the binary property list header"},
        RefusalCase{"OtherVersion", OtherVersion(), "the data is too short or lacks the binary property list header"},
        RefusalCase{"NoOffsetSize", With(Plain({{0x09}}), [](Document& d) { d.offsetSize = 0; }).Make(),
                    "the trailer names an offset or reference size other than 1 to 8 bytes"},
        RefusalCase{"WideReferences", With(Plain({{0x09}}), [](Document& d) { d.referenceSize = 9; }).Make(),
                    "the trailer names an offset or reference size other than 1 to 8 bytes"},
        RefusalCase{"NoObjects", With(Plain({{0x09}}), [](Document& d) { d.count = 0; }).Make(), kTable},
        RefusalCase{"CountBeyondTable", With(Plain({{0x09}}), [](Document& d) { d.count = 2; }).Make(), kTable},
        RefusalCase{"HugeCount", With(Plain({{0x09}}), [](Document& d) { d.count = ~std::uint64_t(0); }).Make(),
                    kTable},
        RefusalCase{"TableInHeader", With(Plain({{0x09}}), [](Document& d) { d.table = 7; }).Make(), kTable},
        RefusalCase{"TableInTrailer", With(Plain({{0x09}}), [](Document& d) { d.table = 11; }).Make(), kTable},
        RefusalCase{"TopBeyondCount", With(Plain({{0x09}}), [](Document& d) { d.top = 1; }).Make(),
                    "the top object is not in the offset table"},
        RefusalCase{"OffsetInHeader", With(Plain({{0x09}}), [](Document& d) { d.firstOffset = 7; }).Make(),
                    kOutside},
        RefusalCase{"OffsetInTable", With(Plain({{0x09}}), [](Document& d) { d.firstOffset = 9; }).Make(),
                    kOutside},
        RefusalCase{"ReferenceBeyondCount", Plain({{0xA1, 1}}).Make(),
                    "an object refers to an object that does not exist"},
        RefusalCase{"ContainsItself", Plain({{0xA1, 0}}).Make(), "an object contains itself"},
        RefusalCase{"ContainsItselfThroughAnother", Plain({{0xA1, 1}, {0xD1, 2, 0}, Ascii("k")}).Make(),
                    "an object contains itself"},
        RefusalCase{"KeyNotString", Plain({{0xD1, 1, 1}, {0x10, 1}}).Make(), "a dictionary key is not a string"},
        RefusalCase{"StringPastEnd", Plain({{0x55, 'a', 'b'}}).Make(), kPast},
        RefusalCase{"DataCountPastEnd", Plain({{0x4F, 0x13, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}).Make(),
                    kPast},
        RefusalCase{"UTF16CountPastEnd", Plain({{0x6F, 0x13, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}}).Make(),
                    "a string runs past the end of the objects"},
        RefusalCase{"ArrayCountPastEnd", Plain({{0xA3, 0}}).Make(), kPast},
        RefusalCase{"HugeArrayCount", Plain({{0xAF, 0x12, 0x10, 0, 0, 0}}).Make(),
                    "an array runs past the end of the objects"},
        RefusalCase{"HugeDictionaryCount", Plain({{0xDF, 0x13, 0x10, 0, 0, 0, 0, 0, 0, 0}}).Make(),
                    "a dictionary runs past the end of the objects"},
        RefusalCase{"DictionaryCountPastEnd", Plain({{0xD3, 0, 0}}).Make(), kPast},
        // A count as large as the objects' bytes passes the first look and fails on the bytes.
        RefusalCase{"ArrayCountAtTable", Plain({{0xAA, 0}}).Make(), kPast},
        RefusalCase{"DictionaryCountAtTable", Plain({{0xDA, 0}}).Make(), kPast},
        RefusalCase{"CountNotInteger", Plain({{0x4F, 0x50}}).Make(), "an object's count is not an integer"},
        RefusalCase{"IntegerPastEnd", Plain({{0x13, 1, 2}}).Make(), kPast},
        RefusalCase{"IntegerTooWide", Plain({{0x15, 1}}).Make(), "an integer is wider than 16 bytes"},
        RefusalCase{"IntegerBeyond64Bits",
                    Plain({{0x14, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}}).Make(),
                    "an integer does not fit in 64 bits"},
        RefusalCase{"IntegerBelow64Bits",
                    Plain({{0x14, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0, 0, 0, 0}}).Make(),
                    "an integer does not fit in 64 bits"},
        RefusalCase{"RealOfTwoBytes", Plain({{0x21, 0, 0}}).Make(), "a real is neither 4 nor 8 bytes wide"},
        RefusalCase{"DatePastEnd", Plain({{0x33, 0, 0}}).Make(), kPast},
        RefusalCase{"UnpairedHighSurrogate", Plain({{0x61, 0xD8, 0x00}}).Make(),
                    "a string holds an unpaired surrogate"},
        RefusalCase{"UnpairedLowSurrogate", Plain({{0x61, 0xDC, 0x00}}).Make(),
                    "a string holds an unpaired surrogate"},
        RefusalCase{"Identifier", Plain({{0x80, 1}}).Make(),
                    "an object has a kind that property lists here do not hold"},
        RefusalCase{"Set", Plain({{0xC0}}).Make(), "an object has a kind that property lists here do not hold"},
        RefusalCase{"Null", Plain({{0x00}}).Make(), "an object has a kind that property lists here do not hold"},
        RefusalCase{"TooDeep", Chain(257), "the property list nests deeper than the reader accepts"},
        RefusalCase{"SharedObjectTooDeep", SharedDeepChain(),
                    "the property list nests deeper than the reader accepts"},
        RefusalCase{"UnfoldsTooFar", Doubling(40), "the property list unfolds into more than 8388608 values"},
        RefusalCase{"TooLarge", Oversized(), "the property list is larger than the 8388608 bytes the reader accepts"}));

TEST(PropertyListBinary, ReadsAsDeepAndAsWideAsTheBoundsAllow) {
  // Together with the row that refuses 257 levels this fixes the depth limit from both sides.
  // Doubling 22 times gives 4194303 values, about half of what is allowed.
  EXPECT_EQ(Refusal(Chain(256)), "read");
  // 2^22 values unfolded stay within the bound.
  EXPECT_EQ(Refusal(Doubling(22)), "read");
}

}  // namespace property_list_binary_test
