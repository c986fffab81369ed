// Text files read from relevance: lines and rawlines with their numbers and neighbours, content
// searches and bytes, INI sections and keys, and file variables, over a folder of small files.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <utility>

#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorCache.h"
#include "Inspectors/Portable/FileSystem/FileContentInspectors.h"
#include "Inspectors/Portable/FileSystem/SettingsLines.h"
#include "Inspectors/Portable/FileSystem/TextFileReading.h"
#include "tests/Inspectors/Portable/FileSystem/FileSystemTestSupport.h"
#include "tests/TestRoot.h"

namespace text_file_inspectors_test {

// The values joined by "|", or "E: " and the error's text; file errors are not debuggable
// exceptions, so every standard exception is caught.
// The budget is far above what the largest file here asks (a check a line, or a read), so a
// walk that stops moving ends in an interruption within seconds instead of hanging the test.
std::string Evaluate(std::string const& text) {
  evaluation_test::BudgetContext const patient(5'000'000);
  try {
    return evaluation_test::Evaluate(patient, text);
  } catch (DebuggableException const& e) {
    return "E: " + std::string(AsStringView(e.uwhat()));
  } catch (std::exception const& e) {
    return std::string("E: ") + e.what();
  }
}

using file_system_test::Replace;
using file_system_test::WriteFile;

std::string Xs(std::size_t n) { return std::string(n, 'x'); }

// Walks take ASCII lines as they lie and convert the others: 300 lines of different lengths
// and breaks, more than one read-ahead's worth, with a line of other characters now and then.
std::string MixedLine(int n) {
  if (n % 97 == 0) return "caf\xC3\xA9 " + std::to_string(n);
  return "line " + std::to_string(n) + " " + Xs(std::size_t(n % 50));
}
std::string MixedText() {
  std::string text;
  for (int n = 1; n <= 300; ++n) text += MixedLine(n) + (n % 2 == 0 ? "\n" : "\r\n");
  return text;
}
// Each line's own text through a function of it, joined by "/".
template <typename F>
std::string EachMixedLine(F f) {
  std::string joined;
  for (int n = 1; n <= 300; ++n) joined += (n == 1 ? "" : "/") + f(MixedLine(n));
  return joined;
}

// Lines of 64 bytes, the last shorter, filling exactly `size` bytes (at least 1): what follows
// begins at that offset.
std::string Filler(std::size_t size) {
  std::string text;
  while (size - text.size() > 64) text += std::string(63, 'f') + "\n";
  return text + std::string(size - text.size() - 1, 'g') + "\n";
}

// Files whose interesting bytes lie at the ends of the blocks content searches read.
void MakeBlockFiles(std::string const& t) {
  std::size_t const block = kContentSearchBlockSize;
  // A line across the first block's end.
  WriteFile(t + "/across.txt", Filler(block - 3) + "abcdef\nlast");
  // A two-byte character across it.
  WriteFile(t + "/utf8across.txt", Filler(block - 1) + "\xC3\xA9t\xC3\xA9\n");
  // CR as the second block's last byte, its LF the third's first.
  WriteFile(t + "/crlfacross.txt", Filler(2 * block - 3) + "yz\r\nnext\n");
  // Beyond the first block a line longer than the line search's buffer, which cuts it after
  // 32,768 bytes: "ab" lies before the cut, "bc" across it.
  WriteFile(t + "/longcut.txt", Filler(block + 1000) + std::string(32767, 'a') + "bc\ntail\n");
  // Invalid text beyond the first block, and within the block of a match before it.
  WriteFile(t + "/badblock.txt", Filler(block + 100) +
                                     "b\xFF"
                                     "d\nneedle\n");
  WriteFile(t + "/badafter.txt", Filler(1000) +
                                     "early\nb\xFF"
                                     "d\nlate\n");
  // Bytes below 0x80 that a seven-bit encoding does not take: an escape between plain lines.
  WriteFile(t + "/escape.txt", "abc\n\x1B\nxyz\nmore\n");
  // A string whose first byte starts most places of the text, so that its search changes its way.
  WriteFile(t + "/common.txt", Filler(100000) + "ffxff\n");
  // A mark, then a line across the first block's end.
  WriteFile(t + "/bomacross.txt", "\xEF\xBB\xBF" + Filler(block - 3) + "abcdef\n");
}

// Files whose interesting bytes lie at the ends of the large reads a walk over lines makes:
// runs of plain lines are counted where they lie in those reads.
void MakeLineReadFiles(std::string const& t) {
  std::size_t const store = kLineReadAheadSize;
  WriteFile(t + "/feeds.txt", std::string(3 * store + 5, '\n'));
  // A lone CR as the first read's last byte, as the next one's first, and an LF CR across them.
  WriteFile(t + "/crbefore.txt", Filler(store - 2) + "x\rnext\n");
  WriteFile(t + "/crat.txt", Filler(store - 1) + "x\rnext\n");
  WriteFile(t + "/lfcrat.txt", Filler(store) + "\rnext\n");
  WriteFile(t + "/highbefore.txt", Filler(store - 1) + "\xC3\xA9next\n" + Filler(store));
  WriteFile(t + "/highat.txt", Filler(store) + "\xC3\xA9next\n" + Filler(store));
  WriteFile(t + "/partial.txt", Filler(2 * store + 100) + "tail");
  WriteFile(t + "/badstore.txt", Filler(2 * store + 5) + "b\xFF" "d\nend\n");
  WriteFile(t + "/longstore.txt", Filler(store - 1000) + Xs(2046) + "\n" + Xs(2047) + "\n" + Xs(2049) + "\n" + Filler(store));
}

std::string MakeTextFiles() {
  std::string folderPath = zln_test::TestRootPattern("zln-text-files-XXXXXX");
  char* const folder = folderPath.data();
  if (::mkdtemp(folder) == nullptr) throw std::runtime_error("mkdtemp");
  std::string const t = folder;
  WriteFile(t + "/lfcr.txt", "a\n\rb");
  WriteFile(t + "/long.txt", Xs(5000));
  WriteFile(t + "/longlf.txt", Xs(5000) + "\n");
  WriteFile(t + "/x2047.txt", Xs(2047) + "\r\n");
  WriteFile(t + "/x2047z.txt", Xs(2047) + "\r\nz\n");
  WriteFile(t + "/x2047lf.txt", Xs(2047) + "\n");
  WriteFile(t + "/x2047lfz.txt", Xs(2047) + "\nz\n");
  WriteFile(t + "/x32768.txt", Xs(32768));
  WriteFile(t + "/x32769.txt", Xs(32769));
  WriteFile(t + "/utf8.txt", "a\ncaf\xC3\xA9\n");
  // A line of 1,500 two-byte characters, then "x": the window before line 3 (2,048 bytes before
  // offset 3,001) opens on the second byte of a character. Read as ISO-8859-1, the same bytes
  // are characters of their own.
  std::string e3000;
  for (int i = 0; i < 1500; ++i) e3000 += "\xC3\xA9";
  WriteFile(t + "/e3000.txt", e3000 + "\nx\n");
  WriteFile(t + "/e3000bom.txt", "\xEF\xBB\xBF" + e3000 + "\nx\n");
  WriteFile(t + "/x40000.txt", Xs(40000));
  WriteFile(t + "/three.txt", "one\ntwo\nthree\n");
  WriteFile(t + "/five.txt", "1\n2\n3\n4\n5");
  WriteFile(t + "/bad.txt", "ok\nb\xFF" "d\nend\n");
  WriteFile(t + "/hello.txt", "hello\n");
  WriteFile(t + "/HELLO.txt", "HELLO\n");
  if (::mkfifo((t + "/fifo").c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
  WriteFile(t + "/abcd.txt", "ab\ncd");
  WriteFile(t + "/A.txt", "A");
  WriteFile(t + "/aLFLF.txt", "a\n\n");
  WriteFile(t + "/aLF.txt", "a\n");
  WriteFile(t + "/crlf2.txt", "\r\n\r\n");
  WriteFile(t + "/emptyfirst.txt", "\nz");
  WriteFile(t + "/empty.txt", "");
  WriteFile(t + "/bom.txt", "\xEF\xBB\xBFone\ntwo\n");
  WriteFile(t + "/utf16.txt", std::string("\xFF\xFE" "a\0\r\0\n\0b\0", 10));
  // A lone high surrogate in line 2.
  WriteFile(t + "/utf16bad.txt", std::string("\xFF\xFE" "a\0\n\0\x00\xD8" "b\0\n\0c\0", 14));
  WriteFile(t + "/mixed.txt", MixedText());
  // Valid lines, then one that is not.
  WriteFile(t + "/badlate.txt", "ok1\nok2\nok3\nb\xFF" "d\nend\n");
  WriteFile(t + "/a.ini", "[Main]\nName = Alpha ; note\n[Other]\nName=Beta\n");
  WriteFile(t + "/v.ini", "[General]\nName = Alpha\nCount=3\n");
  WriteFile(t + "/gamma.ini", "Name: Gamma\n");
  WriteFile(t + "/delta.ini", "Name=   \nName=Delta\n");
  WriteFile(t + "/semicolon.ini", "Name = ;x\n");
  WriteFile(t + "/nameless.ini", "Nameless=1\n");
  WriteFile(t + "/twice.ini", "[S]\n\tname=first\nNAME=second\n[T]\nname=third\n");
  WriteFile(t + "/brackets.ini", "[A]\nx=1\n(B)\ny=2\n[C]\nz=3\n");
  WriteFile(t + "/kinds.ini", "  (Main)\nk=round\n{Curly}\nk=curly\n<Angle> tail\nk=angle\n");
  WriteFile(t + "/lastheader.ini", "x=1\n[End]");
  WriteFile(t + "/comments.ini", "; Name=hidden\n#x=1\nq = \"a;b\"\n;k=v\n");
  WriteFile(t + "/badkey.ini", "[S]\nName=\xFF\nName=Good\n");
  WriteFile(t + "/vars.ini", "a=b\n[Net] ; comment\nx=\na=b=c\n=x\n   =x\n [Ind]=1\nk=v\r\n[open\n\n");
  MakeBlockFiles(t);
  MakeLineReadFiles(t);
  return t;
}

class TextFileInspectorsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { s_t = MakeTextFiles(); }
  static void TearDownTestSuite() { std::filesystem::remove_all(s_t); }
  void SetUp() override { ClearInspectorCaches(true); }

  static std::string s_t;
};

std::string TextFileInspectorsTest::s_t;

struct Question {
  char const* name;
  std::string text;
  std::string answer;
};

void PrintTo(Question const& q, std::ostream* out) { *out << q.name; }

class TextFileQuestionsTest : public TextFileInspectorsTest, public ::testing::WithParamInterface<Question> {};

TEST_P(TextFileQuestionsTest, Answers) {
  // {M}, {B} and {U} name the mixed, the late-failing and the block-crossing character's file,
  // read as UTF-8; {8} reads the file before it as UTF-8.
  std::string text = GetParam().text;
  text = Replace(text, "{M}", "\"{T}/mixed.txt\"{8}");
  text = Replace(text, "{B}", "\"{T}/badlate.txt\"{8}");
  text = Replace(text, "{U}", "\"{T}/utf8across.txt\"{8}");
  text = Replace(Replace(text, "{8}", " of encoding \"UTF-8\""), "{T}", s_t);
  std::string const answer = Evaluate(text);
  std::string const expected = Replace(GetParam().answer, "{T}", s_t);
  if (expected.rfind("E: ", 0) == 0) {
    // Errors are matched by the start of their text.
    EXPECT_EQ(answer.substr(0, expected.size()), expected) << text;
  } else {
    EXPECT_EQ(answer, expected) << text;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, TextFileQuestionsTest,
    ::testing::Values(
        Question{"LineFeedThenCarriageReturnIsOneBreak", "lines of file \"{T}/lfcr.txt\"", "a|b"},
        Question{"LongLineComesInPieces", "lengths of lines of file \"{T}/long.txt\"", "2048|2048|904"},
        Question{"LongLineWithBreakCountsThree",
                 "(number of lines of file \"{T}/longlf.txt\", length of last line of file \"{T}/longlf.txt\")",
                 "3, 904"},
        Question{"BreakOnTheBuffersLastByteIsNoLine",
                 "(number of lines of file \"{T}/x2047.txt\", length of last line of file \"{T}/x2047.txt\", "
                 "number of rawlines of file \"{T}/x2047lf.txt\")",
                 "1, 2047, 1"},
        Question{"NeighboursPassOverTheRemnant",
                 "(next line of line 1 of file \"{T}/x2047z.txt\", line number of next line of line 1 of file "
                 "\"{T}/x2047z.txt\", length of previous line of line 2 of file \"{T}/x2047lfz.txt\", "
                 "line number of previous line of line 2 of file \"{T}/x2047lfz.txt\")",
                 "z, 2, 2047, 1"},
        // The window before a line is 2,048 bytes: of a longer line before it only the end comes.
        Question{"PreviousOfALongLineIsItsEnd",
                 "(length of previous line of line 2 of file \"{T}/x2047z.txt\", line number of previous line of "
                 "line 2 of file \"{T}/x2047z.txt\")",
                 "2046, 1"},
        Question{"PreviousOfAPiece", "length of previous line of line 3 of file \"{T}/long.txt\"", "2048"},
        // A window that opens inside a UTF-8 character opens at the next one; in a one-byte
        // encoding every byte is a character.
        Question{"PreviousLineWindowOpensAtACharacter",
                 "(length of previous line of line 3 of file \"{T}/e3000.txt\"{8}, line number of previous line "
                 "of line 3 of file \"{T}/e3000.txt\"{8}, previous rawline of rawline 3 of file \"{T}/e3000.txt\"{8} "
                 "= previous line of line 3 of file \"{T}/e3000.txt\"{8}, length of previous line of line 3 of file "
                 "\"{T}/e3000bom.txt\" of encoding \"ISO-8859-1\", length of previous line of line 3 of file "
                 "\"{T}/e3000.txt\" of encoding \"ISO-8859-1\")",
                 "1023, 2, True, 1023, 2047"},
        Question{"Counts",
                 "(number of lines of file \"{T}/aLFLF.txt\", number of lines of file \"{T}/aLF.txt\", "
                 "number of lines of file \"{T}/crlf2.txt\", number of lines of file \"{T}/empty.txt\", "
                 "number of lines whose (it = \"\") of file \"{T}/crlf2.txt\")",
                 "2, 1, 2, 0, 2"},
        // The last lines count from the start, where an empty first line is a line.
        Question{"LeadingEmptyLineCounts",
                 "(line number of last line of file \"{T}/crlf2.txt\", number of last lines 5 of file "
                 "\"{T}/crlf2.txt\", last line of file \"{T}/emptyfirst.txt\", line number of last rawline of "
                 "file \"{T}/emptyfirst.txt\")",
                 "2, 2, z, 2"},
        Question{"ByteOrderMarkIsSkipped", "lines of file \"{T}/bom.txt\" of encoding \"ISO-8859-1\"", "one|two"},
        Question{"ByteOrderMarkOverridesTheNamedEncoding",
                 "(concatenation \"/\" of lines of file \"{T}/utf16.txt\", concatenation \"/\" of lines of "
                 "file \"{T}/utf16.txt\" of encoding \"ISO-8859-1\")",
                 "a/b, a/b"},
        Question{"InvalidLineFailsStrictPhrases", "lines of file \"{T}/bad.txt\"", "E: "},
        Question{"RawlinesKeepTheBytes", "rawlines of file \"{T}/bad.txt\" of encoding \"UTF-8\"",
                 "ok|b\xFF" "d|end"},
        Question{"StrictLinesFailInUTF8Too", "lines of file \"{T}/bad.txt\" of encoding \"UTF-8\"", "E: "},
        Question{"UTF8Lines", "(line 2 of file \"{T}/utf8.txt\" of encoding \"UTF-8\", length of line 2 of file "
                 "\"{T}/utf8.txt\" of encoding \"UTF-8\")",
                 "caf\xC3\xA9, 4"},
        Question{"RawlinesCount",
                 "(number of rawlines of file \"{T}/bad.txt\", exists line 0 of file \"{T}/three.txt\", "
                 "line number of next line of line 2 of file \"{T}/three.txt\")",
                 "3, False, 3"},
        Question{"RawlineThatDoesNotConvertIsEmpty",
                 "(rawline 2 of file \"{T}/utf16bad.txt\" = \"\", rawline 3 of file \"{T}/utf16bad.txt\")",
                 "True, c"},
        Question{"StrictLineThatDoesNotConvertFails", "line 2 of file \"{T}/utf16bad.txt\"", "E: "},
        Question{"NumberedLines",
                 "(line 3 of file \"{T}/three.txt\", line number of line 3 of file \"{T}/three.txt\", "
                 "rawline number of rawline 2 of file \"{T}/three.txt\", exists line 4 of file \"{T}/three.txt\", "
                 "exists line (-1) of file \"{T}/three.txt\", exists line 1 of file \"{T}/empty.txt\")",
                 "three, 3, 2, False, False, False"},
        Question{"FirstAndLast",
                 "(first line of file \"{T}/three.txt\", last line of file \"{T}/three.txt\", first rawline of file "
                 "\"{T}/three.txt\", last rawline of file \"{T}/bad.txt\", exists last line of file "
                 "\"{T}/empty.txt\", exists first line of file \"{T}/empty.txt\")",
                 "one, three, one, end, False, False"},
        Question{"Neighbours",
                 "(exists previous line of line 1 of file \"{T}/three.txt\", exists next line of line 3 of file "
                 "\"{T}/three.txt\", line number of next line of line 4 of file \"{T}/five.txt\", previous line "
                 "of line 3 of file \"{T}/five.txt\", length of next rawline of rawline 1 of file \"{T}/bad.txt\" "
                 "of encoding \"UTF-8\", length of previous rawline of rawline 3 of file \"{T}/bad.txt\" of encoding "
                 "\"UTF-8\")",
                 "False, False, 5, 2, 2, 2"},
        Question{"NextRawlineKeepsTheBytes", "next rawline of rawline 1 of file \"{T}/bad.txt\" of encoding \"UTF-8\"",
                 "b\xFF" "d"},
        Question{"PreviousRawlineKeepsTheBytes",
                 "previous rawline of rawline 3 of file \"{T}/bad.txt\" of encoding \"UTF-8\"", "b\xFF" "d"},
        Question{"NextLineFailsOnInvalidText", "next line of line 1 of file \"{T}/bad.txt\"", "E: "},
        Question{"StartingWithAndContaining",
                 "(number of lines starting with \"\" of file \"{T}/three.txt\", concatenation \"/\" of lines "
                 "starting with \"t\" of file \"{T}/three.txt\", number of lines containing \"\" of file "
                 "\"{T}/three.txt\", concatenation \"/\" of lines containing \"e\" of file \"{T}/three.txt\", "
                 "number of lines containing \"ONE\" of file \"{T}/three.txt\", number of lines starting with "
                 "\"T\" of file \"{T}/three.txt\", rawlines starting with \"e\" of file \"{T}/bad.txt\", "
                 "number of rawlines containing \"d\" of file \"{T}/bad.txt\" of encoding \"UTF-8\")",
                 "3, two/three, 3, one/three, 0, 0, end, 2"},
        Question{"FirstAndLastLinesByCount",
                 "(number of first lines 0 of file \"{T}/three.txt\", number of last lines 0 of file "
                 "\"{T}/three.txt\", concatenation \"/\" of (line numbers of last lines 10 of file "
                 "\"{T}/three.txt\" as string), concatenation \"/\" of last lines 2 of file \"{T}/three.txt\", "
                 "concatenation \"/\" of first lines 2 of file \"{T}/three.txt\", number of last lines (-1) of file "
                 "\"{T}/three.txt\", number of first lines (-1) of file \"{T}/three.txt\", last rawlines 1 of file "
                 "\"{T}/bad.txt\", number of first rawlines 2 of file \"{T}/bad.txt\" of encoding \"UTF-8\", number of "
                 "last lines 5 of file \"{T}/empty.txt\")",
                 "0, 0, 1/2/3, two/three, one/two, 0, 0, end, 2, 0"},
        Question{"LockedFormsReadAsPlain",
                 "(locked line 2 of file \"{T}/three.txt\", concatenation \"/\" of locked lines of file "
                 "\"{T}/lfcr.txt\", length of locked rawline 2 of file \"{T}/bad.txt\" of encoding \"UTF-8\", number of locked rawlines of file "
                 "\"{T}/bad.txt\", concatenation \"/\" of locked lines starting with \"t\" of file "
                 "\"{T}/three.txt\", locked rawlines starting with \"o\" of file \"{T}/bad.txt\", locked lines "
                 "containing \"w\" of file \"{T}/three.txt\", locked rawlines containing \"n\" of file "
                 "\"{T}/bad.txt\")",
                 "two, a/b, 2, 3, two/three, ok, two, end"},
        Question{"AFileLineIsAString", "(line 1 of file \"{T}/three.txt\" as string, length of line 2 of file "
                 "\"{T}/three.txt\", line 1 of file \"{T}/three.txt\" = \"one\")",
                 "one, 3, True"},
        Question{"AFolderIsNoFile", "lines of file \"{T}\"", "E: "},
        Question{"AFIFOIsRefusedAtOnce", "lines of file \"fifo\" of folder \"{T}\"", "E: "},
        Question{"ADeviceIsRefusedAtOnce", "lines of file \"zero\" of folder \"/dev\"", "E: "}));

INSTANTIATE_TEST_SUITE_P(
    Walks, TextFileQuestionsTest,
    ::testing::Values(
        Question{"EveryLineOfAMixedFile",
                 "(number of lines of file {M}, concatenation \"/\" of lines of file {M})",
                 "300, " + EachMixedLine([](std::string const& line) { return line; })},
        Question{"LinesAreNumberedThroughout",
                 "(concatenation \"/\" of (line numbers of lines of file {M} as string), line 194 of file {M})",
                 [] {
                   std::string numbers;
                   for (int n = 1; n <= 300; ++n) numbers += (n == 1 ? "" : "/") + std::to_string(n);
                   return numbers + ", caf\xC3\xA9 194";
                 }()},
        Question{"OtherLinesAreNumberedThroughout", "line numbers of lines containing \"caf\" of file {M}",
                 "97|194|291"},
        Question{"ALateLineIsFound", "line numbers of lines whose (it = \"" + MixedLine(299) + "\") of file {M}",
                 "299"},
        // Characters of a line are counted within its own text.
        Question{"PartsOfLinesAreTheirOwn",
                 "(concatenation \"/\" of (last 3 of it) of lines of file {M}, concatenation \"/\" of (lengths "
                 "of lines of file {M} as string), concatenation \"/\" of (following text of first \" \" of it) "
                 "of lines of file {M})",
                 EachMixedLine([](std::string const& line) {
                   // The last three characters: "é" is one character of two bytes.
                   std::size_t characters = 0, from = line.size();
                   while (characters < 3 && from > 0) {
                     --from;
                     if ((static_cast<unsigned char>(line[from]) & 0xC0) != 0x80) ++characters;
                   }
                   return line.substr(from);
                 }) + ", " + EachMixedLine([](std::string const& line) {
                   return std::to_string(line.find('\xC3') == std::string::npos ? line.size() : line.size() - 1);
                 }) + ", " + EachMixedLine([](std::string const& line) { return line.substr(line.find(' ') + 1); })},
        Question{"KeptLinesOutliveTheWalk",
                 "(number of unique values of lines of file {M}, concatenation \"/\" of unique values of lines "
                 "containing \"caf\" of file {M})",
                 "300, caf\xC3\xA9 194/caf\xC3\xA9 291/caf\xC3\xA9 97"},
        // A line that does not convert fails when the walk reaches it, not before.
        Question{"LinesBeforeAFailureAreDelivered",
                 "(exists line whose (it = \"ok3\") of file {B}, concatenation \"/\" of first lines 3 of file {B})",
                 "True, ok1/ok2/ok3"},
        Question{"ALateFailureFailsTheCount", "number of lines of file {B}", "E: "},
        Question{"ALateFailureFailsTheWalk", "lines whose (it = \"end\") of file {B}", "E: "},
        Question{"RawlinesAfterASCIILinesKeepTheBytes", "rawlines of file {B}", "ok1|ok2|ok3|b\xFF" "d|end"},
        Question{"RawlinesCountTheirOwnCharacters", "lengths of rawlines containing \"d\" of file {B}", "2|3"}));

INSTANTIATE_TEST_SUITE_P(
    Content, TextFileQuestionsTest,
    ::testing::Values(
        Question{"CaseMappingsAndBreaks",
                 "(content of file \"{T}/hello.txt\" as uppercase contains \"hello\", content of file "
                 "\"{T}/hello.txt\" as uppercase contains \"HELLO\", content of file \"{T}/HELLO.txt\" as "
                 "lowercase contains \"hello\", content of file \"{T}/abcd.txt\" contains \"b%0a\", content of "
                 "file \"{T}/abcd.txt\" contains \"b%0ac\", content of file \"{T}/hello.txt\" contains \"HELLO\")",
                 "False, True, True, True, False, False"},
        Question{"EmptyStringIsInEveryContent",
                 "(content of file \"{T}/empty.txt\" contains \"\", content of file \"fifo\" of folder \"{T}\" "
                 "contains \"\", locked content of file \"{T}/hello.txt\" contains \"ell\", locked content of "
                 "file \"{T}/hello.txt\" as uppercase contains \"ELL\")",
                 "True, True, True, True"},
        Question{"UnreadableContentIsAnError", "content of file \"fifo\" of folder \"{T}\" contains \"x\"", "E: "},
        Question{"InvalidContentIsAnError", "content of file \"{T}/bad.txt\" contains \"zzz\"", "E: "},
        // ASCII lines are searched as they lie; other lines through their conversion.
        Question{"SearchesEveryKindOfLine",
                 "(content of file {M} contains \"line 300\", content of file {M} contains \"caf\xC3\xA9 291\", "
                 "content of file {M} contains \"x%0d%0a\", content of file {M} contains \"x%0aline\", content of "
                 "file {B} contains \"ok3\", content of file {B} as lowercase contains \"ok3\")",
                 "True, True, True, False, True, True"},
        Question{"InvalidLineBeforeAMatchFails", "content of file {B} contains \"end\"", "E: "},
        Question{"SearchesWithinThePiecesOfLongLines",
                 "(content of file \"{T}/long.txt\" contains \"xxxxx\", content of file \"{T}/utf16.txt\" "
                 "contains \"a%0d%0a\")",
                 "True, True"},
        Question{"Bytes",
                 "(byte 0 of file \"{T}/A.txt\", exists byte 1 of file \"{T}/A.txt\", exists byte (-1) of file "
                 "\"{T}/A.txt\", bytes 2 of file \"{T}/bad.txt\", byte 4 of file \"{T}/bad.txt\")",
                 "65, False, False, 10, 255"},
        Question{"ByteOfAFIFOHasNone", "exists byte 0 of file \"fifo\" of folder \"{T}\"", "False"}));

// Strings without breaks are looked for in UTF-8 text block by block; what lies across the ends
// of the blocks answers as it does line by line. {8} names a file as UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Blocks, TextFileQuestionsTest,
    ::testing::Values(
        Question{"ALineAcrossABlocksEnd",
                 "(content of file \"{T}/across.txt\"{8} contains \"abcdef\", content of file "
                 "\"{T}/across.txt\"{8} contains \"abcdefg\", content of file \"{T}/across.txt\"{8} contains "
                 "\"last\", content of file \"{T}/across.txt\"{8} contains \"f%0al\", content of file "
                 "\"{T}/across.txt\"{8} contains \"lastx\")",
                 "True, False, True, False, False"},
        Question{
            "ACharacterAcrossABlocksEnd",
            "(content of file {U} contains \"g%0a\xC3\xA9t\xC3\xA9\", content of file {U} contains "
            "\"\xC3\xA9t\xC3\xA9\", content of file {U} contains \"t\xC3\xA9\", content of file {U} contains "
            "\"\xC3\xA9\xC3\xA9\")",
            "False, True, True, False"},
        Question{
            "ABreakAcrossABlocksEnd",
            "(content of file \"{T}/crlfacross.txt\"{8} contains \"yz\", content of file "
            "\"{T}/crlfacross.txt\"{8} contains \"yz%0d%0a\", content of file \"{T}/crlfacross.txt\"{8} "
            "contains \"next\", content of file \"{T}/crlfacross.txt\"{8} contains \"z%0d%0an\", number of "
            "lines of file \"{T}/crlfacross.txt\"{8})",
            "True, True, True, False, 8194"},
        Question{"TheCutOfALongLineIsKept",
                 "(content of file \"{T}/longcut.txt\"{8} contains \"ab\", content of file "
                 "\"{T}/longcut.txt\"{8} contains \"bc\", content of file \"{T}/longcut.txt\"{8} contains "
                 "\"c%0a\", content of file \"{T}/longcut.txt\"{8} contains \"tail\", content of file "
                 "\"{T}/longcut.txt\"{8} contains \"taill\")",
                 "True, False, True, True, False"},
        Question{"InvalidTextInALaterBlockFails",
                 "(content of file \"{T}/badblock.txt\"{8} contains \"ggg\", content of file "
                 "\"{T}/badblock.txt\"{8} contains \"fff\")",
                 "True, True"},
        Question{"InvalidTextBeforeAMatchInALaterBlock",
                 "content of file \"{T}/badblock.txt\"{8} contains \"needle\"", "E: "},
        Question{"AMatchBeforeInvalidTextInItsBlock",
                 "content of file \"{T}/badafter.txt\"{8} contains \"early\"", "True"},
        Question{"InvalidTextBeforeAMatchInItsBlock",
                 "content of file \"{T}/badafter.txt\"{8} contains \"late\"", "E: "},
        Question{
            "AStringWithACommonFirstByte",
            "(content of file \"{T}/common.txt\"{8} contains \"fx\", content of file \"{T}/common.txt\"{8} "
            "contains \"fy\", content of file \"{T}/common.txt\"{8} contains \"ff%0a\", content of file "
            "\"{T}/hello.txt\"{8} contains \"lo\", content of file \"{T}/hello.txt\"{8} contains \"ol\")",
            "True, False, True, True, False"},
        Question{"AMarkBeforeALineAcrossABlocksEnd",
                 "(content of file \"{T}/bomacross.txt\" contains \"abcdef\", content of file "
                 "\"{T}/bomacross.txt\" contains \"\xEF\xBB\xBF\", content of file \"{T}/bomacross.txt\" of "
                 "encoding \"ISO-8859-1\" contains \"abcdef\")",
                 "True, False, True"}));

INSTANTIATE_TEST_SUITE_P(
    Settings, TextFileQuestionsTest,
    ::testing::Values(
        Question{"KeysAndSections",
                 "(key \"Name\" of file \"{T}/a.ini\", key \"name\" of section \"main\" of file \"{T}/a.ini\", "
                 "key \"Name\" of section \"Other\" of file \"{T}/a.ini\", locked key \"NAME\" of file "
                 "\"{T}/a.ini\", key \"Name\" of locked section \"Other\" of file \"{T}/a.ini\")",
                 "Alpha, Alpha, Beta, Alpha, Beta"},
        Question{"KeyLines",
                 "(key \"Name\" of file \"{T}/gamma.ini\", key \"Name\" of file \"{T}/delta.ini\", key \"Name\" "
                 "of file \"{T}/semicolon.ini\" = \"\", exists key \"Name\" of file \"{T}/nameless.ini\")",
                 "Gamma, Delta, True, False"},
        Question{"FirstSettingWins",
                 "(key \"name\" of section \"s\" of file \"{T}/twice.ini\", key \"name\" of section \"T\" of file "
                 "\"{T}/twice.ini\", key \"name\" of file \"{T}/twice.ini\")",
                 "first, third, first"},
        Question{"OtherBracketsDoNotEndASection",
                 "(key \"y\" of section \"A\" of file \"{T}/brackets.ini\", exists key \"z\" of section \"A\" of "
                 "file \"{T}/brackets.ini\", key \"z\" of section \"c\" of file \"{T}/brackets.ini\", key \"z\" of "
                 "section \"b\" of file \"{T}/brackets.ini\")",
                 "2, False, 3, 3"},
        Question{"BracketKinds",
                 "(key \"k\" of section \"main\" of file \"{T}/kinds.ini\", key \"k\" of section \"curly\" of file "
                 "\"{T}/kinds.ini\", key \"k\" of section \"angle\" of file \"{T}/kinds.ini\", exists section "
                 "\"Mai\" of file \"{T}/kinds.ini\", exists section \"none\" of file \"{T}/kinds.ini\")",
                 "round, curly, angle, False, False"},
        Question{"HeaderOnTheLastLineHasNoKeys",
                 "(exists section \"end\" of file \"{T}/lastheader.ini\", exists key \"x\" of section \"end\" of "
                 "file \"{T}/lastheader.ini\")",
                 "True, False"},
        Question{"CommentsAndQuotes",
                 "(exists key \"Name\" of file \"{T}/comments.ini\", key \"#x\" of file \"{T}/comments.ini\", key "
                 "\"q\" of file \"{T}/comments.ini\", key \";k\" of file \"{T}/comments.ini\")",
                 "False, 1, \"a, v"},
        Question{"KeyLinesThatDoNotConvertArePassedOver", "key \"Name\" of file \"{T}/badkey.ini\"", "Good"},
        Question{"SectionSearchFailsOnInvalidText", "section \"zzz\" of file \"{T}/badkey.ini\"", "E: "},
        Question{"SectionBodyFailsOnInvalidText", "section \"S\" of file \"{T}/badkey.ini\"", "E: "},
        Question{"Variables", "variables of file \"{T}/v.ini\"", "[General].Name=Alpha|[General].Count=3"},
        Question{"VariableLines", "variables of file \"{T}/vars.ini\"",
                 ".a=b|[Net].x=|[Net].a=b=c|[Net].[Ind]=1|[Net].k=v"},
        Question{"NoVariables",
                 "(number of variables of file \"{T}/empty.txt\", number of variables of file \"fifo\" of folder "
                 "\"{T}\")",
                 "0, 0"}));

// "number of lines" passes over the lines without making them; made one by one, through a
// filter that keeps every line, they number the same and fail with the same error: over breaks
// of every kind, cut lines, marks, other encodings, invalid text, and breaks across the reads.
TEST_F(TextFileInspectorsTest, CountedLinesAreTheLinesMade) {
  int failures = 0;
  for (char const* name :
       {"lfcr.txt",       "long.txt",     "longlf.txt",   "x2047.txt",      "x2047z.txt",   "x2047lf.txt",
        "x2047lfz.txt",   "x32769.txt",   "utf8.txt",     "three.txt",      "five.txt",     "bad.txt",
        "aLFLF.txt",      "aLF.txt",      "crlf2.txt",    "emptyfirst.txt", "empty.txt",    "bom.txt",
        "utf16.txt",      "utf16bad.txt", "mixed.txt",    "badlate.txt",    "across.txt",   "utf8across.txt",
        "crlfacross.txt", "longcut.txt",  "badblock.txt", "badafter.txt",   "bomacross.txt",  "feeds.txt",
        "crbefore.txt",   "crat.txt",     "lfcrat.txt",   "highbefore.txt", "highat.txt",   "partial.txt",
        "badstore.txt",   "longstore.txt"}) {
    for (char const* encoding : {"", " of encoding \"UTF-8\"", " of encoding \"ISO-8859-1\""}) {
      std::string const file = "file \"" + s_t + "/" + name + "\"" + encoding;
      for (char const* phrase : {"lines", "rawlines", "locked lines", "locked rawlines"}) {
        std::string const counted = Evaluate(std::string("number of ") + phrase + " of " + file);
        std::string const made =
            Evaluate(std::string("number of ") + phrase + " whose (length of it >= 0) of " + file);
        EXPECT_EQ(counted, made) << phrase << " of " << file;
        if (counted.rfind("E: ", 0) == 0) ++failures;
      }
    }
  }
  // The strict phrases over the files with invalid text failed, both ways.
  EXPECT_GE(failures, 8);
  // In another encoding than UTF-8 even plain lines are converted one by one: UTF-7 takes no
  // escape, so the count fails at that line as the lines made do.
  std::string const escape = "file \"" + s_t + "/escape.txt\" of encoding \"UTF-7\"";
  EXPECT_EQ(Evaluate("number of lines of " + escape).substr(0, 3), "E: ");
  EXPECT_EQ(Evaluate("number of lines of " + escape),
            Evaluate("number of lines whose (length of it >= 0) of " + escape));
  // A few counts as they stand.
  EXPECT_EQ(Evaluate("(number of lines of file \"" + s_t +
                     "/mixed.txt\" of encoding \"UTF-8\", number of rawlines of file \"" + s_t +
                     "/utf16bad.txt\", number of lines of file \"" + s_t + "/crlfacross.txt\")"),
            "300, 3, " + std::to_string(2 * kContentSearchBlockSize / 64 + 2));
}

// Counts over the ends of the large reads, as the breaks and pieces in the files make them.
TEST_F(TextFileInspectorsTest, CountsAtTheEndsOfLargeReads) {
  std::size_t const fillerLines = kLineReadAheadSize / 64;
  struct Count {
    char const* name;
    std::string answer;
  };
  for (Count const& c : {
           Count{"feeds.txt", std::to_string(3 * kLineReadAheadSize + 5)},
           // The filler's lines, "x" and "next".
           Count{"crbefore.txt", std::to_string(fillerLines + 2)},
           Count{"crat.txt", std::to_string(fillerLines + 2)},
           // LF CR is one break.
           Count{"lfcrat.txt", std::to_string(fillerLines + 1)},
           // Two fillers and the line between them.
           Count{"highbefore.txt", std::to_string(2 * fillerLines + 1)},
           Count{"highat.txt", std::to_string(2 * fillerLines + 1)},
           Count{"partial.txt", std::to_string((2 * kLineReadAheadSize + 100 + 63) / 64 + 1)},
           Count{"badstore.txt", "E: CharacterSetResult"},
           // Lines of 2,046 and 2,047 letters are whole; one of 2,049 comes in two pieces.
           Count{"longstore.txt", std::to_string((kLineReadAheadSize - 1000 + 63) / 64 + 4 + fillerLines)},
       }) {
    std::string const answer =
        Evaluate("number of lines of file \"" + s_t + "/" + c.name + "\" of encoding \"UTF-8\"");
    EXPECT_EQ(answer.substr(0, c.answer.size()), c.answer) << c.name;
  }
}

TEST_F(TextFileInspectorsTest, AHugeFileStopsWithTheEvaluationsTime) {
  std::string const path = s_t + "/sparse.txt";
  WriteFile(path, "");
  std::filesystem::resize_file(path, 10ull << 30);
  // Each 2,048-byte piece of zero bytes is a line; a thousand checks end the count long before.
  evaluation_test::BudgetContext const impatient(1000);
  EXPECT_THROW(evaluation_test::Evaluate(impatient, "number of lines of file \"" + path + "\""),
               InspectorInterruption);
  EXPECT_THROW(evaluation_test::Evaluate(impatient, "content of file \"" + path + "\" contains \"a\""),
               InspectorInterruption);
  EXPECT_THROW(evaluation_test::Evaluate(impatient, "key \"a\" of file \"" + path + "\""), InspectorInterruption);
  EXPECT_THROW(evaluation_test::Evaluate(impatient, "variables of file \"" + path + "\""), InspectorInterruption);
  std::filesystem::remove(path);
}

// A generated file reports no length; its lines are read to its end all the same. A reader that
// misses the end would loop without asking for interruption, so a child process does the
// reading under an alarm.
// The search of whole blocks asks for interruption at every line it passes.
TEST_F(TextFileInspectorsTest, ABlockSearchStopsWithTheEvaluationsTime) {
  std::string const search =
      "content of file \"" + s_t + "/across.txt\" of encoding \"UTF-8\" contains \"zzz\"";
  evaluation_test::BudgetContext const impatient(1000);
  EXPECT_THROW(evaluation_test::Evaluate(impatient, search), InspectorInterruption);
  // The file has 4,098 lines.
  evaluation_test::BudgetContext const enough(5000);
  EXPECT_EQ(evaluation_test::Evaluate(enough, search), "False");
}

// The block search takes lines up to the longest the line search never cuts as they lie, and
// leaves a longer one, ended or the file's last, to the line search from its start; that line
// may begin near a block's end and go on into the next. The same ASCII file read as ISO-8859-1
// is searched line by line: both answer alike, and ask for interruption as often.
TEST_F(TextFileInspectorsTest, LinesAtTheLongestTheBlockSearchTakes) {
  std::size_t const longest = kContentSearchBufferSize - 2;
  int made = 0;
  for (std::size_t start : {std::size_t(1000), std::size_t(kContentSearchBlockSize - 10)}) {
    // Lines of `length` letters and a "Y", around the longest run the block search takes with
    // a line feed; without one, as the file's last line, one less.
    for (std::size_t length = longest - 2; length <= longest + 2; ++length) {
      for (bool after : {true, false}) {
        std::string const path = s_t + "/longest" + std::to_string(made++) + ".txt";
        WriteFile(path, Filler(start) + std::string(length, 'b') + "Y" + (after ? "\nafter\n" : ""));
        std::string const file = "content of file \"" + path + "\" of encoding ";
        // The line search cuts a line after a buffer's worth of bytes: "bY" then lies across.
        bool const whole = length + 1 <= kContentSearchBufferSize;
        for (auto const& [needle, found] : {std::pair<char const*, char const*>{"bY", whole ? "True" : "False"},
                                            {"after", after ? "True" : "False"},
                                            {"Yafter", "False"},
                                            {"zz", "False"},
                                            // Not in the block search; the pieces decide.
                                            {"Y%0a", nullptr}}) {
          std::string const question = "contains \"" + std::string(needle) + "\"";
          std::string const lines = Evaluate(file + "\"ISO-8859-1\" " + question);
          EXPECT_EQ(Evaluate(file + "\"UTF-8\" " + question), lines) << path << " " << needle;
          if (found != nullptr) EXPECT_EQ(lines, found) << path << " " << needle;
        }
        evaluation_test::BudgetContext const blocks(1'000'000);
        evaluation_test::BudgetContext const lines(1'000'000);
        EXPECT_EQ(evaluation_test::Evaluate(blocks, file + "\"UTF-8\" contains \"zz\""), "False");
        EXPECT_EQ(evaluation_test::Evaluate(lines, file + "\"ISO-8859-1\" contains \"zz\""), "False");
        EXPECT_EQ(blocks.asked, lines.asked) << path;
        std::filesystem::remove(path);
      }
    }
  }
}

// The block search looks at a block's whole lines in steps of 128 or 64 bytes and then one by
// one: a byte from 0x80 in any place is seen (invalid here, before the match, so the search
// fails), and every line feed counts as a line passed, as the line search checks a line.
TEST_F(TextFileInspectorsTest, EveryPlaceOfABlockIsLookedAt) {
  std::string const path = s_t + "/places.txt";
  std::string const file = "content of file \"" + path + "\" of encoding ";
  for (std::size_t place = 0; place <= 450; ++place) {
    WriteFile(path, std::string(place, 'a') + "\xFF" + std::string(450 - place, 'a') + "\nneedle\n");
    EXPECT_EQ(Evaluate(file + "\"UTF-8\" contains \"needle\"").substr(0, 3), "E: ") << place;
  }
  // Lines of 0 to 40 letters, some 600 of them, and the same with a last line without a feed;
  // empty lines only, more than the counts of line feeds in a step's byte lanes can hold.
  std::string lines;
  for (std::size_t n = 0; n < 600; ++n) lines += std::string(n * 7 % 41, 'c') + "\n";
  for (std::string const& text : {lines, lines + "end", std::string(20000, '\n')}) {
    WriteFile(path, text);
    evaluation_test::BudgetContext const blocks(1'000'000);
    evaluation_test::BudgetContext const byLine(1'000'000);
    EXPECT_EQ(evaluation_test::Evaluate(blocks, file + "\"UTF-8\" contains \"zz\""), "False");
    EXPECT_EQ(evaluation_test::Evaluate(byLine, file + "\"ISO-8859-1\" contains \"zz\""), "False");
    EXPECT_EQ(blocks.asked, byLine.asked);
  }
  std::filesystem::remove(path);
}

TEST_F(TextFileInspectorsTest, GeneratedFilesAreReadToTheirEnd) {
  std::ifstream probe("/proc/cpuinfo", std::ios::binary);
  std::string const probed((std::istreambuf_iterator<char>(probe)), std::istreambuf_iterator<char>());
  if (probed.size() <= 2 * 2048) GTEST_SKIP() << "/proc/cpuinfo fits in one line buffer here";
  EXPECT_EXIT(
      {
        ::alarm(20);
        std::ifstream direct("/proc/cpuinfo", std::ios::binary);
        std::string const text((std::istreambuf_iterator<char>(direct)), std::istreambuf_iterator<char>());
        long const expected = long(std::count(text.begin(), text.end(), '\n'));
        std::string const count = Evaluate("number of lines of file \"/proc/cpuinfo\"");
        std::exit(count == std::to_string(expected) ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(TextFileInspectorsTest, ASocketIsRefused) {
  std::string const path = s_t + "/socket";
  int const fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr const*>(&address), sizeof address), 0);
  EXPECT_EQ(Evaluate("lines of file \"socket\" of folder \"" + s_t + "\"").substr(0, 3), "E: ");
  EXPECT_EQ(Evaluate("number of variables of file \"socket\" of folder \"" + s_t + "\""), "0");
  ::close(fd);
  std::filesystem::remove(path);
}

TEST_F(TextFileInspectorsTest, SearchStringsUpToTheBufferSizeAreSearched) {
  // Question texts hold shorter strings: the needle is put together from a file's pieces.
  std::string const search = "content of file \"" + s_t + "/x40000.txt\" contains concatenation of lines of file \"";
  EXPECT_EQ(Evaluate(search + s_t + "/x32768.txt\""), "True");
  EXPECT_EQ(Evaluate("exists (" + search + s_t + "/x32769.txt\")"), "False");
}

// The value a line gives a key, and what the variables listing makes of a line.
// Lines are looked at in words of eight bytes, runs of four words and blocks of sixteen: a byte
// at or above 0x80 in any place of any length is seen.
TEST(IsASCIITextTest, EveryPlaceOfEveryLength) {
  EXPECT_TRUE(IsASCIIText(nullptr, nullptr));
  for (std::size_t length = 1; length <= 300; ++length) {
    std::string text(length, '\x7F');
    auto const* begin = reinterpret_cast<unsigned char const*>(text.data());
    EXPECT_TRUE(IsASCIIText(begin, begin + length)) << length;
    for (std::size_t place = 0; place < length; ++place) {
      for (char high : {'\x80', '\xFF'}) {
        text[place] = high;
        EXPECT_FALSE(IsASCIIText(begin, begin + length)) << length << " " << place;
      }
      text[place] = '\x7F';
    }
  }
}

TEST(SettingsLinesTest, KeyLines) {
  struct Case {
    char const* line;
    char const* key;
    char const* value;  // null: the line does not set the key
  } const cases[] = {
      {"Name = Alpha ; note", "Name", "Alpha"}, {"Name: Gamma", "Name", "Gamma"},   {"Name=   ", "Name", nullptr},
      {"Name = ;x", "Name", ""},               {"Nameless=1", "Name", nullptr},     {" \tname\t=\tv \r", "NAME", "v"},
      {"Name", "Name", nullptr},               {"Na", "Name", nullptr},             {"Name x=1", "Name", nullptr},
      {"Name=\"a;b\"", "Name", "\"a"},         {"; Name=1", "Name", nullptr},       {"Name==1", "Name", "=1"},
  };
  for (Case const& c : cases) {
    std::optional<std::string_view> const value = settings_lines::GetValueForKey(c.line, c.key);
    if (c.value == nullptr) {
      EXPECT_FALSE(value.has_value()) << c.line;
    } else {
      ASSERT_TRUE(value.has_value()) << c.line;
      EXPECT_EQ(*value, c.value) << c.line;
    }
  }
}

TEST(SettingsLinesTest, Headers) {
  EXPECT_EQ(settings_lines::SectionHeaderBracket("[Main]\n", "main"), '[');
  EXPECT_EQ(settings_lines::SectionHeaderBracket(" \t<Main> x", "MAIN"), '<');
  EXPECT_EQ(settings_lines::SectionHeaderBracket("{Main}", "Main"), '{');
  EXPECT_EQ(settings_lines::SectionHeaderBracket("(Main)", "Main"), '(');
  EXPECT_FALSE(settings_lines::SectionHeaderBracket("[Main)", "Main"));
  EXPECT_FALSE(settings_lines::SectionHeaderBracket("[Main", "Main"));
  EXPECT_FALSE(settings_lines::SectionHeaderBracket("[Mains]", "Main"));
  EXPECT_FALSE(settings_lines::SectionHeaderBracket("Main]", "Main"));
  EXPECT_TRUE(settings_lines::EndsSection(" \t[Other] x\n", '['));
  EXPECT_TRUE(settings_lines::EndsSection("[]", '['));
  EXPECT_FALSE(settings_lines::EndsSection("(B)", '['));
  EXPECT_FALSE(settings_lines::EndsSection("[open", '['));
  EXPECT_FALSE(settings_lines::EndsSection("\n[C]", '['));
  EXPECT_FALSE(settings_lines::EndsSection("", '['));
}

TEST(SettingsLinesTest, VariableLines) {
  using settings_lines::VariableLine;
  struct Case {
    char const* line;
    VariableLine::Kind kind;
    char const* first;   // the header, or the name
    char const* second;  // the value
  } const cases[] = {
      {"a=b", VariableLine::Setting, "a", "b"},
      {" \ta = b=c \r\n", VariableLine::Setting, "a", "b=c"},
      {"x=", VariableLine::Setting, "x", ""},
      {"=x", VariableLine::Nothing, "", ""},
      {"   =x", VariableLine::Nothing, "", ""},
      {"[Net] ; comment", VariableLine::Header, "[Net]", ""},
      {"[open", VariableLine::Nothing, "", ""},
      {" [Ind]=1", VariableLine::Setting, "[Ind]", "1"},
      {" \t\r\n", VariableLine::Nothing, "", ""},
      {"no setting", VariableLine::Nothing, "", ""},
  };
  for (Case const& c : cases) {
    VariableLine const parsed = settings_lines::ParseVariableLine(c.line);
    EXPECT_EQ(parsed.kind, c.kind) << c.line;
    EXPECT_EQ(parsed.kind == VariableLine::Header ? parsed.header : parsed.name, c.first) << c.line;
    EXPECT_EQ(parsed.value, c.second) << c.line;
  }
  EXPECT_EQ(settings_lines::FormatVariable("", "a", "b"), ".a=b");
}

}  // namespace text_file_inspectors_test
