// Property lists in the language: arrays and dictionaries read from XML and binary files, the
// conversions of their elements, iteration, preferences by domain and bundles of folders.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "Files/SystemRoot.h"
#include "Inspectors/Portable/Engine/InspectorCache.h"
#include "Platform/CFValues.h"
#include "Platform/PropertyListBinary.h"
#include "Platform/PropertyListXML.h"
#include "tests/Inspectors/Portable/FileSystem/FileSystemTestSupport.h"
#include "tests/TestRoot.h"

namespace property_list_inspectors_test {

using file_system_test::Evaluate;
using file_system_test::Replace;
using file_system_test::WriteFile;

std::string const kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n";

std::string const kDocument = kHead +
                              "<dict>\n"
                              "<key>nums</key><array><real>3.0</real><real>1e19</real><real>3.5</real>"
                              "<integer>9223372036854775807</integer><real>-1e300</real></array>\n"
                              "<key>abc0</key><data>YWJjAA==</data>\n"
                              "<key>abc00</key><data>YWJjAAA=</data>\n"
                              "<key>bad</key><data>/w==</data>\n"
                              "<key>none</key><data></data>\n"
                              "<key>when</key><date>2001-01-01T00:00:00Z</date>\n"
                              "<key>list</key><array><string>a</string><string>b</string></array>\n"
                              "<key>empty</key><dict/>\n"
                              "<key>none list</key><array/>\n"
                              "<key>CFBundleVersion</key><string>1.2</string>\n"
                              "<key>flag</key><true/>\n"
                              "<key>mixed</key><array><true/><integer>-4</integer><date>2001-01-01T00:00:01Z</date>"
                              "<dict><key>k</key><string>v</string></dict><array><string>in</string></array>"
                              "<real>0.5</real><string>s</string><data>eg==</data></array>\n"
                              "<key>text</key><string>caf\xC3\xA9</string>\n"
                              "</dict>\n</plist>\n";

// Integers at and above the edges of the signed 64-bit range, beside a value that must stay
// readable.
std::string const kWideDocument = kHead +
                                  "<dict><key>wide</key><array><integer>9223372036854775808</integer>"
                                  "<integer>18446744073709551615</integer><integer>9223372036854777856</integer>"
                                  "<integer>9223372036854775807</integer><integer>-9223372036854775808</integer>"
                                  "</array><key>name</key><string>kept</string></dict></plist>\n";

std::vector<unsigned char> BinaryTwin(std::string const& document = kDocument) {
  AutoCFPropertyList const value =
      CreatePropertyListFromXML(MakeCFData(ConstData(std::string_view(document))), kCFPropertyListImmutable);
  return MakePropertyListBinaryBytes(value);
}

// { "far": a date 1e300 seconds on }, which no XML date text reaches.
std::vector<unsigned char> FarDate() {
  std::vector<unsigned char> bytes = {'b', 'p', 'l', 'i', 's', 't', '0', '0', 0xD1, 1, 2, 0x53, 'f', 'a', 'r',
                                      0x33, 0x7E, 0x37, 0xE4, 0x3C, 0x88, 0x00, 0x75, 0x9C, 8, 11, 15};
  bytes.insert(bytes.end(), 6, 0);
  bytes.insert(bytes.end(), {1, 1, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 24});
  return bytes;
}

void WriteBytes(std::string const& path, std::vector<unsigned char> const& bytes) {
  WriteFile(path, std::string(bytes.begin(), bytes.end()));
}

void WriteList(std::string const& path, std::string const& body) { WriteFile(path, kHead + body + "</plist>\n"); }

class PropertyListInspectorsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string patternPath = zln_test::TestRootPattern("zln-property-lists-XXXXXX");
    char* const pattern = patternPath.data();
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    s_t = pattern;
    std::string const& t = s_t;
    WriteFile(t + "/d.plist", kDocument);
    WriteBytes(t + "/b.plist", BinaryTwin());
    WriteBytes(t + "/far.plist", FarDate());
    WriteFile(t + "/wide.plist", kWideDocument);
    WriteBytes(t + "/wideb.plist", BinaryTwin(kWideDocument));
    WriteList(t + "/array.plist", "<array><string>x</string><dict/></array>");
    WriteFile(t + "/broken.plist", kHead + "<dict><key>a</key>");
    WriteFile(t + "/large.plist", std::string(kMaximumPropertyListBytes + 1, ' '));
    WriteFile(t + "/exact.plist", kHead + "<array/></plist>" + std::string(kMaximumPropertyListBytes - kHead.size() - 16, ' '));
    WriteFile(t + "/locked.plist", kDocument);
    ::chmod((t + "/locked.plist").c_str(), 0);
    if (::mkfifo((t + "/fifo").c_str(), 0600) != 0) FAIL() << "mkfifo";
    // Preferences: one domain for any user under the root, one of the user's own shadowing a key.
    std::filesystem::create_directories(t + "/root/Library/Preferences");
    std::filesystem::create_directories(t + "/root" + t + "/home/.config/zln/preferences");
    WriteList(t + "/root/Library/Preferences/org.example.demo.plist",
              "<dict><key>Enabled</key><true/><key>Count</key><integer>7</integer><key>Name</key><string>any</string>"
              "<key>When</key><date>2001-01-01T00:00:00Z</date><key>List</key><array><integer>1</integer></array>"
              "<key>Sub</key><dict><key>x</key><integer>1</integer></dict><key>Real</key><real>2.5</real>"
              "<key>Blob</key><data>YWJj</data></dict>");
    WriteBytes(t + "/root" + t + "/home/.config/zln/preferences/org.example.demo.plist", [] {
      AutoCFPropertyList const value = CreatePropertyListFromXML(
          MakeCFData(ConstData(std::string_view(kHead + "<dict><key>Name</key><string>mine</string></dict></plist>"))),
          kCFPropertyListImmutable);
      return MakePropertyListBinaryBytes(value);
    }());
    // Bundles.
    file_system_test::WriteInfo(t + "/P.app", "<key>CFBundleVersion</key><string>12.3.4f5</string>\n");
    WriteFile(t + "/P.app/Contents/PkgInfo", "APPLZLNA");
    file_system_test::WriteInfo(t + "/Q.app", "<key>CFBundleShortVersionString</key><integer>3</integer>\n");
    file_system_test::WriteInfo(t + "/S.app",
                                "<key>CFBundleShortVersionString</key><string>banana</string>\n"
                                "<key>CFBundleVersion</key><string>x.y</string>\n");
    WriteFile(t + "/S.app/Contents/PkgInfo", "APPL");
    std::filesystem::create_directories(t + "/S.app/Contents/Resources/en.lproj");
    WriteList(t + "/S.app/Contents/Resources/en.lproj/InfoPlist.strings",
              "<dict><key>CFBundleName</key><string>Ess</string></dict>");
    file_system_test::WriteInfo(t + "/L.app", "<key>CFBundleVersion</key><string>build-7</string>\n");
    std::filesystem::create_directories(t + "/L.app/Contents/Resources/en.lproj");
    WriteList(t + "/L.app/Contents/Resources/en.lproj/InfoPlist.strings",
              "<dict><key>CFBundleShortVersionString</key><string>7.1</string></dict>");
    std::filesystem::create_directories(t + "/Plain.app/Contents");
    std::filesystem::create_directories(t + "/F.app/Contents/PkgInfo");
    file_system_test::WriteInfo(t + "/F.app", "");
    std::filesystem::create_directories(t + "/D.app/Contents");
    WriteFile(t + "/D.app/Contents/Info.plist", "<plist><dict>");
  }
  static void TearDownTestSuite() {
    ::chmod((s_t + "/locked.plist").c_str(), 0600);
    std::filesystem::remove_all(s_t);
  }

  void SetUp() override {
    ClearInspectorCaches(true);
    char const* home = std::getenv("HOME");
    if (home != nullptr) m_home = home;
    SystemRoot::Reset(s_t + "/root");
    ::setenv("HOME", (s_t + "/home").c_str(), 1);
    ::setenv("LANG", "en_US.UTF-8", 1);
  }
  void TearDown() override {
    SystemRoot::Reset("");
    if (m_home) {
      ::setenv("HOME", m_home->c_str(), 1);
    } else {
      ::unsetenv("HOME");
    }
  }

  static std::string Answer(std::string const& text) { return Evaluate(Replace(text, "{T}", s_t)); }

  static std::string s_t;
  std::optional<std::string> m_home;
};

