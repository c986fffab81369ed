// The header values of a masthead: each known field into its slot by the rules of its kind, read
// from signed mastheads made here.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Client/Sites/Masthead/MastheadErrors.h"
#include "Core/Parsing/Parser.h"
#include "tests/Client/Sites/Masthead/MastheadTestSupport.h"

namespace masthead_header_set_maker_test {

using masthead_test::RelatedEntity;

// Checks how the header lines of a masthead become the values of a MastheadHeaderSet. Most tests
// pass their lines to Headers, which builds an entity, signs it with the suite's signer and reads
// it back, so a value has gone through the whole reading path before it is compared. The kinds of
// field treat bad or long input differently: numbers keep their default, texts are cut, and
// intervals and oversized unbounded values make the read throw. Two tests drive the makers
// directly, without a signed masthead.
class MastheadHeaders : public ::testing::Test {
 protected:
  // The signer is made once and shared by the tests of this suite. The hierarchy that issued it is
  // local and ends with this function, while the signer lives on until TearDownTestSuite.
  static void SetUpTestSuite() {
    masthead_test::Hierarchy const hierarchy;
    s_signer = new masthead_test::Signer(hierarchy.MakeSigner("EnterpriseSite Registrar: Values", 20));
  }
  static void TearDownTestSuite() { delete s_signer; }

  // The header set of a signed masthead with these header lines.
  static MastheadHeaderSet Headers(std::vector<std::string> const& lines) {
    return masthead_test::Read(masthead_test::Sign(RelatedEntity(lines, {}), *s_signer)).headers;
  }

