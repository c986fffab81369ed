/*
 * Checks the table of action parameters through its life: parsing definitions, finding names,
 * dropping entries added after a mark, and decrypting secure values in place. The conversion
 * functions are static in the table's class, so the fixture installs them before a test and clears
 * them afterwards. Secure values are made under one fixed key and IV, once by the program's own
 * encoder and once by the openssl tool, so the decryption is also held against a second
 * implementation. A table remembers the outcome of its first decryption, which is why cases that
 * must fail start from a fresh table.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "Client/Actions/Scripts/ActionParameterTable.h"
#include "Client/Actions/Scripts/ActionSyntaxErrors.h"
#include "Client/Sites/FileList/STDFileEncoder.h"
#include "Client/Sites/FileList/STDFileTransform.h"
#include "Core/Streams/DataReceiver.h"
#include "Formats/MIME/TransferEncodings.h"
#include "Strings/CharacterSet.h"
#include "tests/TestRoot.h"

// POSIX leaves the declaration of this variable to the program; posix_spawn below needs it to hand
// the environment on to the child.
extern char** environ;

namespace action_parameter_table_test {

namespace {

// Copies by length, not up to a terminator, so a zero byte inside a value survives for the cases
// that decode to one.
std::string Str(UStringRef<UTF8> const& text) { return std::string(AsStringView(text)); }

// The content-file character set is UTF-8 here; a value holding "\x7f" stands for one that
// cannot be converted.
bool FromUTF8(UStringRef<UTF8> const& text, AutoUString<IANANamedTextEncoding>& output, char const*) {
  // The byte 0x7f is valid UTF-8, so a text holding it gets as far as this function and is refused
  // here, not by an earlier check.
  if (AsStringView(text).find('\x7f') != std::string_view::npos) return false;
  output = AutoUString<IANANamedTextEncoding>(IANANamedTextEncoding(), text.begin(), text.end());
  return true;
}
// The opposite direction, needed when a secure value has been decrypted: its bytes are in the
// content-file set and the table holds UTF-8. It refuses 0x7f too, so that a value can decrypt
// well and still fail.
bool ToUTF8(UStringRef<IANANamedTextEncoding> const& text, AutoUString<UTF8>& output, char const*) {
  if (std::string_view(reinterpret_cast<char const*>(text.begin()), text.size()).find('\x7f') !=
      std::string_view::npos)
    return false;
  output = AutoUString<UTF8>(UTF8(), text.begin(), text.end());
  return true;
}

class ParameterTableTest : public ::testing::Test {
 protected:
  // These pointers are shared by all tables of the process. Without the reset in TearDown a later
  // test could pass or fail by what an earlier one had installed.
  void SetUp() override { ActionParameterTable::SetTranscodeFunctions(&FromUTF8, &FromUTF8, &ToUTF8); }
  void TearDown() override { ActionParameterTable::SetTranscodeFunctions(nullptr, nullptr, nullptr); }

  // "name=value" of each item, "secure " before a secure one.
  static std::vector<std::string> Items(ActionParameterTable const& table) {
    std::vector<std::string> items;
    for (std::uint32_t i = 0; i < table.Count(); ++i)
      items.push_back((table[i].secure ? "secure " : "") + Str(table[i].name.Ref()) + "=" +
                      Str(table[i].value.Ref()));
    return items;
  }
};

struct AddCase {
  char const* name;
  std::string definition;
  bool decodeValue;
  // 0 for an item added, 1 for a malformed definition, 2 for a name the table already has in
  // whatever letter case, 3 for a decoded value that does not convert.
  int result;
  // The item added, as Items writes it.
  std::string item;
};

// GoogleTest calls this when it prints a parameter; the name reads better in a report than the
// bytes of the struct.
void PrintTo(AddCase const& c, std::ostream* out) { *out << c.name; }

class ParameterAddTest : public ParameterTableTest, public ::testing::WithParamInterface<AddCase> {};

TEST_P(ParameterAddTest, ParsesOneDefinition) {
  ActionParameterTable table;
  // Gives the duplicate case a name to collide with, and lets the comparison below show that a
  // failed Add leaves the earlier items alone.
  ASSERT_EQ(table.Add(UTF8Ref("\"Existing\"=\"1\""), false), 0);
  EXPECT_EQ(table.Add(UTF8Ref(GetParam().definition), GetParam().decodeValue), GetParam().result);
  std::vector<std::string> expected{"Existing=1"};
  if (GetParam().result == 0) expected.push_back(GetParam().item);
  EXPECT_EQ(Items(table), expected);
}

// Names are decoded whatever the flag says, values just when it is set. An escape takes the two
// characters after the percent sign, and one that is no hex digit counts as 0: "%4g" gives 0x40,
// which is '@', "%G4" gives 0x04, and "%zz" gives a zero byte. With fewer than two characters
// left, as in "1%2", the definition is malformed. Expected texts with a zero byte carry an
// explicit length, because a plain literal would end at that byte. A value without a percent sign
// skips the conversion, so 0x7f passes there even with decoding on.
AddCase const kAdds[] = {
    {"Plain", "\"a\"=\"b\"", false, 0, "a=b"},
    {"BlanksAround", " \t\"a\" \t= \t\"b\"", false, 0, "a=b"},
    {"TrailingWhiteSpace", "\"a\"=\"b\"\t\r\n ", false, 0, "a=b"},
    {"ManagersForm", "\"action end user name\" = \"Jo\"", false, 0, "action end user name=Jo"},
    {"CROrLFBeforeTheOpeningQuote", "\r\"a\"=\"b\"", false, 1, ""},
    {"LFBeforeTheOpeningQuote", "\n\"a\"=\"b\"", false, 1, ""},
    {"Empty", "", false, 1, ""},
    {"AllWhite", " \t\r\n", false, 1, ""},
    {"EmptyName", "\"\"=\"b\"", false, 1, ""},
    {"EqualsInName", "\"a=c\"=\"b\"", false, 1, ""},
    {"NoEquals", "\"a\" \"b\"", false, 1, ""},
    {"ValueWithoutQuote", "\"a\"=b\"", false, 1, ""},
    {"TextAfterTheFinalQuote", "\"a\"=\"b\" x", false, 1, ""},
    {"EndsWithTheValuesQuote", "\"a\"=\"", false, 1, ""},
    {"OnlyTheName", "\"a\"", false, 1, ""},
    {"NameInCapitalsOfAnExistingOne", "\"EXISTING\"=\"2\"", false, 2, ""},
    {"EmptyValue", "\"a\"=\"\"", false, 0, "a="},
    {"QuotesInTheValue", "\"a\"=\"say \"hi\"\"", false, 0, "a=say \"hi\""},
    {"Secure", "\"a\"=secure \"QUJD\"", false, 0, "secure a=QUJD"},
    {"SecureInCapitals", "\"a\"=SECURE \"QUJD\"", false, 0, "secure a=QUJD"},
    {"SecureWithoutItsSpace", "\"a\"=secure\"QUJD\"", false, 1, ""},
    {"PercentTwentyFive", "\"a\"=\"100%25\"", true, 0, "a=100%"},
    {"PercentWithOneCharacter", "\"a\"=\"1%2\"", true, 1, ""},
    {"PercentNotHex", "\"a\"=\"x%zzy\"", true, 0, std::string("a=x\0y", 5)},
    {"PercentZeroZero", "\"a\"=\"%00\"", true, 0, std::string("a=\0", 3)},
    {"HexDigitsOfBothCases", "\"a\"=\"%30%39%4a%4A%6f%6F%61%41%46%66\"", true, 0, "a=09JJooaAFf"},
    {"DigitsBeyondHex", "\"a\"=\"%4g%G4%/4%:4\"", true, 0, "a=@\x04\x04\x04"},
    {"EscapesKeptWithoutDecoding", "\"a\"=\"100%25\"", false, 0, "a=100%25"},
    {"NameDecodedWithDecoding", "\"a%20b\"=\"c\"", true, 0, "a b=c"},
    {"NameDecodedWithoutDecoding", "\"a%20b\"=\"c%20\"", false, 0, "a b=c%20"},
    {"ValueThatDoesNotConvert", "\"a\"=\"%41\x7f\"", true, 3, ""},
    {"ValueWithoutPercentIsNotConverted", "\"a\"=\"\x7f\"", true, 0, "a=\x7f"},
};

// GoogleTest accepts only letters, digits and underscores in these names and wants them unique, so
// a new case needs a name of that kind.
INSTANTIATE_TEST_SUITE_P(Definitions, ParameterAddTest, ::testing::ValuesIn(kAdds),
                         [](::testing::TestParamInfo<AddCase> const& info) {
                           return std::string(info.param.name);
                         });

TEST_F(ParameterTableTest, WithoutTheConverterADecodedValueFails) {
  ActionParameterTable::SetTranscodeFunctions(nullptr, nullptr, nullptr);
  ActionParameterTable table;
  EXPECT_EQ(table.Add(UTF8Ref("\"a\"=\"%41\""), true), 3);
  // The same name is accepted now, so the failed call before it left no entry behind. Without
  // decoding, the escape stays as text and no converter is needed.
  EXPECT_EQ(table.Add(UTF8Ref("\"a\"=\"%41\""), false), 0);
}

TEST_F(ParameterTableTest, ANameThatIsNoTextOfTheContentFileSetThrows) {
  ActionParameterTable table;
  // The escape yields the byte 0xFF, which never occurs in UTF-8. This ends in an exception and
  // not in a result code, so a caller of Add has to be ready for both.
  EXPECT_THROW(table.Add(UTF8Ref("\"a%FF\"=\"b\""), false), CharacterSetResult);
  EXPECT_EQ(table.Count(), 0u);
}

TEST_F(ParameterTableTest, FindIgnoresLetterCase) {
  ActionParameterTable table;
  UStringRef<UTF8> value;
  // Starts as true so that the check after the first hit proves that Find writes false for a plain
  // item.
  bool secure = true;
  EXPECT_FALSE(table.Find(UTF8Ref("a"), value, secure));
  table.Add(UTF8Ref("\"name\"=\"v\""), false);
  table.Add(UTF8Ref("\"Key\"=secure \"s\""), false);
  ASSERT_TRUE(table.Find(UTF8Ref("NAME"), value, secure));
  EXPECT_EQ(Str(value), "v");
  EXPECT_FALSE(secure);
  ASSERT_TRUE(table.Find(UTF8Ref("key"), value, secure));
  EXPECT_EQ(Str(value), "s");
  EXPECT_TRUE(secure);
  // The beginning of a name is not enough; the whole name has to match.
  EXPECT_FALSE(table.Find(UTF8Ref("nam"), value, secure));
}

TEST_F(ParameterTableTest, EntriesAfterTheMarkAreRemovedAndCopiesKeepEverything) {
  ActionParameterTable table;
  table.Add(UTF8Ref("\"a\"=\"1\""), false);
  table.MarkPreDownloadEntries();
  // Nothing was added since the mark, so this removes nothing and "a" stays.
  table.RemovePreDownloadEntries();
  EXPECT_EQ(Items(table), (std::vector<std::string>{"a=1"}));
  table.Add(UTF8Ref("\"b\"=\"2\""), false);
  table.Add(UTF8Ref("\"c\"=secure \"3\""), false);
  ActionParameterTable copy;
  // An entry of the target's own, which must be gone after the assignment: a copy replaces the
  // contents and does not add to them.
  copy.Add(UTF8Ref("\"z\"=\"9\""), false);
  copy = table;
  EXPECT_EQ(Items(copy), (std::vector<std::string>{"a=1", "b=2", "secure c=3"}));
  EXPECT_TRUE(copy.HaveSecureActionParameter());
  table.RemovePreDownloadEntries();
  EXPECT_EQ(Items(table), (std::vector<std::string>{"a=1"}));
  // The answer follows the items now in the table: it turns false once the only secure one, "c",
  // has been removed.
  EXPECT_FALSE(table.HaveSecureActionParameter());
  // The copy kept the mark.
  copy.RemovePreDownloadEntries();
  EXPECT_EQ(Items(copy), (std::vector<std::string>{"a=1"}));
  // A removed name may be defined again.
  EXPECT_EQ(table.Add(UTF8Ref("\"B\"=\"3\""), false), 0);
}

// AES works on blocks of 16 bytes, and a CBC initialization vector has the size of one block.
std::vector<unsigned char> const kIV(16, 0x3c);
// AES-256 takes 32 bytes. They run 1, 8, 15 and so on up to 31 * 7 + 1 = 218, so they all fit a
// byte and all differ, and a key with bytes swapped or dropped would not pass for this one.
std::vector<unsigned char> const kKey = [] {
  std::vector<unsigned char> key(32);
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<unsigned char>(i * 7 + 1);
  return key;
}();

// The tool takes its key and vector as hex digits, high half first: 0x3c becomes "3c".
std::string Hex(std::vector<unsigned char> const& bytes) {
  static char const digits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char b : bytes) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}

// The value as the server sends it: the published form of the text under the transform.
std::string Published(std::string const& text) {
  std::vector<unsigned char> cipherText;
  VectorAppender collector;
  STDFileEncoder encoder;
  // The encoder writes into the collector, which appends to cipherText. All three are locals of
  // this function and have to outlive the stream.
  DataReceiver& stream = encoder(collector(cipherText), STDFileTransform::Encrypted(kIV, kKey));
  stream.Start();
  stream.Receive(ConstData(std::string_view(text)));
  // The cipher text is complete only after this call, because a padded block cipher cannot finish
  // its last block before it knows that the input has ended.
  stream.ReceiveEnd();
  return Base64Encode(ConstData(cipherText.data(), cipherText.data() + cipherText.size()));
}

// The same made by the command-line tool, without a shell.
std::string PublishedByTheTool(std::string const& text) {
  zln_test::TestRoot const root("zln-parameters");
  std::string const& folder = root.Path();
  // The temporary stream is closed at the end of this statement, so the whole text is in the file
  // before the child reads it.
  std::ofstream(folder + "/plain", std::ios::binary) << text;
  std::string const key = Hex(kKey);
  std::string const iv = Hex(kIV);
  std::string const in = folder + "/plain";
  std::string const out = folder + "/cipher";
  // "-A" keeps the base64 on a single line; without it the tool breaks long output into lines, and
  // the breaks would end up inside the quoted value.
  std::vector<std::string> words{
      "/usr/bin/openssl", "enc", "-aes-256-cbc", "-K", key, "-iv", iv, "-in", in, "-out", out,
      "-base64",          "-A"};
  std::vector<char*> argv;
  // The pointers lead into the strings of words, so that vector must not change until the child
  // has been started.
  for (std::string& word : words) argv.push_back(word.data());
  // posix_spawn finds the end of the arguments by this null pointer.
  argv.push_back(nullptr);
  pid_t child = 0;
  if (::posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return "";
  int status = 0;
  ::waitpid(child, &status, 0);
  std::ifstream result(out, std::ios::binary);
  std::string base64((std::istreambuf_iterator<char>(result)), std::istreambuf_iterator<char>());
  std::filesystem::remove_all(folder);
  // An empty text stands for a failure of the tool; the caller asserts that it is not empty.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? base64 : "";
}

TEST_F(ParameterTableTest, SecureValuesDecryptInPlace) {
  if (!std::filesystem::exists("/usr/bin/openssl")) GTEST_SKIP() << "the openssl tool is missing";
  std::string const byTool = PublishedByTheTool("tool's secret");
  ASSERT_FALSE(byTool.empty());
  ActionParameterTable table;
  table.Add(UTF8Ref("\"plain\"=\"visible\""), false);
  // The 40 bytes of this text fill two blocks of 16 and part of a third, so the chaining from
  // block to block is covered as well.
  table.Add(UTF8Ref("\"a\"=secure \"" + Published("first secret, long enough for two blocks") + "\""), false);
  table.Add(UTF8Ref("\"b\"=secure \"" + byTool + "\""), false);
  table.DecryptSecureActionParameters(STDFileTransform::Encrypted(kIV, kKey));
  EXPECT_EQ(Items(table),
            (std::vector<std::string>{"plain=visible", "secure a=first secret, long enough for two blocks",
                                      "secure b=tool's secret"}));
  EXPECT_EQ(table.State(), ActionParameterTable::kDecrypted);
  // Later calls change nothing, whatever the transform.
  table.DecryptSecureActionParameters(STDFileTransform::Plain());
  EXPECT_EQ(table[1].value.Ref(), UTF8Ref("first secret, long enough for two blocks"));
  ActionParameterTable copy;
  // The copy takes over the state along with the values. On a table not yet decrypted the plain
  // transform would throw, as a later test shows; here nothing is left to do.
  copy = table;
  EXPECT_NO_THROW(copy.DecryptSecureActionParameters(STDFileTransform::Plain()));
}

// Takes the table by a changeable reference because a failed attempt is remembered in it. An
// exception of another type is not caught here and fails the test.
void ExpectFailure(ActionParameterTable& table, STDFileTransform const& transform) {
  try {
    table.DecryptSecureActionParameters(transform);
    ADD_FAILURE() << "no error";
  } catch (ActionParameterDecryptionFailure const& error) {
    EXPECT_STREQ(error.what(), "Action Parameter Decryption Failure.");
    EXPECT_EQ(Str(error.uwhat()), "Action Parameter Decryption Failure.");
  }
}

TEST_F(ParameterTableTest, APlainOrCompressedTransformFailsEvenWithoutSecureItems) {
  for (STDFileTransform const& transform : {STDFileTransform::Plain(), STDFileTransform::Compressed()}) {
    // A new table for each transform, since the failure of the first would stick and hide what the
    // second does.
    ActionParameterTable table;
    table.Add(UTF8Ref("\"plain\"=\"visible\""), false);
    ExpectFailure(table, transform);
    EXPECT_EQ(table.State(), ActionParameterTable::kDecryptionFailed);
    // After a failure every call fails, the right transform too.
    ExpectFailure(table, STDFileTransform::Encrypted(kIV, kKey));
  }
}

TEST_F(ParameterTableTest, AValueThatDoesNotDecryptFailsAndEarlierOnesStayDecrypted) {
  std::vector<unsigned char> otherKey = kKey;
  // One flipped bit in the key is enough for a value that is otherwise correct to fail.
  otherKey[0] ^= 1;
  // Each value fails at a different step. "QUJD" is base64 for three bytes, too few for a cipher
  // block. The second has the length of one block but was never encrypted under the key. The third
  // decrypts properly and is then refused by ToUTF8 because of its 0x7f.
  struct Case {
    char const* name;
    std::string value;
  } const cases[] = {{"NotACipherText", "QUJD"},
                     {"WrongKey", Base64Encode(ConstData(std::string_view("0123456789abcdef")))},
                     {"DoesNotConvert", Published("bad \x7f byte")}};
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    ActionParameterTable table;
    table.Add(UTF8Ref("\"a\"=secure \"" + Published("first") + "\""), false);
    table.Add(UTF8Ref("\"b\"=secure \"" + c.value + "\""), false);
    ExpectFailure(table, STDFileTransform::Encrypted(kIV, kKey));
    // Items are decrypted in table order and each is replaced as soon as it is done, so a failure
    // leaves the table half converted: the first readable, the failing one still in its published
    // form.
    EXPECT_EQ(Str(table[0].value.Ref()), "first");
    EXPECT_EQ(Str(table[1].value.Ref()), c.value);
  }
  ActionParameterTable table;
  table.Add(UTF8Ref("\"a\"=secure \"" + Published("first") + "\""), false);
  ExpectFailure(table, STDFileTransform::Encrypted(kIV, otherKey));
  // With the third function missing, a value that decrypts correctly still fails, since its text
  // cannot be turned into UTF-8.
  ActionParameterTable::SetTranscodeFunctions(&FromUTF8, &FromUTF8, nullptr);
  ActionParameterTable withoutHook;
  withoutHook.Add(UTF8Ref("\"a\"=secure \"" + Published("first") + "\""), false);
  ExpectFailure(withoutHook, STDFileTransform::Encrypted(kIV, kKey));
}

}  // namespace

}  // namespace action_parameter_table_test