std::string PropertyListInspectorsTest::s_t;

struct Question {
  char const* name;
  std::string text;
  std::string answer;
};

void PrintTo(Question const& q, std::ostream* out) { *out << q.name; }

// Each question is asked of the XML list "{D}" and of its binary twin alike.
class ListQuestionsTest : public PropertyListInspectorsTest,
                          public ::testing::WithParamInterface<std::tuple<Question, char const*>> {};

TEST_P(ListQuestionsTest, AnswersAlikeInBothForms) {
  auto const& [question, name] = GetParam();
  std::string const text = Replace(question.text, "{D}", std::string("dictionary of file \"{T}/") + name + "\"");
  EXPECT_EQ(Answer(text), question.answer) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Lists, ListQuestionsTest,
    ::testing::Combine(
        ::testing::Values(
            Question{"Types", "types of values of array \"nums\" of {D}", "integer|real|real|integer|real"},
            Question{"IntegralReal", "(integer 0 of array \"nums\" of {D}, real 0 of array \"nums\" of {D})", "3, 3.0"},
            Question{"LargeNumbers",
                     "(exists integer 1 of array \"nums\" of {D}, real 1 of array \"nums\" of {D} = floating point "
                     "\"1e19\", exists real 3 of array \"nums\" of {D}, integer 3 of array \"nums\" of {D}, exists "
                     "integer 4 of array \"nums\" of {D})",
                     "False, True, False, 9223372036854775807, False"},
            Question{"DataAsText",
                     "(string \"abc0\" of {D}, length of string \"abc00\" of {D}, exists string \"bad\" of {D}, "
                     "string \"none\" of {D} = \"\", cstring \"abc0\" of {D})",
                     "abc, 4, False, True, abc"},
            Question{"Data", "((data \"abc00\" of {D}) as hexadecimal, exists data \"list\" of {D}, length of data \"bad\" of {D})",
                     "6162630000, False, 1"},
            Question{"Positions",
                     "(string 0 of array \"list\" of {D}, string 1 of array \"list\" of {D}, exists string 2 of array "
                     "\"list\" of {D}, exists string (-1) of array \"list\" of {D}, exists string 2147483648 of array "
                     "\"list\" of {D})",
                     "a, b, False, False, False"},
            Question{"TypedPositions",
                     "(boolean 0 of array \"mixed\" of {D}, integer 1 of array \"mixed\" of {D}, date 2 of array "
                     "\"mixed\" of {D} = time \"01 Jan 2001 00:00:01 +0000\", size of dictionary 3 of array \"mixed\" "
                     "of {D}, string 0 of array 4 of array \"mixed\" of {D}, real 5 of array \"mixed\" of {D}, exists "
                     "boolean 1 of array \"mixed\" of {D}, exists integer 0 of array \"mixed\" of {D})",
                     "True, -4, True, 1, in, 0.50000000000000, False, False"},
            Question{"WrongKindsByPosition",
                     "(exists date 0 of array \"mixed\" of {D}, exists dictionary 4 of array \"mixed\" of {D}, exists "
                     "array 3 of array \"mixed\" of {D}, exists real 6 of array \"mixed\" of {D}, exists string 5 of "
                     "array \"mixed\" of {D})",
                     "False, False, False, False, False"},
            Question{"ValueKinds", "types of values of array \"mixed\" of {D}",
                     "boolean|integer|date|dictionary|array|real|string|data"},
            Question{"ValueProperties",
                     "(exists boolean of it, exists integer of it, exists string of it, exists data of it, exists real "
                     "of it, exists dictionary of it, exists array of it, exists date of it, exists cstring of it) of "
                     "values of array \"mixed\" of {D}",
                     "True, False, False, False, False, False, False, False, False|"
                     "False, True, False, False, True, False, False, False, False|"
                     "False, False, False, False, False, False, False, True, False|"
                     "False, False, False, False, False, True, False, False, False|"
                     "False, False, False, False, False, False, True, False, False|"
                     "False, False, False, False, True, False, False, False, False|"
                     "False, False, True, False, False, False, False, False, True|"
                     "False, False, True, True, False, False, False, False, True"},
            Question{"ValueConversions",
                     "((integer of it, real of it) of values whose (type of it = \"integer\") of array \"mixed\" of {D}, "
                     "(string of it, (data of it) as hexadecimal, cstring of it) of values whose (type of it = \"data\") "
                     "of array \"mixed\" of {D}, (date of it = time \"01 Jan 2001 00:00:01 +0000\") of values whose "
                     "(type of it = \"date\") of array \"mixed\" of {D}, (string \"k\" of dictionary of it) of values "
                     "whose (type of it = \"dictionary\") of array \"mixed\" of {D}, (string 0 of array of it) of "
                     "values whose (type of it = \"array\") of array \"mixed\" of {D}, (boolean of it) of values whose "
                     "(type of it = \"boolean\") of array \"mixed\" of {D})",
                     "( -4, -4.0 ), ( z, 7a, z ), True, v, in, True"},
            Question{"Keys", "keys of {D}",
                     "CFBundleVersion|abc0|abc00|bad|empty|flag|list|mixed|none|none list|nums|text|when"},
            Question{"EmptyContainers",
                     "(number of keys of dictionary \"empty\" of {D}, number of entries of dictionary \"empty\" of {D}, "
                     "number of values of array \"none list\" of {D}, size of dictionary \"empty\" of {D}, size of array "
                     "\"none list\" of {D}, size of {D})",
                     "0, 0, 0, 0, 0, 13"},
            Question{"Entries", "(key of it, type of value of it) of entries whose (key of it starts with \"n\") of {D}",
                     "none, data|none list, array|nums, array"},
            Question{"CaseSensitiveKeys",
                     "(exists string \"cfbundleversion\" of {D}, string \"CFBundleVersion\" of {D}, exists boolean "
                     "\"Flag\" of {D})",
                     "False, 1.2, False"},
            Question{"TypedKeys",
                     "(boolean \"flag\" of {D}, date \"when\" of {D} = time \"01 Jan 2001 00:00:00 +0000\", string "
                     "\"text\" of {D}, number of values of array \"nums\" of {D}, exists integer \"text\" of {D}, exists "
                     "real \"flag\" of {D}, exists dictionary \"list\" of {D}, exists array \"empty\" of {D})",
                     "True, True, caf\xC3\xA9, 5, False, False, False, False"},
            Question{"Nested", "string \"k\" of dictionary 3 of array \"mixed\" of {D}", "v"}),
        ::testing::Values("d.plist", "b.plist")),
    [](auto const& info) {
      return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param)[0] == 'd' ? "XML" : "Binary");
    });

