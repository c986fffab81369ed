// The operator list of an action site's masthead, read from its text and kept as records.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Sites/Masthead/MastheadErrors.h"
#include "Client/Sites/Masthead/MastheadOperatorSet.h"
#include "tests/Client/Sites/Masthead/MastheadTestSupport.h"

namespace masthead_operator_set_test {

// The colon at the end closes the last value. There is no line break, so each test adds the one it
// needs.
std::string const kLine = ":seq=3:cn=A:type=Operator:dbname=a:actions=Enable:dbis=false:";

// The flag passed back tells whether the version tag was accepted, not whether any operator was
// found: a tagged text without a usable line gives true and an empty set.
MastheadOperatorSet Load(std::string const& text, bool decode = true, bool* tagged = nullptr) {
  MastheadOperatorSet set;
  bool const result = set.LoadMastheadOperatorSet(ConstData(std::string_view(text)), decode);
  if (tagged) *tagged = result;
  return set;
}

// Keeps the order of the set, so one comparison shows which lines were kept and in what sequence.
std::vector<std::uint32_t> Sequences(MastheadOperatorSet const& set) {
  std::vector<std::uint32_t> out;
  for (std::size_t i = 0; i < set.Count(); ++i) out.push_back(set.Operator(i).sequenceNumber);
  return out;
}

TEST(MastheadOperatorSetTest, TheFormatsOwnLineGivesOneOperator) {
  bool tagged = false;
  MastheadOperatorSet const set = Load("version=2\r\n" + kLine + "\r\n", true, &tagged);
  EXPECT_TRUE(tagged);
  ASSERT_EQ(set.Count(), 1u);
  MastheadOperator const& o = set.Operator(0);
  EXPECT_EQ(o.sequenceNumber, 3u);
  EXPECT_EQ(o.commonName, "A");
  EXPECT_EQ(o.type, "Operator");
  EXPECT_EQ(o.databaseName, "a");
  EXPECT_TRUE(o.actions);
  EXPECT_TRUE(o.valid);
  EXPECT_FALSE(o.database);
  // The index equals the count, the first value out of range.
  EXPECT_THROW(set.Operator(1), BadOperatorIndex);
}

TEST(MastheadOperatorSetTest, LinesAreReadByTheirKeysAndTheirEnds) {
  // A line is kept only with a sequence number, common name, type, database name and actions,
  // while dbis may be left out. The sequence number runs from 1 to 2147483647. 4294967299 is 2^32
  // + 3, so it must be refused and not wrap round to 3.
  struct Case {
    char const* name;
    std::string text;
    // The numbers of the operators expected, in order; empty where the line is dropped.
    std::vector<std::uint32_t> sequences;
  };
  // A value counts once the colon after it is read, and a line once its break is read. In the
  // first case dbis=true has no closing colon, so the line is kept with the flag false. In the
  // second the same happens to actions, which is required, so the line is dropped. Blanks within a
  // sequence number are skipped, which turns " 1 2" into 12.
  Case const cases[] = {
      {"NoFinalColonLeavesDbisEmpty", "version=2\r\n:seq=3:cn=A:type=T:dbname=a:actions=Enable:dbis=true\r\n", {3}},
      {"ActionsLastWithoutColonAddsNone", "version=2\r\n:seq=3:cn=A:type=T:dbname=a:actions=Enable\r\n", {}},
      {"NoFinalLineBreakIsNotRead", "version=2\r\n" + kLine, {}},
      {"KeysInAnyOrder", "version=2\n:dbis=TRUE:actions=No:dbname=d:type=T:cn=C:seq=9:\n", {9}},
      {"SeveralLinesAnyBreaks",
       "version=2\r\n:seq=1:cn=A:type=T:dbname=a:actions=x:\r:seq=2:cn=B:type=T:dbname=b:actions=x:\n\n"
       ":seq=3:cn=C:type=T:dbname=c:actions=x:\r\n",
       {1, 2, 3}},
      {"TextBeforeTheNextColonIsSkipped",
       "version=2\r\n:seq=1:cn=A:type=T:dbname=a:actions=x:\r\ngarbage :seq=2:cn=B:type=T:dbname=b:actions=x:\r\n",
       {1, 2}},
      {"SequenceBlanksSkipped", "version=2\r\n:seq= 1 2:cn=A:type=T:dbname=a:actions=x:\r\n", {12}},
      {"SequenceZero", "version=2\r\n:seq=0:cn=A:type=T:dbname=a:actions=x:\r\n", {}},
      {"SequenceLargest", "version=2\r\n:seq=2147483647:cn=A:type=T:dbname=a:actions=x:\r\n", {2147483647}},
      {"SequenceTooLarge", "version=2\r\n:seq=2147483648:cn=A:type=T:dbname=a:actions=x:\r\n", {}},
      {"SequenceBeyond32Bits", "version=2\r\n:seq=4294967299:cn=A:type=T:dbname=a:actions=x:\r\n", {}},
      {"SequenceWithLetter", "version=2\r\n:seq=3a:cn=A:type=T:dbname=a:actions=x:\r\n", {}},
      {"MissingCommonName", "version=2\r\n:seq=3:type=T:dbname=a:actions=x:\r\n", {}},
      {"EmptyType", "version=2\r\n:seq=3:cn=A:type=:dbname=a:actions=x:\r\n", {}},
      {"MissingDatabaseName", "version=2\r\n:seq=3:cn=A:type=T:actions=x:\r\n", {}},
      {"LeadingBlanksAfterTheTag", "VERSION=2\n \t\r\n:seq=4:cn=A:type=T:dbname=a:actions=x:\n", {4}},
  };
  for (Case const& c : cases) {
    EXPECT_EQ(Sequences(Load(c.text)), c.sequences) << c.name;
  }
  // The indexes 0 and 3 refer to positions in the table above, so a new case belongs after them.
  MastheadOperatorSet const flags = Load(cases[0].text);
  ASSERT_EQ(flags.Count(), 1u);
  EXPECT_FALSE(flags.Operator(0).database);
  EXPECT_TRUE(flags.Operator(0).actions);
  MastheadOperatorSet const reordered = Load(cases[3].text);
  ASSERT_EQ(reordered.Count(), 1u);
  // TRUE is accepted in upper case. The value No satisfies the need for an actions field but
  // leaves the flag false.
  EXPECT_TRUE(reordered.Operator(0).database);
  EXPECT_FALSE(reordered.Operator(0).actions);
  EXPECT_EQ(reordered.Operator(0).commonName, "C");
}

TEST(MastheadOperatorSetTest, TheTagMustOpenTheText) {
  // The tag and its break alone are too short: the 11 bytes of "version=2\r\n" are refused, while
  // one more colon makes the text pass below. A blank before or after the tag is refused too.
  // Three of these texts hold a good operator line, which is not read without the tag.
  for (std::string const& text : {std::string("version=2"), std::string("version=2\r\n"),
                                  std::string("version=2\r:"), std::string("version=3\r\n" + kLine + "\r\n"),
                                  std::string("version=2 \r\n" + kLine + "\r\n"),
                                  std::string(" version=2\r\n" + kLine + "\r\n"), std::string()}) {
    // Starts as the opposite of the expected result, so a flag that was never written would be
    // noticed.
    bool tagged = true;
    EXPECT_EQ(Load(text, true, &tagged).Count(), 0u) << text;
    EXPECT_FALSE(tagged) << text;
  }
  bool tagged = false;
  for (std::string const& text : {std::string("version=2\r\n\r\n\r\n"), std::string("version=2\r\n:")}) {
    tagged = false;
    EXPECT_EQ(Load(text, true, &tagged).Count(), 0u);
    EXPECT_TRUE(tagged) << text;
  }
  // Loading clears what was there.
  MastheadOperatorSet set = Load("version=2\r\n" + kLine + "\r\n");
  // A refused text returns false and still empties the set; the earlier operator does not survive.
  EXPECT_FALSE(set.LoadMastheadOperatorSet("junk"_cd, true));
  EXPECT_EQ(set.Count(), 0u);
}

TEST(MastheadOperatorSetTest, PercentEscapesAreDecodedWhenAsked) {
  // With decoding, %35 becomes a usable 5, but the broken escapes "%2" and "%zz" cost the first
  // line its place. Without decoding the same line falls because "%35" is not a number. The second
  // line is kept both ways.
  std::string const text = "version=2\r\n:seq=%35:cn=Jo%3aDoe:type=Op%2:dbname=j%zz:actions=Enable:\r\n"
                           ":seq=6:cn=Al%20B:type=Op:dbname=al:actions=%45nable:\r\n";
  MastheadOperatorSet const decoded = Load(text, true);
  ASSERT_EQ(decoded.Count(), 1u);
  EXPECT_EQ(decoded.Operator(0).sequenceNumber, 6u);
  EXPECT_EQ(decoded.Operator(0).commonName, "Al B");
  EXPECT_TRUE(decoded.Operator(0).actions);

  // Lines are split at colons before the escapes are decoded, so %3a gives a colon inside the name
  // instead of ending it. Hex digits work in either case.
  MastheadOperatorSet const escaped = Load("version=2\r\n:seq=5:cn=Jo%3aDoe:type=O:dbname=%6A:actions=x:\r\n", true);
  ASSERT_EQ(escaped.Count(), 1u);
  EXPECT_EQ(escaped.Operator(0).commonName, "Jo:Doe");
  EXPECT_EQ(escaped.Operator(0).databaseName, "j");

  MastheadOperatorSet const raw = Load(text, false);
  ASSERT_EQ(raw.Count(), 1u);
  EXPECT_EQ(raw.Operator(0).commonName, "Al%20B");
  // Undecoded, "%45nable" is not the word Enable, so the line is kept but the flag stays false.
  EXPECT_FALSE(raw.Operator(0).actions);
}

TEST(MastheadOperatorSetTest, NamesakesOutsideTheDatabaseAreInvalid) {
  MastheadOperatorSet set;
  set.AddMastheadOperator(1, "Jo", "Operator", "jo1", true, false);
  set.AddMastheadOperator(2, "Other", "Operator", "other", true, false);
  set.AddMastheadOperator(3, "Jo", "Administrator", "jo3", true, false);
  // Records 1 and 4 share name and type, but 4 is in the database and does not clash. Record 3
  // differs in type. All four therefore stay valid.
  set.AddMastheadOperator(4, "Jo", "Operator", "jo4", true, true);
  std::vector<bool> valid;
  for (std::size_t i = 0; i < set.Count(); ++i) valid.push_back(set.Operator(i).valid);
  EXPECT_EQ(valid, (std::vector<bool>{true, true, true, true}));

  // This matches record 1 without regard to case, and adding it also clears the flag of that
  // earlier record. Record 4 keeps its flag, so the result is false, true, true, true, false,
  // false.
  set.AddMastheadOperator(5, "jO", "OPERATOR", "jo5", false, false);
  set.AddMastheadOperator(6, "JO", "operator", "jo6", false, false);
  valid.clear();
  for (std::size_t i = 0; i < set.Count(); ++i) valid.push_back(set.Operator(i).valid);
  EXPECT_EQ(valid, (std::vector<bool>{false, true, true, true, false, false}));

  // A common name and type that only meet when run together are no namesakes.
  MastheadOperatorSet split;
  split.AddMastheadOperator(1, "ab", "c", "x", true, false);
  split.AddMastheadOperator(2, "a", "bc", "y", true, false);
  EXPECT_TRUE(split.Operator(0).valid);
  EXPECT_TRUE(split.Operator(1).valid);
}

TEST(MastheadOperatorSetTest, FindingOperators) {
  MastheadOperatorSet set;
  // A search without a match returns one shared record by reference, which is why the addresses
  // are compared and not the contents.
  EXPECT_EQ(&set.FindOperator("anyone"), &MastheadOperator::AnyAdminOperator());
  MastheadOperator const& any = MastheadOperator::AnyAdminOperator();
  EXPECT_EQ(any.sequenceNumber, 0u);
  EXPECT_EQ(any.commonName, "");
  EXPECT_EQ(any.type, "Administrator");
  EXPECT_EQ(any.databaseName, "");
  EXPECT_FALSE(any.actions);
  EXPECT_TRUE(any.valid);
  EXPECT_FALSE(any.database);

  set.AddMastheadOperator(7, "Ann", "Operator", "ann", true, false);
  set.AddMastheadOperator(8, "Bob", "Operator", "Bob", false, false);
  // The database name equals that of record 7 except for case. A search by name gives the one
  // added first, so 9 is reached only through its number.
  set.AddMastheadOperator(9, "Ann Again", "Operator", "ANN", false, true);
  EXPECT_EQ(set.FindOperator("bob").sequenceNumber, 8u);
  EXPECT_EQ(set.FindOperator("Ann").sequenceNumber, 7u);
  EXPECT_EQ(&set.FindOperator("nobody"), &MastheadOperator::AnyAdminOperator());
  EXPECT_EQ(&set.FindOperator(""), &MastheadOperator::AnyAdminOperator());
  EXPECT_EQ(set.FindOperator(std::uint32_t(9)).commonName, "Ann Again");
  EXPECT_EQ(&set.FindOperator(std::uint32_t(10)), &MastheadOperator::AnyAdminOperator());
  EXPECT_TRUE(set.ContainsOperator("BOB"));
  // The whole name has to match; the start of one is not enough.
  EXPECT_FALSE(set.ContainsOperator("bo"));

  // Removal takes out every record with that name in any case, here both 7 and 9.
  set.RemoveOperator("aNN");
  EXPECT_EQ(Sequences(set), (std::vector<std::uint32_t>{8}));
  set.Clear();
  EXPECT_EQ(set.Count(), 0u);
}

TEST(MastheadOperatorSetTest, AssignmentRecomputesTheValidFlags) {
  MastheadOperatorSet source;
  source.AddMastheadOperator(1, "Jo", "Operator", "first", true, false);
  source.AddMastheadOperator(2, "JO", "Operator", "second", true, false);
  source.RemoveOperator("second");
  ASSERT_EQ(source.Count(), 1u);
  // Removing the namesake does not restore the flag: the first record stays invalid although it is
  // now alone.
  EXPECT_FALSE(source.Operator(0).valid);

  MastheadOperatorSet copy;
  // Gives the target a record of its own, to show that assignment replaces the contents and does
  // not add to them.
  copy.AddMastheadOperator(5, "x", "y", "z", false, false);
  copy = source;
  ASSERT_EQ(copy.Count(), 1u);
  // The copy works the flags out anew from the records it receives, and a lone record has no
  // namesake. The sets still compare equal because the flag is not part of the comparison. The
  // copy constructor behaves the same way.
  EXPECT_TRUE(copy.Operator(0).valid);
  EXPECT_TRUE(copy == source);
  EXPECT_TRUE(MastheadOperatorSet(source).Operator(0).valid);

  // After the removal the name index still knows the first record.
  source.AddMastheadOperator(3, "jo", "operator", "third", true, false);
  // The removal closed the gap, so the record just added is at index 1.
  EXPECT_FALSE(source.Operator(1).valid);
}

TEST(MastheadOperatorSetTest, ANewRecordMayDoNothingYet) {
  // A new record has the same values as AnyAdminOperator except for the type, which is empty here.
  MastheadOperator const fresh;
  EXPECT_EQ(fresh.sequenceNumber, 0u);
  EXPECT_FALSE(fresh.actions);
  EXPECT_TRUE(fresh.valid);
  EXPECT_FALSE(fresh.database);
  EXPECT_TRUE(fresh.commonName.empty() && fresh.type.empty() && fresh.databaseName.empty());
}

TEST(MastheadOperatorSetTest, EqualityIgnoresTheDatabaseNamesCaseAndTheFlags) {
  MastheadOperator const base{1, "Cn", "Type", "db", true, true, false};
  MastheadOperator other = base;
  other.databaseName = "DB";
  other.valid = false;
  other.database = true;
  EXPECT_TRUE(base == other);
  // Each function changes one field that counts. Common name and type are compared with case here,
  // unlike in the search for namesakes. The database name changes to "dc" because a change of case
  // alone would leave the records equal.
  for (auto change : std::vector<void (*)(MastheadOperator&)>{
           [](MastheadOperator& o) { o.sequenceNumber = 2; }, [](MastheadOperator& o) { o.commonName = "cn"; },
           [](MastheadOperator& o) { o.type = "type"; }, [](MastheadOperator& o) { o.databaseName = "dc"; },
           [](MastheadOperator& o) { o.actions = false; }}) {
    MastheadOperator changed = base;
    change(changed);
    EXPECT_FALSE(base == changed);
  }
  MastheadOperatorSet a, b;
  a.AddMastheadOperator(1, "Cn", "Type", "db", true, false);
  b.AddMastheadOperator(1, "Cn", "Type", "DB", true, true);
  EXPECT_TRUE(a == b);
  // A different number of records is enough to make the sets unequal.
  b.AddMastheadOperator(2, "x", "y", "z", true, false);
  EXPECT_FALSE(a == b);
}

// The list as a masthead carries it: its part located in a signed masthead, then loaded.
TEST(MastheadOperatorSetTest, TheListPartOfASignedMastheadLoads) {
  masthead_test::Hierarchy const hierarchy;
  masthead_test::Signer const signer = hierarchy.MakeSigner("ActionSite Registrar: Ops", 30);
  // The second line is complete up to its closing colon and lacks only the break. RelatedEntity
  // writes a break after the body, but in MIME that one belongs to the delimiter, so the part
  // gives back exactly this text.
  std::string const list = "version=2\r\n" + kLine + "\r\n:seq=4:cn=B:type=Operator:dbname=b:actions=No:dbis=TRUE:";
  std::string const message = masthead_test::Sign(
      masthead_test::RelatedEntity({}, {{{"Content-Type: text/plain", "Content-ID: Operator-List"}, list}}), signer);
  masthead_test::ReadMasthead const read = masthead_test::Read(message);
  std::string const part = masthead_test::PartText(message, read.parts.operatorList);
  EXPECT_EQ(part, list);
  // The part ends before the break that precedes the delimiter, so its last line is not read.
  EXPECT_EQ(Sequences(Load(part)), (std::vector<std::uint32_t>{3}));
}

}  // namespace masthead_operator_set_test
