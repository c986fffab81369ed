// The operating system, processor, memory and swap phrases answered over a fixture system root:
// a Debian 12 machine, and that machine with files changed or missing.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/utsname.h>

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "Inspectors/Mac/System/OperatingSystemInspectors.h"
#include "Inspectors/Mac/System/ProcessorInspectors.h"
#include "tests/Inspectors/Mac/System/SystemTestRoot.h"

namespace system_inspectors_test {

using system_test::CpuInfo;
using system_test::kBrand;
using system_test::SystemRootTest;

// A file of the root replaced (text) or removed (nothing).
using Change = std::pair<std::string, std::optional<std::string>>;

// Evaluates operating system, processor, memory and swap phrases over a fixture root that
// describes one Debian 12 machine, and compares the printed answers. Each Question first edits
// that root, then asks one expression, so a row shows how a single source file affects the result.
// Further tests cover what the table cannot: values from the running kernel, the caching of
// version data, direct C++ calls and the processor identification leaves. Two small tables at the
// end exercise version numbers and family names without any files. Version data is loaded once, so
// edits to its source after a successful load need OSXVersionInfo::Forget.
struct Question {
  char const* name;
  // Applied in the listed order, which matters where a path changes its kind: MemInfoThatIsNoFile
  // first removes proc/meminfo and then writes proc/meminfo/x, turning the former file into a
  // directory.
  std::vector<Change> changes;
  std::string text;
  // The results of a parenthesized list are joined by a comma and a space, in the order asked. A
  // missing value is tested with "exists", so the row can still print the others. For example,
  // SwapTotal 2000 kB and SwapFree 500 kB give a size of 2048000, a used amount of 1500 * 1024 =
  // 1536000 and a free amount of 512000 bytes.
  std::string answer;
};

// Keeps failure output to the row's name; the changes may hold whole files.
void PrintTo(Question const& q, std::ostream* out) { *out << q.name; }

// SystemRootTest already brings the GoogleTest base class, so the parameter comes in through
// WithParamInterface. TestWithParam would add a second Test base and make its members ambiguous.
class SystemQuestionsTest : public SystemRootTest, public ::testing::WithParamInterface<Question> {};

// The edits happen in the test body, after the fixture's SetUp has laid out the standard machine.
// Each row therefore starts from the full set of files and never sees the changes of another row.
TEST_P(SystemQuestionsTest, Answers) {
  for (Change const& change : GetParam().changes) {
    // This tests whether a text was given at all, not whether it is empty: an empty text would
    // still write a file, and only nullopt removes one.
    if (change.second) {
      Write(change.first, *change.second);
    } else {
      Remove(change.first);
    }
  }
  // The expression is streamed as well, because the parameter printer shows nothing but the name.
  EXPECT_EQ(Evaluate(GetParam().text), GetParam().answer) << GetParam().text;
}

// At 9 + 2048 characters this exceeds what a brand string may hold. BrandTooLong expects both the
// brand and the family name derived from it to be absent, not shortened.
std::string const kLongBrand = "Intel(R) " + std::string(2048, 'X');

// Processors are numbered from 1, so 0 and 9 do not exist on this machine of eight. A patch number
// splits at 16 bits: 65537 is 1 * 65536 + 1, hence high 1 and low 1. HalfOnline and
// OneThreadPerCore both leave four processors online, and only the set "0,2,4,6" reports smt as
// not enabled. Free and used memory depend on each other's lines: without MemFree or Unevictable
// neither exists, though the size does. Free swap above the total removes the used amount rather
// than making it negative.
INSTANTIATE_TEST_SUITE_P(
    Debian12, SystemQuestionsTest,
    ::testing::Values(
        Question{"StringForm", {}, "operating system as string", "Debian GNU/Linux 12.11"},
        Question{"VersionNumbers",
                 {},
                 "(major version of it, minor version of it, build number of it, exists releaseid of it) of "
                 "operating system",
                 "12, 11, 0, False"},
        Question{"CodenameAndDisplayName",
                 {},
                 "(codename of it, display name of it, product info string of it) of operating system",
                 "bookworm, Debian GNU/Linux 12 (bookworm), bookworm"},
        Question{"BootTime", {}, "boot time of operating system = time \"14 Nov 2023 22:13:20 +0000\"", "True"},
        Question{"UptimeSinceBoot", {}, "uptime of operating system > 365 * day", "True"},
        Question{"Processors",
                 {},
                 "(family name of main processor, number of processors, exists processor 0, exists processor 9)",
                 "Core i7-9750H, 8, False, False"},
        Question{"Memory",
                 {},
                 "(size of ram, free amount of ram, used amount of ram, size of swap)",
                 "16777216000, 1024000000, 7168024576, 0"},
        Question{"NameAndVersions",
                 {},
                 "(name of it, version of it as string, release of it as string) of operating system",
                 "Debian GNU/Linux, 12.11, 12.11"},
        Question{"FixedFacts",
                 {},
                 "(linux of it, mac of it, unix of it, windows of it, embedded of it, little endian of it, big "
                 "endian of it) of operating system",
                 "True, False, False, False, False, True, False"},
        Question{"Uuid", {}, "uuid of operating system as string", "4c4c4544-0042-3510-8052-b4c04f333532"},
        Question{"UuidThatIsNone",
                 {{"sys/class/dmi/id/product_uuid", "Not Settable\n"}},
                 "exists uuid of operating system",
                 "False"},
        Question{"UuidMissing", {{"sys/class/dmi/id/product_uuid", std::nullopt}}, "exists uuid of operating system",
                 "False"},
        Question{"ReleaseIdentifier",
                 {{"etc/os-release", std::string(system_test::kOsRelease) + "BUILD_ID=20240610\n"}},
                 "(releaseid of operating system, operating system as string)",
                 "20240610, Debian GNU/Linux 12.11 (20240610)"},
        Question{"PatchBeyondSixteenBits",
                 {{"etc/debian_version", "12.0.65537\n"}},
                 "(build number of it, build number high of it, build number low of it) of operating system",
                 "65537, 1, 1"},
        Question{"PatchOne",
                 {{"etc/debian_version", "12.3.1\n"}},
                 "(build number of it, build number high of it, build number low of it) of operating system",
                 "1, 0, 1"},
        Question{"VersionIdAloneWhenTheDebianVersionIsAnother",
                 {{"etc/debian_version", "bookworm/sid\n"}},
                 "(version of it as string, major version of it, minor version of it, it as string) of operating system",
                 "12.0, 12, 0, Debian GNU/Linux 12.0"},
        Question{"NoOSRelease",
                 {{"etc/os-release", std::nullopt}},
                 "(exists name of it, exists (it as string), version of it as string, major version of it, codename "
                 "of it, display name of it) of operating system",
                 "False, False, 12.11, 12, Unknown, Linux"},
        Question{"NoVersionAtAll",
                 {{"etc/os-release", "NAME=\"Debian GNU/Linux\"\n"}, {"etc/debian_version", std::nullopt}},
                 "(exists version of it, exists (it as string), major version of it, build number of it) of "
                 "operating system",
                 "False, False, 0, 0"},
        Question{"NoBootTime",
                 {{"proc/stat", "cpu  1 2 3 4\nctxt 99\n"}},
                 "(exists boot time of it, exists uptime of it) of operating system",
                 "False, False"},
        Question{"BootTimeBeyondTheClock",
                 {{"proc/stat", "btime 9223372036854775807\n"}},
                 "exists boot time of operating system",
                 "False"},
        Question{"Registry", {}, "(exists registry, number of registries)", "False, 0"},
        Question{"ProcessorsByNumber",
                 {},
                 "(exists processor 1, exists processor 8, exists processor (-1), number of processors whose (brand "
                 "string of it = \"Intel(R) Core(TM) i7-9750H CPU @ 2.60GHz\"))",
                 "True, True, False, 8"},
        Question{"NoProcessorList",
                 {{"sys/devices/system/cpu/present", std::nullopt}},
                 "(number of processors, exists processor 1, exists main processor)",
                 "0, False, True"},
        Question{"VendorBrandAndSpeed",
                 {},
                 "(vendor name of it, brand string of it, speed of it as string, exists type of it) of main "
                 "processor",
                 "GenuineIntel, Intel(R) Core(TM) i7-9750H CPU @ 2.60GHz, 4500000000 hertz, False"},
        Question{"NoVendor",
                 {{"proc/cpuinfo", "processor\t: 0\nmodel name\t: Apple M1\n"}},
                 "(exists vendor name of it, brand string of it, family name of it) of main processor",
                 "False, Apple M1, Apple M1"},
        Question{"NoSpeed",
                 {{"sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", std::nullopt}},
                 "exists speed of main processor",
                 "False"},
        Question{"Identification",
                 {},
                 "(family of it, extended family of it, model of it, extended model of it, stepping of it, brand id "
                 "of it) of main processor",
                 "6, 0, 158, 9, 10, 0"},
        Question{"FeatureMasks",
                 {},
                 "(feature mask of it, extended feature mask of it) of main processor",
                 "9221959987971750911, 1241984796672"},
        Question{"XeonFamilyName",
                 {{"proc/cpuinfo", CpuInfo("Intel(R) Xeon(R) W-3245 CPU @ 3.20GHz")}},
                 "family name of main processor",
                 "Xeon W-3245"},
        Question{"MarkAtTheEnd",
                 {{"proc/cpuinfo", CpuInfo("Pentium(R)")}},
                 "family name of main processor = \"Pentium \"",
                 "True"},
        Question{"GenuineIntel",
                 {{"proc/cpuinfo", CpuInfo("Genuine Intel(R) CPU")}},
                 "family name of main processor",
                 "Genuine Intel CPU"},
        Question{"BrandTooLong",
                 {{"proc/cpuinfo", CpuInfo(kLongBrand)}},
                 "(exists brand string of it, exists family name of it) of main processor",
                 "False, False"},
        Question{"Packages",
                 {},
                 "(count of it, core of it, thread of it, smt capable of it, smt enabled of it) of cpupackage",
                 "1, 4, 8, True, True"},
        Question{"CoreCountOfTheAgent", {}, "(count of cpupackages) * (core of cpupackage)", "4"},
        Question{"NoSiblings",
                 {{"proc/cpuinfo", CpuInfo(kBrand, false)}},
                 "(exists count of it, exists thread of it, core of it, smt capable of it, smt enabled of it) of "
                 "cpupackage",
                 "False, False, 4, True, True"},
        Question{"HalfOnline",
                 {{"sys/devices/system/cpu/online", "0-3\n"}},
                 "(smt capable of it, smt enabled of it) of cpupackage",
                 "True, True"},
        Question{"OneThreadPerCore",
                 {{"sys/devices/system/cpu/online", "0,2,4,6\n"}},
                 "(smt capable of it, smt enabled of it) of cpupackage",
                 "True, False"},
        Question{"NoTopology",
                 {{"sys/devices/system/cpu/present", "8-9\n"}},
                 "(exists smt capable of it, exists count of it) of cpupackage",
                 "False, True"},
        Question{"NoSwapSpace",
                 {},
                 "(size of it, used amount of it, free amount of it) of swap",
                 "0, 0, 0"},
        Question{"RamNames",
                 {},
                 "(total amount of it = size of it, size of random access memory) of ram",
                 "True, 16777216000"},
        Question{"NoMemFree",
                 {{"proc/meminfo", "MemTotal: 2048 kB\nActive: 1 kB\nInactive: 1 kB\nUnevictable: 0 kB\n"}},
                 "(size of ram, exists free amount of ram, exists used amount of ram)",
                 "2097152, False, False"},
        Question{"NothingFreeNothingListed",
                 {{"proc/meminfo", "MemTotal: 2048 kB\nMemFree: 0 kB\nActive: 0 kB\nInactive: 0 kB\nUnevictable: 0 kB\n"}},
                 "(free amount of ram, used amount of ram)",
                 "0, 0"},
        Question{"NoUnevictable",
                 {{"proc/meminfo", "MemTotal: 2048 kB\nMemFree: 1 kB\nActive: 1 kB\nInactive: 1 kB\n"}},
                 "(size of ram, exists free amount of ram, exists used amount of ram)",
                 "2097152, False, False"},
        Question{"NoMemInfo",
                 {{"proc/meminfo", std::nullopt}},
                 "(exists size of ram, exists free amount of ram, exists size of swap, exists used amount of swap)",
                 "False, False, False, False"},
        Question{"Swap",
                 {{"proc/meminfo", "SwapTotal: 2000 kB\nSwapFree: 500 kB\n"}},
                 "(size of it, total amount of it, used amount of it, free amount of it) of swap",
                 "2048000, 2048000, 1536000, 512000"},
        Question{"SwapWithoutFree",
                 {{"proc/meminfo", "SwapTotal: 2000 kB\n"}},
                 "(size of it, exists used amount of it, exists free amount of it) of swap",
                 "2048000, False, False"},
        Question{"SwapFreeBeyondTotal",
                 {{"proc/meminfo", "SwapTotal: 2000 kB\nSwapFree: 3000 kB\n"}},
                 "(exists used amount of it, free amount of it) of swap",
                 "False, 3072000"},
        Question{"MemInfoThatIsNoFile",
                 {{"proc/meminfo", std::nullopt}, {"proc/meminfo/x", "MemTotal: 2048 kB\n"}},
                 "exists size of ram",
                 "False"}));

// These fields come from the machine running the test and not from the fixture root, so the
// expected values have to be fetched with uname at run time.
TEST_F(SystemRootTest, UnameFieldsAreTheKernels) {
  struct utsname names {};
  ASSERT_EQ(::uname(&names), 0);
  // Both properties are expected to give the same utsname field, machine.
  EXPECT_EQ(Evaluate("(architecture of it, machine of it) of operating system"),
            std::string(names.machine) + ", " + names.machine);
  // The "build" property is the utsname version field, not its release. The comparison is made
  // inside the expression, so the test does not depend on how such a long string would be printed.
  EXPECT_EQ(Evaluate("build of operating system = \"" + std::string(names.version) + "\""), "True");
}

// The order of steps is the test. A failed load must not be remembered, or the fallback file
// written next would never be seen; a successful one must be remembered until Forget is called.
TEST_F(SystemRootTest, LoadsOnFirstUseAndAgainAfterAFailure) {
  // With etc/os-release gone and nothing yet at usr/lib/os-release, the first load has no source
  // and fails.
  Remove("etc/os-release");
  EXPECT_EQ(Evaluate("exists name of operating system"), "False");
  // The second location is used only as a fallback. Finding "First" proves both that it is read
  // and that the earlier failure was not kept.
  Write("usr/lib/os-release", "NAME=First\n");
  EXPECT_EQ(Evaluate("name of operating system"), "First");
  // Loaded once: a later edit is not seen until the state is forgotten.
  Write("etc/os-release", "NAME=Second\n");
  EXPECT_EQ(Evaluate("name of operating system"), "First");
  // Both files exist by now, so the answer "Second" also shows that etc/os-release takes
  // precedence over the one under usr/lib.
  OSXVersionInfo::Forget();
  EXPECT_EQ(Evaluate("name of operating system"), "Second");
}

// Calls the functions below the query language directly, to see the values and exceptions that
// "exists" would turn into True or False.
TEST_F(SystemRootTest, DirectCallsReadTheSameSources) {
  EXPECT_EQ(BootSecondsSince1970(), 1700000000);
  EXPECT_EQ(BuildVersion::getMacOSSystemVersionMajor(), 12);
  EXPECT_EQ(BuildVersion::getMacOSSystemVersionMinor(), 11);
  EXPECT_EQ(BuildVersion::getMacOSSystemVersionPatch(), 0);
  // The machine has no BUILD_ID. This function returns normally in that case, whereas
  // GetStringValue and ProductBuildVersion throw for the same missing entry, so callers of those
  // two have to be ready to catch.
  EXPECT_EQ(BuildVersion::getMacOSBuildNumber(), "");
  EXPECT_EQ(GetOSXVersionInfo().GetStringValue("VERSION_CODENAME"), "bookworm");
  // FailedToGetStringValue means the file was loaded but lacks the key; a file that could not be
  // loaded raises FailedToLoadOSXVersionDictionary instead, as checked at the end of this test.
  EXPECT_THROW(GetOSXVersionInfo().GetStringValue("BUILD_ID"), FailedToGetStringValue);
  EXPECT_THROW(GetOSXVersionInfo().ProductBuildVersion(), FailedToGetStringValue);
  // Follows the same steps as "uuid of operating system as string": world, operating system, uuid,
  // then its text.
  EXPECT_EQ(AsStringView(UuidAsString(Uuid_of(Os_of_world())).Ref()), "4c4c4544-0042-3510-8052-b4c04f333532");
  // No Forget is needed here: the boot time was read successfully just above, and removing the
  // file takes effect at once. It is read anew on each call and not cached.
  Remove("proc/stat");
  EXPECT_EQ(BootSecondsSince1970(), std::nullopt);
  Remove("etc/os-release");
  // The version data was loaded by the calls above, so without this the removed file would go
  // unnoticed and nothing would throw.
  OSXVersionInfo::Forget();
  EXPECT_THROW(GetOSXVersionInfo(), FailedToLoadOSXVersionDictionary);
  // A newly made object has to fail in the same way as the shared one. The statement covers
  // construction and lookup together, so it passes whichever of them throws.
  EXPECT_THROW(OSXVersionInfo().GetStringValue("NAME"), FailedToLoadOSXVersionDictionary);
}

TEST_F(SystemRootTest, MissingProcessorLeavesGiveNoValue) {
  // Empties the fixture's table of processor identification leaves before anything is asked. Each
  // property has to report no value then; a zero would be mistaken for a real answer, since the
  // standard machine has an extended family and a brand id of 0.
  m_cpuid.leaves.clear();
  EXPECT_EQ(Evaluate("(exists family of it, exists model of it, exists stepping of it, exists feature mask of it, "
                     "exists extended feature mask of it, exists brand id of it) of main processor"),
            "False, False, False, False, False, False");
}

// The index counts the dot-separated parts from zero, so index 1 of "12.11" is 11.
struct NumberCase {
  char const* version;
  unsigned index;
  std::int32_t number;
};

class VersionNumberTest : public ::testing::TestWithParam<NumberCase> {};

// NumberOf is given the text directly, so neither the fixture root nor the cached version data
// plays a part.
TEST_P(VersionNumberTest, ReadsTheLeadingDigitsOfEachPart) {
  EXPECT_EQ(BuildVersion::NumberOf(GetParam().version, GetParam().index), GetParam().number);
}

// Reading stops at the first character that is not a digit, so "12rc1" gives 12 and "trixie/sid"
// gives 0; a part that is not there is 0 too. Leading zeros are decimal, which makes "04" the
// number 4. Large values wrap to 32 bits instead of failing: 4294967297 is 2^32 + 1 and leaves 1,
// and 2147483648 is 2^31 and becomes INT32_MIN. Callers therefore cannot tell 0 from a missing
// part.
INSTANTIATE_TEST_SUITE_P(Cases, VersionNumberTest,
                         ::testing::Values(NumberCase{"12.11", 0, 12}, NumberCase{"12.11", 1, 11},
                                           NumberCase{"12.11", 2, 0}, NumberCase{"22.04", 1, 4},
                                           NumberCase{"3.18.4", 2, 4}, NumberCase{"trixie/sid", 0, 0},
                                           NumberCase{"12rc1.5", 0, 12}, NumberCase{"", 0, 0},
                                           NumberCase{"4294967297.1", 0, 1}, NumberCase{"2147483648", 0, INT32_MIN}));

// The expected family is compared exactly, blanks included, because a trailing blank is part of
// some results.
struct FamilyCase {
  char const* brand;
  char const* family;
};

class FamilyNameTest : public ::testing::TestWithParam<FamilyCase> {};

TEST_P(FamilyNameTest, ShortensTheBrand) {
  EXPECT_EQ(FamilyNameOfBrand(GetParam().brand), GetParam().family);
}

// A mark such as (R) or (tm) turns into one blank, together with a blank that follows it:
// "Pentium(R)" ends in a blank and "(R)(R)" is two. "(Tm)" in mixed case is left alone. A leading
// "Intel" or "AMD" goes, and so does the tail from " CPU" or " Processor", which turns the first
// row into "Core i7-9750H". "Genuine Intel CPU" does not start with the vendor and keeps its
// ending, and "Intel CPU" keeps "CPU" as all that is left.
INSTANTIATE_TEST_SUITE_P(
    Cases, FamilyNameTest,
    ::testing::Values(FamilyCase{"Intel(R) Core(TM) i7-9750H CPU @ 2.60GHz", "Core i7-9750H"},
                      FamilyCase{"AMD Ryzen 7 3700X 8-Core Processor", "Ryzen 7 3700X 8-Core"},
                      FamilyCase{"Apple M1", "Apple M1"},
                      FamilyCase{"Intel(R) Xeon(R) W-3245 CPU", "Xeon W-3245"},
                      FamilyCase{"Pentium(R)", "Pentium "}, FamilyCase{"Genuine Intel(R) CPU", "Genuine Intel CPU"},
                      FamilyCase{"Intel(r) Atom(tm) x5", "Atom x5"}, FamilyCase{"Core(Tm) x", "Core(Tm) x"},
                      FamilyCase{"(R)(R)", "  "}, FamilyCase{"Intel CPU", "CPU"},
                      FamilyCase{"AMD EPYC 7B13", "EPYC 7B13"}, FamilyCase{"", ""}));

}  // namespace system_inspectors_test