INSTANTIATE_TEST_SUITE_P(
    WideIntegers, ListQuestionsTest,
    ::testing::Combine(
        ::testing::Values(
            Question{"Types", "types of values of array \"wide\" of {D}", "real|unknown type|real|integer|integer"},
            Question{"Conversions",
                     "(string \"name\" of {D}, exists integer 0 of array \"wide\" of {D}, real 0 of array \"wide\" "
                     "of {D} = floating point \"9.223372036854775808e18\", real 2 of array \"wide\" of {D} - real 0 "
                     "of array \"wide\" of {D}, exists integer 1 of array \"wide\" of {D}, exists real 1 of array "
                     "\"wide\" of {D}, integer 4 of array \"wide\" of {D})",
                     "kept, False, True, 2048.0, False, False, -9223372036854775808"}),
        ::testing::Values("wide.plist", "wideb.plist")),
    [](auto const& info) {
      return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param)[4] == '.' ? "XML" : "Binary");
    });

class QuestionsTest : public PropertyListInspectorsTest, public ::testing::WithParamInterface<Question> {};

TEST_P(QuestionsTest, Answers) {
  std::string const text = Replace(GetParam().text, "{T}", s_t);
  EXPECT_EQ(Evaluate(text), Replace(GetParam().answer, "{T}", s_t)) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Phrases, QuestionsTest,
    ::testing::Values(
        Question{"ArrayFile",
                 "(string 0 of array of file \"{T}/array.plist\", size of array of file \"{T}/array.plist\", size of "
                 "dictionary 1 of array of file \"{T}/array.plist\")",
                 "x, 2, 0"},
        Question{"ArrayFileAsDictionary", "exists dictionary of file \"{T}/array.plist\"",
                 "E: DictionaryCreateFromXMLDataFailed"},
        Question{"DictionaryFileAsArray", "exists array of file \"{T}/d.plist\"", "E: ArrayCreateFromXMLDataFailed"},
        Question{"BinaryDictionaryFileAsArray", "exists array of file \"{T}/b.plist\"",
                 "E: ArrayCreateFromXMLDataFailed"},
        Question{"Broken", "exists dictionary of file \"{T}/broken.plist\"", "E: DictionaryCreateFromXMLDataFailed"},
        Question{"LargerThanTheBound", "exists dictionary of file \"{T}/large.plist\"",
                 "E: DictionaryCreateFromXMLDataFailed"},
        Question{"LargeArrayFile", "exists array of file \"{T}/large.plist\"", "E: ArrayCreateFromXMLDataFailed"},
        Question{"AtTheBound", "size of array of file \"{T}/exact.plist\"", "0"},
        Question{"FIFO", "exists dictionary of file \"fifo\" of folder \"{T}\"", "E: DictionaryCreateFromXMLDataFailed"},
        Question{"Device", "exists array of file \"zero\" of folder \"/dev\"", "E: ArrayCreateFromXMLDataFailed"},
        Question{"DateBeyondTimes",
                 "(exists date \"far\" of dictionary of file \"{T}/far.plist\", types of values of entries of dictionary "
                 "of file \"{T}/far.plist\")",
                 "False, date"},
        Question{"StringOfDictionaryMissingKey", "exists cstring \"nothing\" of dictionary of file \"{T}/d.plist\"",
                 "False"},
        Question{"Preferences",
                 "(exists preference \"org.example.none\", boolean \"Enabled\" of preference \"org.example.demo\", "
                 "integer \"Count\" of preference \"org.example.demo\", exists integer \"Count\" of preference "
                 "\"../org.example.demo\")",
                 "True, True, 7, False"},
        Question{"PreferenceOfTheUserFirst", "string \"Name\" of preference \"org.example.demo\"", "mine"},
        Question{"PreferenceKinds",
                 "(date \"When\" of preference \"org.example.demo\" = time \"01 Jan 2001 00:00:00 +0000\", integer 0 of "
                 "array \"List\" of preference \"org.example.demo\", integer \"x\" of dictionary \"Sub\" of preference "
                 "\"org.example.demo\", string \"Blob\" of preference \"org.example.demo\", exists integer \"Real\" of "
                 "preference \"org.example.demo\", exists boolean \"Count\" of preference \"org.example.demo\", exists "
                 "string \"Count\" of preference \"org.example.demo\", exists date \"Name\" of preference "
                 "\"org.example.demo\", exists array \"Sub\" of preference \"org.example.demo\", exists dictionary "
                 "\"List\" of preference \"org.example.demo\")",
                 "True, 1, 1, abc, False, False, False, False, False, False"},
        Question{"EmptyDomain",
                 "(exists string \"a\" of preference \"org.example.none\", exists string \"a\" of preference \"\")",
                 "False, False"},
        Question{"BundleVersions",
                 "(version of bundle of folder \"{T}/P.app\" < version \"12.3.4a1\", bundle version of bundle of "
                 "folder \"{T}/P.app\" = version \"12.3.4f5\", type of bundle of folder \"{T}/P.app\" = file type "
                 "\"APPL\", creator of bundle of folder \"{T}/P.app\" as string, version of bundle of folder "
                 "\"{T}/P.app\" = version \"12.3.4\")",
                 "True, True, True, ZLNA, True"},
        Question{"PackedStageAndRevision",
                 "(bundle version of bundle of folder \"{T}/P.app\" > version \"12.3.4f4\", bundle version of bundle of "
                 "folder \"{T}/P.app\" < version \"12.3.4f6\", version of bundle of folder \"{T}/P.app\" < version "
                 "\"12.3.4d1\")",
                 "True, True, True"},
        Question{"VersionNotString", "version of bundle of folder \"{T}/Q.app\"",
                 "E: CFCastError: a number where a string was expected"},
        Question{"VersionTexts",
                 "(version of bundle of folder \"{T}/S.app\" as string, bundle version of bundle of folder "
                 "\"{T}/S.app\" = version \"x.y\", exists bundle version of bundle of folder \"{T}/Q.app\")",
                 "banana, True, False"},
        Question{"LocalizedVersion", "version of bundle of folder \"{T}/L.app\" as string", "7.1"},
        Question{"NoPackageInfo",
                 "(type of bundle of folder \"{T}/Q.app\" = file type \"APPL\", type of bundle of folder \"{T}/S.app\" = "
                 "file type \"APPL\", type of bundle of folder \"{T}/F.app\" = file type \"APPL\", creator of bundle of "
                 "folder \"{T}/Q.app\" = file signature \"ZLNA\")",
                 "False, False, False, False"},
        Question{"Dictionaries",
                 "(integer \"CFBundleShortVersionString\" of global dictionary of bundle of folder \"{T}/Q.app\", exists "
                 "local dictionary of bundle of folder \"{T}/Q.app\", string \"CFBundleName\" of local dictionary of "
                 "bundle of folder \"{T}/S.app\")",
                 "3, False, Ess"},
        Question{"NotBundles",
                 "(exists bundle of folder \"{T}/Plain.app\", exists bundle of folder \"{T}\", exists bundle "
                 "\"org.example.none\", exists global dictionary of bundle of folder \"{T}/D.app\", exists bundle of folder "
                 "\"{T}/D.app\", size of global dictionary of bundle of folder \"{T}/F.app\")",
                 "False, False, False, False, True, 0"}));