  // Null until SetUpTestSuite has run, so a plain TEST outside this fixture cannot rely on it.
  static inline masthead_test::Signer* s_signer = nullptr;
};

TEST_F(MastheadHeaders, AnAbsentFieldLeavesItsDefault) {
  // Asking for an algorithm list splits the stored text and then drops it, which changes the set,
  // so the set cannot be const here.
  MastheadHeaderSet set = Headers({});
  EXPECT_EQ(set.updateFrequency, TimeInterval::FromSeconds(86'400));
  EXPECT_EQ(set.siteName, "");
  EXPECT_EQ(set.serialNumber, 0u);
  EXPECT_EQ(set.versionComparison, versionNotSet);
  EXPECT_EQ(set.clientCertificateMaxValidity, TimeInterval());
  EXPECT_EQ(set.supportedVersion, 2u);
  EXPECT_EQ(set.GetOmitCount(), 0u);
  EXPECT_EQ(set.GetDownloadHashAlgorithmList(), (std::vector<std::string>{"sha512", "sha256", "sha1"}));
  EXPECT_EQ(set.GetSignatureHashAlgorithmList(), (std::vector<std::string>{"sha384", "sha256"}));
  // These answers follow from the lists: sha1 is in the default download list and so not disabled,
  // but it is missing from the default signature list and so disabled there.
  EXPECT_FALSE(set.DisableSHA1Downloads());
  EXPECT_TRUE(set.DisableSHA1Signatures());
  EXPECT_FALSE(set.DisableSHA256Signatures());
}

TEST_F(MastheadHeaders, UpdatePeriodsAreWordsInAnyCase) {
  EXPECT_EQ(Headers({"x-corvane-site-update-frequency: TWO WEEKS"}).updateFrequency,
            TimeInterval::FromSeconds(1'209'600));
  // An unknown word is not an error; it gives the default of one day.
  EXPECT_EQ(Headers({"x-corvane-site-update-frequency: Fortnight"}).updateFrequency,
            TimeInterval::FromSeconds(86'400));
  // When the field is repeated, the last line decides: week replaces hour.
  EXPECT_EQ(Headers({"x-corvane-site-update-frequency: hour", "x-corvane-site-update-frequency: week"})
                .updateFrequency,
            TimeInterval::FromSeconds(604'800));
}

TEST(MastheadPeriodMakerTest, EveryWordOfTheTableAndOnlyItsFirstSixteenBytes) {
  struct Case {
    char const* text;
    std::int64_t seconds;
  };
  // The two padded words are exactly 16 bytes long and must not match. A maker that kept just 15
  // bytes would read the second one as fifteen minutes and give 900 instead of the default. A
  // leading blank or a plural also misses, since the word is compared whole.
  Case const cases[] = {
      {"fifteen minutes", 900},   {"Half Hour", 1'800},        {"HOUR", 3'600},
      {"eight hours", 28'800},    {"half day", 43'200},        {"day", 86'400},
      {"two days", 172'800},      {"week", 604'800},           {"two weeks", 1'209'600},
      {"month", 2'592'000},       {"two months", 5'184'000},   {"two monthsXXXXXX", 86'400},
      {"fifteen minutesX", 86'400}, {"", 86'400},              {" hour", 86'400},
      {"hours", 86'400},
  };
  // A lookup that relies on the order would miss words if an entry were added out of place.
  EXPECT_TRUE(MastheadPeriodMaker::Periods().IsSorted());
  for (Case const& c : cases) {
    // One second is the result of no case, so a period the maker failed to write would show.
    TimeInterval period = TimeInterval::FromSeconds(1);
    MastheadPeriodMaker maker;
    // In pieces of one byte, to show the word is gathered across them.
    DataReceiver& receiver = maker(period);
    receiver.Start();
    for (char const& byte : std::string_view(c.text)) receiver.Receive(ConstData(&byte, 1));
    receiver.ReceiveEnd();
    EXPECT_EQ(period, TimeInterval::FromSeconds(c.seconds)) << c.text;
  }
}

// The supported version is 2. A line that names it wins wherever it stands, as in 3 then 2.
// Otherwise 1 together with 3 counts as lower, and 3 alone as higher. Values that are not numbers,
// or that do not fit in 32 bits, are passed over, and if nothing else is left the result is
// versionNotSet.
TEST_F(MastheadHeaders, TheVersionRuleFavoursTheSupportedVersion) {
  struct Case {
    std::vector<std::string> versions;
    VersionComparison expected;
  };
  Case const cases[] = {
      {{"3", "2"}, versionEqual},      {{"1", "3"}, versionLower},   {{"3"}, versionHigher},
      {{"2", "1"}, versionEqual},      {{"0"}, versionLower},        {{"two", "3"}, versionHigher},
      {{"", "x"}, versionNotSet},      {{" 2 "}, versionEqual},      {{"4294967296"}, versionNotSet},
  };
  for (Case const& c : cases) {
    std::vector<std::string> lines;
    // One header line for each version, in the order given, so that the cases also cover repeated
    // lines.
    for (std::string const& v : c.versions) lines.push_back("x-corvane-site-masthead-version: " + v);
    EXPECT_EQ(Headers(lines).versionComparison, c.expected) << testing::PrintToString(c.versions);
  }
}

TEST_F(MastheadHeaders, NumbersSkipBlanksAndABadOneKeepsTheDefault) {
  struct Case {
    char const* value;
    std::uint32_t expected;
  };
  // Blanks are dropped even between digits, so 12 34 reads as 1234. One wrong character spoils the
  // whole value: 12a gives 0, not 12. 4294967295 is the largest value that fits, and one more
  // gives 0 and does not wrap.
  Case const cases[] = {{"12 34", 1234},        {"12a", 0},         {"4294967295", 4294967295u},
                        {"4294967296", 0},      {"", 0},            {"-1", 0},
                        {"\t7", 7}};
  for (Case const& c : cases) {
    // The same value goes to two fields, to show that the rule belongs to the kind of field and
    // not to one of them.
    MastheadHeaderSet const set = Headers({std::string("x-corvane-site-serial-number: ") + c.value,
                                           std::string("x-zln-require-tls13: ") + c.value});
    EXPECT_EQ(set.serialNumber, c.expected) << c.value;
    EXPECT_EQ(set.requireTLS13, c.expected) << c.value;
  }
  // A later valid occurrence replaces an earlier one; a later bad one does not.
  EXPECT_EQ(Headers({"x-corvane-site-unique-site-id: 5", "x-corvane-site-unique-site-id: 6"}).uniqueSiteID, 6u);
  EXPECT_EQ(Headers({"x-corvane-site-unique-site-id: 5", "x-corvane-site-unique-site-id: 6x"}).uniqueSiteID, 5u);
}

// Eight different numbers, so two fields with their slots swapped would show.
TEST_F(MastheadHeaders, EveryNumberFieldLandsInItsOwnSlot) {
  MastheadHeaderSet const set = Headers({
      "x-corvane-site-serial-number: 1", "x-corvane-site-unique-site-id: 2",
      "x-zln-require-fips-cryptography: 3", "x-zln-require-fips-140-3-approved-cryptography: 4",
      "x-zln-require-fips-140-3-strict-cryptography: 5", "x-zln-require-tls13: 6",
      "x-zln-archive-allow-utf-8: 7", "x-zln-use-custom-ca: 8"});
  EXPECT_EQ((std::vector<std::uint32_t>{set.serialNumber, set.uniqueSiteID, set.requireFipsCryptography,
                                        set.requireFips1403ApprovedCryptography,
                                        set.requireFips1403StrictCryptography, set.requireTLS13,
                                        set.archiveAllowUTF8, set.useCustomCA}),
            (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(MastheadHeaders, TextsLandInTheirSlotsCutToTheirCapacity) {
  struct Case {
    char const* field;
    // A pointer to the member, so that one loop can check the slots of all the cases.
    std::string MastheadHeaderSet::*slot;
    std::size_t capacity;
  };
  Case const cases[] = {
      {"x-organization-common-name", &MastheadHeaderSet::organizationCommonName, 256},
      {"organization", &MastheadHeaderSet::organization, 256},
      {"from", &MastheadHeaderSet::from, 256},
      {"subject", &MastheadHeaderSet::subject, 256},
      {"x-web-page", &MastheadHeaderSet::webPage, 256},
      {"x-corvane-site-bbs", &MastheadHeaderSet::siteBBS, 256},
      {"x-corvane-site-location", &MastheadHeaderSet::siteLocation, 256},
      {"x-corvane-site-gather-url", &MastheadHeaderSet::gatherURL, 256},
      {"x-corvane-site-name", &MastheadHeaderSet::siteName, 256},
      {"x-site-location-absolute-directory", &MastheadHeaderSet::absoluteDirectory, 256},
      {"date", &MastheadHeaderSet::date, 256},
      {"x-corvane-site-assertion", &MastheadHeaderSet::assertion, 512},
      {"x-corvane-site-codicil", &MastheadHeaderSet::codicil, 512},
      {"x-corvane-site-report-url", &MastheadHeaderSet::reportURL, 256},
      {"x-zln-mirror-gather-url", &MastheadHeaderSet::mirrorGatherURL, 256},
      {"x-zln-mirror-download-url", &MastheadHeaderSet::mirrorDownloadURL, 256},
      {"x-corvane-site-registration-url", &MastheadHeaderSet::registrationURL, 256},
      {"x-zln-action-lock-controller", &MastheadHeaderSet::actionLockController, 32},
      {"x-zln-action-lock-initial", &MastheadHeaderSet::actionLockInitial, 32},
      {"x-zln-vkf-charset", &MastheadHeaderSet::vkfCharset, 256},
      {"x-zln-report-charset", &MastheadHeaderSet::reportCharset, 256},
      {"x-zln-minimum-supported-client-level", &MastheadHeaderSet::minimumSupportedClientLevel, 8},
      {"x-zln-minimum-supported-relay-level", &MastheadHeaderSet::minimumSupportedRelayLevel, 16},
      {"x-zln-fallback-server", &MastheadHeaderSet::fallbackServer, 256},
  };
  // Each value is distinct, so a field landing in another's slot shows.
  std::vector<std::string> lines;
  std::vector<std::string> values;
  for (Case const& c : cases) {
    std::string value = std::string(c.field) + "=";
    // Fills the value to 600 bytes, more than the largest capacity of 512, so that every field is
    // cut. The letters start one further along for each case.
    for (std::size_t i = 0; value.size() < 600; ++i) value += char('a' + (i + values.size()) % 26);
    values.push_back(value);
    lines.push_back(std::string(c.field) + ": " + value);
  }
  MastheadHeaderSet const set = Headers(lines);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Small capacities leave only the start of the field's own name: with 8 bytes the client level
    // reads x-zln-mi, with 16 the relay level reads x-zln-minimum-su.
    EXPECT_EQ(set.*cases[i].slot, values[i].substr(0, cases[i].capacity)) << cases[i].field;
  }
  // The 300-byte gather URL of the format's own example.
  std::string const url = "http://relay.example/" + std::string(279, 'u');
  ASSERT_EQ(url.size(), 300u);
  EXPECT_EQ(Headers({"x-corvane-site-gather-url: " + url}).gatherURL, url.substr(0, 256));
  // A later occurrence replaces an earlier one.
  EXPECT_EQ(Headers({"x-corvane-site-name: first", "x-corvane-site-name: second"}).siteName, "second");
}

TEST_F(MastheadHeaders, HashAlgorithmListsAreSplitAtSemicolons) {
  // Blanks and tabs around a name are trimmed, but the gap between two semicolons stays as an
  // empty entry, so the second list has three.
  MastheadHeaderSet set = Headers({"x-corvane-site-download-hash-algorithms: sha256; sha512",
                                   "x-corvane-site-signature-hash-algorithms:  sha1 ;;\tsha384  "});
  EXPECT_EQ(set.GetDownloadHashAlgorithmList(), (std::vector<std::string>{"sha256", "sha512"}));
  // Naming a list replaces the default entirely: sha1 is not among the two names given, so it
  // counts as disabled.
  EXPECT_TRUE(set.DisableSHA1Downloads());
  EXPECT_EQ(set.GetSignatureHashAlgorithmList(), (std::vector<std::string>{"sha1", "", "sha384"}));
  EXPECT_FALSE(set.DisableSHA1Signatures());
  EXPECT_TRUE(set.DisableSHA256Signatures());
  // The text is dropped once split; the list stays.
  EXPECT_EQ(set.DownloadHashAlgorithmText(), "");
  // The text is already gone at this point, so the second call has to answer from the list kept by
  // the first.
  EXPECT_EQ(set.GetDownloadHashAlgorithmList().size(), 2u);

  // A value of blanks alone counts as not given, and the default list is used.
  MastheadHeaderSet blank = Headers({"x-corvane-site-download-hash-algorithms:  ",
                                     "x-corvane-site-signature-hash-algorithms: SHA1;sha256"});
  EXPECT_EQ(blank.GetDownloadHashAlgorithmList(), (std::vector<std::string>{"sha512", "sha256", "sha1"}));
  // Membership is exact.
  EXPECT_TRUE(blank.DisableSHA1Signatures());
  EXPECT_FALSE(blank.DisableSHA256Signatures());
}

TEST_F(MastheadHeaders, EveryExemptSiteLineAddsOneSite) {
  // The line in the middle is empty and adds nothing, so three lines give two sites with the
  // indexes 0 and 1.
  MastheadHeaderSet set = Headers({"x-zln-action-lock-omit-site: http://one/site", "x-zln-action-lock-omit-site:",
                                   "x-zln-action-lock-omit-site: http://two/site"});
  ASSERT_EQ(set.GetOmitCount(), 2u);
  EXPECT_EQ(set.GetOmit(0), "http://one/site");
  EXPECT_EQ(set.GetOmit(1), "http://two/site");
  EXPECT_THROW(set.GetOmit(2), std::out_of_range);

  std::string const longSite(300, 's');
  MastheadHeaderSet cut = Headers({"x-zln-action-lock-omit-site: " + longSite});
  // A long site is cut to 256 bytes like the texts and does not fail the read.
  EXPECT_EQ(cut.GetOmit(0), longSite.substr(0, 256));
}

TEST_F(MastheadHeaders, TooManyExemptSitesFailTheRead) {
  std::vector<std::string> lines;
  // The loop includes its upper bound and so makes one line too many, which pop_back takes off
  // again. That leaves exactly kMaxOmitSites.
  for (std::size_t i = 0; i <= MastheadHeaderSet::kMaxOmitSites; ++i) {
    lines.push_back("x-zln-action-lock-omit-site: s" + std::to_string(i));
  }
  lines.pop_back();
  // The bound itself is still accepted. One more line fails the whole read; the extra site is not
  // silently dropped.
  EXPECT_EQ(Headers(lines).GetOmitCount(), MastheadHeaderSet::kMaxOmitSites);
  lines.push_back("x-zln-action-lock-omit-site: one too many");
  EXPECT_THROW(Headers(lines), MastheadValueTooLarge);
}

TEST_F(MastheadHeaders, IntervalsAreReadAsIntervalText) {
  MastheadHeaderSet const set = Headers({"x-zln-client-certificate-max-validity: 398 days",
                                         "x-zln-client-certificate-refresh-before: 1 day, 12:00:00"});
  EXPECT_EQ(set.clientCertificateMaxValidity, TimeInterval::FromSeconds(398 * 86'400));
  // One day and twelve hours are 86,400 + 43,200 = 129,600 seconds, which is 36 hours.
  EXPECT_EQ(set.clientCertificateRefreshBefore, TimeInterval::FromSeconds(36 * 3'600));
  // Text that is not an interval fails the whole read, whereas a bad number leaves its default.
  // The 200 digits below fail in the same way.
  EXPECT_THROW(Headers({"x-zln-client-certificate-max-validity: soon"}), ParsingFailure);
  EXPECT_THROW(Headers({"x-zln-client-certificate-max-validity: " + std::string(200, '1')}), ParsingFailure);
}

TEST_F(MastheadHeaders, ValuesWithoutCapacityAreKeptWholeUpToTheBound) {
  // Exactly at the bound, so the value is kept whole. One byte more makes the read throw; these
  // values are not cut like the texts with a capacity.
  std::string const ciphers(MastheadHeaderSet::kUnboundedLimit, 'c');
  EXPECT_EQ(Headers({"x-zln-tls-ciphers: " + ciphers}).tlsCiphers, ciphers);
  EXPECT_THROW(Headers({"x-zln-tls-ciphers: " + ciphers + "c"}), MastheadValueTooLarge);
  EXPECT_THROW(Headers({"x-corvane-site-download-hash-algorithms: " + ciphers + "c"}), MastheadValueTooLarge);
  EXPECT_THROW(Headers({"x-relevant-when: " + ciphers + "c"}), MastheadValueTooLarge);
  EXPECT_EQ(Headers({"x-relevant-when: " + ciphers}).relevance, ciphers);
  // The guard joins the occurrences, so together they are bounded; the set keeps the last.
  std::string const half(MastheadHeaderSet::kUnboundedLimit / 2, 't');
  // Two halves together just reach the bound and pass, and the set holds the second one, not the
  // joined text. One byte more in the second line goes over it.
  EXPECT_EQ(Headers({"x-relevant-when: " + half, "x-relevant-when: " + half}).relevance, half);
  EXPECT_THROW(Headers({"x-relevant-when: " + half, "x-relevant-when: " + half + "t"}), MastheadValueTooLarge);
  // Every entity starts afresh: the outer entity's clause does not count against the signed one's.
  EXPECT_EQ(masthead_test::Read("x-relevant-when: " + half + "\r\n" +
                                masthead_test::Sign(RelatedEntity({"x-relevant-when: " + half + "t"}, {}), *s_signer))
                .headers.relevance,
            half + "t");
}

TEST(MastheadHeaderSetMakerTest, ResetRestoresEveryDefaultAndResetsTheGuard) {
  GuardReceiver guard(nullptr);
  MastheadHeaderSet set;
  MastheadHeaderSetMaker maker(guard);
  // The 2 is the supported version that the set is to carry, and it is checked again after the
  // reset below.
  MastheadHeaderReceiver& receiver = maker(set, 2);
  receiver.Reset();
  for (auto const& [name, value] :
       {std::pair{"x-relevant-when", "false"}, std::pair{"x-corvane-site-update-frequency", "week"},
        std::pair{"x-corvane-site-name", "n"}, std::pair{"x-zln-action-lock-omit-site", "o"}}) {
    // StartField picks the receiver for the name, and the whole value is then passed to it in one
    // piece.
    StartReceiveAndEnd(receiver.StartField(0, ConstData(std::string_view(name))), ConstData(std::string_view(value)));
  }
  // The clause false reached the guard as well as the set, so the guard reports the masthead as
  // not relevant.
  EXPECT_FALSE(maker.TestRelevance());
  EXPECT_EQ(set.updateFrequency, TimeInterval::FromSeconds(604'800));
  // Clears the set and the guard together. Without a clause the guard answers true again, and the
  // site name, the clause and the exempt sites are empty.
  receiver.Reset();
  EXPECT_TRUE(maker.TestRelevance());
  EXPECT_EQ(set.updateFrequency, TimeInterval::FromSeconds(86'400));
  EXPECT_EQ(set.siteName, "");
  EXPECT_EQ(set.relevance, "");
  EXPECT_EQ(set.GetOmitCount(), 0u);
  // The supported version comes from the caller and not from a header, so it must still be there
  // after a reset.
  EXPECT_EQ(set.supportedVersion, 2u);
  // Compared by address: an unknown field gets the shared receiver that ignores its data, so such
  // a line is skipped without an error.
  EXPECT_EQ(&receiver.StartField(0, "x-no-such-field"_cd), &DataReceiver::Ignore());
  EXPECT_TRUE(MastheadHeaderSetMaker::Fields().IsSorted());
  // A field added to the table or taken out of it needs this number changed too.
  EXPECT_EQ(MastheadHeaderSetMaker::Fields().Size(), 41u);
}

}  // namespace masthead_header_set_maker_test