TEST_F(PropertyListInspectorsTest, AFileGoneOrUnreadableSinceItWasFoundHasNoDictionary) {
  std::string const path = s_t + "/gone.plist";
  WriteFile(path, kDocument);
  std::string const question = "exists dictionary of file \"" + path + "\"";
  EXPECT_EQ(Evaluate("exists file \"" + path + "\""), "True");
  std::filesystem::remove(path);
  // The lookup still finds what it found before; the list itself is read afresh.
  EXPECT_EQ(Evaluate(question), "False");
  if (::geteuid() != 0) {
    EXPECT_EQ(Answer("exists dictionary of file \"{T}/locked.plist\""), "False");
  }
}

TEST_F(PropertyListInspectorsTest, ElementsOutliveTheirContainer) {
  // The engine drops the dictionary of the file before the values taken from it are used.
  EXPECT_EQ(Answer("(string of it, type of it) of values of array \"list\" of dictionary of file \"{T}/b.plist\""),
            "a, string|b, string");
  EXPECT_EQ(Answer("number of values of (array \"list\" of dictionary of file \"{T}/d.plist\")"), "2");
  EXPECT_EQ(Answer("(key of it, string of value of it) of entries whose (key of it = \"text\") of dictionary of file "
                   "\"{T}/b.plist\""),
            "text, caf\xC3\xA9");
}

}  // namespace property_list_inspectors_test
