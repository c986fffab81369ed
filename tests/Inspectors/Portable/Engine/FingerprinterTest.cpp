/*
 * Tests how fingerprints are built, stored and checked again later, and how the process-wide lists
 * of global dependencies and inspector caches behave. A Fingerprinter gathers a 32-bit sum and a
 * dependency mask; FingerprintGlobalBits then folds in the state of the masked dependencies and a
 * week count to give the check word that SeemsUnchanged compares. The dependency tests share the
 * states array: a test writes a value there, a Mix function reads it when the engine calls it, and
 * the test inspects the call count or context afterwards. Dependency numbers follow from the whole
 * list, so the built-in dependencies have to be removed before a test registers its own and put
 * back when it ends. The cache tests work alike, with clear functions that write to a shared log.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "Core/Buffers.h"
#include "Crypto/Checksum/ChecksumReceiver.h"
#include "Inspectors/Mac/System/ComputerInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/IntegerInspectors.h"
#include "Inspectors/Portable/Engine/BuiltIn/UnsignedIntegerInspectors.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/Fingerprinter.h"
#include "Inspectors/Portable/Engine/GlobalDependency.h"
#include "Inspectors/Portable/Engine/InspectorCache.h"
#include "Inspectors/Portable/Engine/InspectorContext.h"
#include "Inspectors/Portable/Time/DateInspectors.h"
#include "Inspectors/Portable/Time/TimeZoneInspectors.h"

namespace fingerprinter_test {

namespace {

// A week in microseconds: 7 * 86,400 * 1,000,000. The slice below is exactly 1/1024 of it
// (590,625,000 * 1024 = 604,800,000,000), so slice arithmetic leaves no remainder.
constexpr std::int64_t kWeek = 604'800'000'000;
constexpr std::int64_t kWeekSlice = 590'625'000;

// Computes the CRC-24 directly through the receiver, without a Fingerprinter, so that expected
// sums do not depend on the class under test.
std::uint32_t Crc24(ConstData bytes) {
  CRC24 crc;
  crc.Receive(bytes);
  return crc.Value();
}

// ---- Accumulation

TEST(Fingerprinter, ByteRangeAddsItsCrc24AndMarksByteData) {
  struct Case {
    char const* bytes;
    std::uint32_t sum;
  };
  // The empty range adds the CRC-24 of nothing; "123456789" is the CRC's check input.
  for (Case const& c : {Case{"", 0xB704CE}, Case{"123456789", 0x21CF02}}) {
    Fingerprinter fingerprinter;
    std::string const bytes(c.bytes);
    Fingerprint_Byte_Range(fingerprinter, bytes.data(), bytes.data() + bytes.size());
    EXPECT_EQ(fingerprinter.Sum(), c.sum) << c.bytes;
    EXPECT_EQ(fingerprinter.DependencyMask(), Fingerprinter::kByteDataBit) << c.bytes;
  }
}

TEST(Fingerprinter, AnIntegerAddsTheByteRangeOfItsEightBytesLeastSignificantFirst) {
  // The patterns include zero, all bits set and the sign bit alone, where a sign extension or a
  // signed conversion would show up as a different byte.
  for (std::uint64_t const bits : {std::uint64_t{0}, std::uint64_t{1}, ~std::uint64_t{0}, std::uint64_t{0x0102030405060708},
                                   std::uint64_t{0x8000000000000000}, std::uint64_t{0x00FF00FF12345678}}) {
    unsigned char bytes[8];
    // Shifting by 8 * i puts the lowest byte first whatever the byte order of the machine:
    // 0x0102030405060708 becomes 08 07 06 05 04 03 02 01.
    for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(bits >> (8 * i));
    Fingerprinter ranged;
    Fingerprint_Byte_Range(ranged, bytes, bytes + sizeof bytes);
    Fingerprinter signedValue;
    signedValue << integer(static_cast<std::int64_t>(bits));
    Fingerprinter unsignedValue;
    unsignedValue << uinteger(bits);
    EXPECT_EQ(signedValue.Sum(), ranged.Sum()) << bits;
    EXPECT_EQ(unsignedValue.Sum(), ranged.Sum()) << bits;
    EXPECT_EQ(signedValue.DependencyMask(), Fingerprinter::kByteDataBit) << bits;
    EXPECT_EQ(unsignedValue.DependencyMask(), Fingerprinter::kByteDataBit) << bits;
  }
}

TEST(Fingerprinter, ConstantMultipliesBySeventeenModuloTwoToThe32) {
  Fingerprinter fingerprinter;
  fingerprinter.AccumulateConstant(2);
  fingerprinter.AccumulateConstant(5);
  // From a sum of 0: 0 * 17 + 2 = 2, then 2 * 17 + 5 = 39. Constants leave the mask at 0, since
  // they are no byte data.
  EXPECT_EQ(fingerprinter.Sum(), 39u);
  EXPECT_EQ(fingerprinter.DependencyMask(), 0u);

  Fingerprinter wrapping;
  Fingerprint_Byte_Range(wrapping, "x", "x" + 1);  // some sum below 2^24
  std::uint32_t expected = wrapping.Sum();
  // Four rounds multiply the starting sum by 17^4 = 83,521, so a start above roughly 51,400 passes
  // 2^32. The expected value is unsigned too and wraps in the same way.
  for (int i = 0; i < 4; ++i) {
    wrapping.AccumulateConstant(255);
    expected = expected * 17u + 255u;
  }
  EXPECT_EQ(wrapping.Sum(), expected);
}

TEST(Fingerprinter, RangesBetweenConstantsAddUpInAnyOrderButConstantsOrderThem) {
  // Treats "|" as the constant 7 and any other item as a byte range, so a list of strings spells
  // out a sequence of accumulations.
  auto run = [](std::vector<std::string> const& items) {
    Fingerprinter f;
    for (std::string const& item : items) {
      if (item == "|")
        f.AccumulateConstant(7);
      else
        f.Accumulate(ConstData(item));
    }
    return f.Sum();
  };
  // With CRCs A, B and E, both sides come to (A + B) * 17 + 7 + E, because plain addition ignores
  // order until a constant multiplies the sum.
  EXPECT_EQ(run({"ab", "cd", "|", "ef"}), run({"cd", "ab", "|", "ef"}));
  // Here the sides are 17A + 7 + C and 17C + 7 + A. They differ by 16 * (A - C), which is not 0
  // modulo 2^32 for two different 24-bit CRCs.
  EXPECT_NE(run({"ab", "|", "cd"}), run({"cd", "|", "ab"}));
  // Each range gets a CRC of its own, so splitting a range changes the sum.
  EXPECT_NE(run({"abcd"}), run({"ab", "cd"}));
}

TEST(Fingerprinter, CombineAddsSumsAndOrsMasksAndResetClears) {
  Fingerprinter a;
  a.AccumulateConstant(3);
  Fingerprinter b;
  b.Accumulate("z"_cd);
  a.Combine(b);
  // Combine adds the other sum without multiplying by 17; that factor belongs to
  // AccumulateConstant.
  EXPECT_EQ(a.Sum(), 3u + Crc24("z"_cd));
  EXPECT_EQ(a.DependencyMask(), Fingerprinter::kByteDataBit);
  a.Reset();
  EXPECT_EQ(a.Sum(), 0u);
  EXPECT_EQ(a.DependencyMask(), 0u);
}

TEST(Fingerprinter, SameDataAlongTheSamePathGivesEqualWords) {
  auto evaluate = [] {
    Fingerprinter f;
    f.AccumulateConstant(1);
    f.Accumulate("file.txt"_cd);
    f.AccumulateConstant(4);
    f.Accumulate("1024"_cd);
    return InspectionFingerprint{0b101, f.Sum(), f.DependencyMask(), 0};
  };
  EXPECT_EQ(evaluate(), evaluate());
}

// ---- Stored form

TEST(InspectionFingerprint, FlattensToFourBigEndianWordsAndReadsBack) {
  // The words have distinct bytes and some have the top bit set, so a swapped byte, a swapped word
  // or a sign extension would change the result.
  InspectionFingerprint const fingerprint{0x01020304, 0xA0B0C0D0, 0x80000001, 0xFFFFFFFE};
  FlatInspectionFingerprint const flat = Flatten(fingerprint);
  FlatInspectionFingerprint const expected{0x01, 0x02, 0x03, 0x04, 0xA0, 0xB0, 0xC0, 0xD0,
                                           0x80, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFE};
  EXPECT_EQ(flat, expected);

  // One byte more than the stored form needs: the reader has to stop after 16 and leave the 0x5A
  // unconsumed.
  std::array<unsigned char, 17> bytes{};
  std::copy(flat.begin(), flat.end(), bytes.begin());
  bytes[16] = 0x5A;
  ConstBuffer buffer(ConstData(bytes.data(), bytes.size()));
  EXPECT_EQ(ReadInspectionFingerprint(buffer), fingerprint);
  EXPECT_EQ(buffer.ConsumedLength(), 16u);
}

TEST(InspectionFingerprint, ReadingFewerThanSixteenBytesThrowsAndConsumesNothing) {
  std::array<unsigned char, 15> bytes{};
  ConstBuffer buffer(ConstData(bytes.data(), bytes.size()));
  EXPECT_THROW(ReadInspectionFingerprint(buffer), ConstDataTooSmall);
  // The read is all or nothing: after the throw the buffer still stands at its start, not after
  // the three whole words that 15 bytes could have supplied.
  EXPECT_EQ(buffer.ConsumedLength(), 0u);
}

// ---- Global dependencies
//
// The dependency list is process-wide; these tests assume that nothing in the test program
// registers a dependency of its own, so the numbers they see are the absolute ones.

// The state of every test dependency: what its function mixes in, and how often it ran.
struct DependencyState {
  std::string value;
  // Lets a test tell a dependency that was merely noted in the mask from one whose function really
  // ran.
  int calls = 0;
  // The inspector context in force during the latest call, or null if there was none or the
  // function has not run.
  InspectorContext const* sawContext = nullptr;
};
// Indexed by the template argument of Mix. The size has to match the number of mixers made below.
std::array<DependencyState, 40> states;

// A dependency function receives nothing but the fingerprinter, so it cannot be told which state
// to use. One instantiation per index builds that choice into the function pointer.
template <std::size_t I>
void Mix(Fingerprinter& fingerprinter) {
  DependencyState& state = states[I];
  ++state.calls;
  state.sawContext = Get_Generic_Inspector_Context();
  // The value goes in as a byte range, so running this function adds the CRC-24 of the value and
  // sets kByteDataBit.
  Fingerprint_Byte_Range(fingerprinter, state.value.data(), state.value.data() + state.value.size());
}

template <std::size_t... I>
constexpr std::array<DependencyFingerprintFunction, sizeof...(I)> MakeMixers(std::index_sequence<I...>) {
  return {&Mix<I>...};
}
constexpr auto mixers = MakeMixers(std::make_index_sequence<40>());

// Registers for the life of a test; names must outlive it (literals).
class ScopedDependency {
 public:
  ScopedDependency(char const* name, std::size_t stateIndex, std::string value = "state") {
    // The state is replaced before registration, which also resets the call count and the context
    // left by an earlier test using the same index.
    states[stateIndex] = DependencyState{std::move(value)};
    Register_Global_Dependency(&m_block, sizeof m_block, name, mixers[stateIndex]);
  }
  // The list points into m_block, so the block must leave it before the member's storage goes
  // away.
  ~ScopedDependency() { Unregister_Global_Dependency(&m_block); }
  // A copy would hold a block at an address that was never registered, and its destructor would
  // try to unregister it.
  ScopedDependency(ScopedDependency const&) = delete;
  ScopedDependency& operator=(ScopedDependency const&) = delete;

  GlobalDependencyRegistrationBlock const& Block() const { return m_block; }
  std::uint32_t Number() const {
    // Numbers depend on the whole list and shift when a dependency comes or goes, so they are
    // settled before this one is read.
    FixDependencyNumbers();
    return m_block.Dependency().Number();
  }

 private:
  GlobalDependencyRegistrationBlock m_block{};
};

// The built-in families register dependencies of their own ("TimeZoneDependency",
// "CurrentDateDependency", "StableComputerNameProperties"); they are set aside while a test numbers its own from an empty list,
// and registered again in the same blocks afterwards.
class BuiltInDependenciesSetAside {
 public:
  // Works in two passes: it first collects the matching blocks, then unregisters them.
  // Unregistering inside the first loop would change the count and the numbers that the loop is
  // walking through.
  BuiltInDependenciesSetAside() {
    for (std::uint32_t n = 0; n < GlobalDependencyCount(); ++n) {
      GlobalDependency const* dependency = FindGlobalDependency(n);
      if (!dependency) continue;
      for (BuiltIn const& builtIn : kBuiltIns) {
        if (dependency->Name() == ConstData(std::string_view(builtIn.name))) {
          // The record is built at the start of its block.
          m_setAside.push_back(SetAside{
              reinterpret_cast<GlobalDependencyRegistrationBlock*>(const_cast<GlobalDependency*>(dependency)),
              &builtIn});
        }
      }
    }
    for (SetAside const& entry : m_setAside) Unregister_Global_Dependency(entry.block);
  }
  ~BuiltInDependenciesSetAside() {
    for (SetAside const& entry : m_setAside) {
      // The name and function come from the table, since SetAside keeps no copy of the
      // dependency's record. The size is the declared size of a block, as only its address was
      // saved.
      Register_Global_Dependency(entry.block, GlobalDependencyRegistrationBlock::kDeclaredSize,
                                 entry.builtIn->name, entry.builtIn->function);
    }
  }
  // A copy would register the same blocks a second time on destruction.
  BuiltInDependenciesSetAside(BuiltInDependenciesSetAside const&) = delete;
  BuiltInDependenciesSetAside& operator=(BuiltInDependenciesSetAside const&) = delete;

 private:
  struct BuiltIn {
    char const* name;
    DependencyFingerprintFunction function;
  };
  // Names must equal the registered ones byte for byte, and the functions are what the
  // dependencies run with after being put back. A built-in dependency missing here stays
  // registered and makes the count check in SetUp fail.
  static constexpr BuiltIn kBuiltIns[] = {{"TimeZoneDependency", &DependsOnLocalTimeZone},
                                          {"CurrentDateDependency", &DependsOnCurrentDate},
                                          {"StableComputerNameProperties", &FingerprintComputerName}};
  // Neither pointer is owned: the block belongs to whoever registered it, and builtIn points into
  // the static table.
  struct SetAside {
    GlobalDependencyRegistrationBlock* block;
    BuiltIn const* builtIn;
  };
  std::vector<SetAside> m_setAside;
};

// Gives each test an empty dependency list. The test's own ScopedDependency objects are locals of
// its body, so they are gone before TearDown checks that the list is empty again.
class GlobalDependencies : public testing::Test {
 protected:
  void SetUp() override {
    m_builtIn.emplace();
    ASSERT_EQ(GlobalDependencyCount(), 0u);
  }
  void TearDown() override {
    EXPECT_EQ(GlobalDependencyCount(), 0u);
    // Has to follow the count check, because destroying the object registers the built-in
    // dependencies again.
    m_builtIn.reset();
  }

 private:
  // Optional so that SetUp and TearDown decide when the dependencies are removed and restored,
  // rather than the fixture's construction and destruction.
  std::optional<BuiltInDependenciesSetAside> m_builtIn;
};

TEST_F(GlobalDependencies, AreNumberedByNameOrderWhateverTheRegistrationOrder) {
  ScopedDependency b("Beta", 1);
  // Held by pointer so that it can be unregistered in the middle of the test, after which Beta
  // moves from 1 to 0 and Gamma from 2 to 1.
  auto a = std::make_unique<ScopedDependency>("Alpha", 0);
  ScopedDependency c("Gamma", 2);
  EXPECT_EQ(b.Number(), 1u);
  EXPECT_EQ(a->Number(), 0u);
  EXPECT_EQ(c.Number(), 2u);

  a.reset();
  EXPECT_EQ(b.Number(), 0u);
  EXPECT_EQ(c.Number(), 1u);
  EXPECT_EQ(GlobalDependencyCount(), 2u);
  EXPECT_EQ(FindGlobalDependency(0), &b.Block().Dependency());
  EXPECT_EQ(FindGlobalDependency(2), nullptr);
}

TEST_F(GlobalDependencies, AShorterNameSortsBeforeALongerOneWithTheSameBeginning) {
  ScopedDependency longer("TimeZoneDependency", 0);
  ScopedDependency shorter("TimeZone", 1);
  ScopedDependency high("\xC3\xA9tat", 2);  // bytes from 0x80 up sort after ASCII
  EXPECT_EQ(shorter.Number(), 0u);
  EXPECT_EQ(longer.Number(), 1u);
  // This needs an unsigned byte comparison: as a signed char, 0xC3 is negative and the name would
  // come first.
  EXPECT_EQ(high.Number(), 2u);
}

TEST_F(GlobalDependencies, NumbersUpToThirtyAreMaskBitsAndTheStateWaitsForTheCheck) {
  ScopedDependency first("A", 0);
  ScopedDependency second("B", 1);
  Fingerprinter fingerprinter;
  Fingerprint_Global(fingerprinter, second.Block());
  // "B" has number 1, so its bit is 1 << 1. The sum stays 0 and the function is not called, as the
  // state is mixed in when the check word is computed.
  EXPECT_EQ(fingerprinter.DependencyMask(), 0b10u);
  EXPECT_EQ(fingerprinter.Sum(), 0u);
  EXPECT_EQ(states[1].calls, 0);
}

TEST_F(GlobalDependencies, ANumberFromThirtyOneUpMixesTheStateInAtOnce) {
  // The two-digit names sort in the order of their indexes, so dependencies[i] gets number i.
  static char const* const names[] = {"D00", "D01", "D02", "D03", "D04", "D05", "D06", "D07",
                                      "D08", "D09", "D10", "D11", "D12", "D13", "D14", "D15",
                                      "D16", "D17", "D18", "D19", "D20", "D21", "D22", "D23",
                                      "D24", "D25", "D26", "D27", "D28", "D29", "D30", "D31"};
  std::vector<std::unique_ptr<ScopedDependency>> dependencies;
  for (std::size_t i = 0; i < std::size(names); ++i)
    dependencies.push_back(std::make_unique<ScopedDependency>(names[i], i, "value of " + std::to_string(i)));

  Fingerprinter thirtieth;
  Fingerprint_Global(thirtieth, dependencies[30]->Block());
  EXPECT_EQ(thirtieth.DependencyMask(), 1u << 30);
  EXPECT_EQ(thirtieth.Sum(), 0u);

  Fingerprinter thirtyFirst;
  Fingerprint_Global(thirtyFirst, dependencies[31]->Block());
  // Number 31 has no mask bit of its own to defer by, so its function runs immediately. The mask
  // then shows byte data and no trace of the dependency.
  EXPECT_EQ(thirtyFirst.Sum(), Crc24("value of 31"_cd));
  EXPECT_EQ(thirtyFirst.DependencyMask(), Fingerprinter::kByteDataBit);
  EXPECT_EQ(states[31].calls, 1);
}

TEST_F(GlobalDependencies, ConcurrentFirstUsesAgreeOnTheNumbers) {
  ScopedDependency c("C", 2);
  ScopedDependency a("A", 0);
  ScopedDependency b("B", 1);
  std::array<std::uint32_t, 4> masks{};
  {
    // No number has been asked for yet, so the threads compete to be first. Each writes its own
    // element of masks, and the jthreads join at the end of this scope, before the masks are read.
    std::vector<std::jthread> threads;
    for (std::uint32_t& mask : masks)
      threads.emplace_back([&mask, &c] {
        Fingerprinter f;
        Fingerprint_Global(f, c.Block());
        mask = f.DependencyMask();
      });
  }
  for (std::uint32_t mask : masks) EXPECT_EQ(mask, 0b100u);
}

// ---- Check word

TEST_F(GlobalDependencies, CheckWordFlipsExactlyAtTheShiftedWeekBoundary) {
  struct Case {
    std::uint32_t sum;
    std::int64_t weeks;
  };
  for (Case const& c : {Case{0, 2900}, Case{1023, 2900}, Case{0x12345678, 1}, Case{0xFFFFFFFF, 3000}}) {
    // The sum modulo 1024 decides how many slices early the week changes for this sum. For 1023
    // the shift is 1023 slices, so the change to week 2900 comes one slice after week 2899 begins.
    std::int64_t const slice = std::int64_t(c.sum % 1024) * kWeekSlice;
    Instant const boundary(c.weeks * kWeek - slice);
    std::uint32_t const before = FingerprintGlobalBits(0, c.sum, boundary - TimeInterval(1));
    std::uint32_t const at = FingerprintGlobalBits(0, c.sum, boundary);
    // The addition is modulo 2^32: a sum of 0xFFFFFFFF with week 3000 gives 2999.
    EXPECT_EQ(at, c.sum + std::uint32_t(c.weeks)) << c.sum;
    EXPECT_EQ(before, at - 1) << c.sum;
    // The last microsecond of the shifted week still gives the same word.
    EXPECT_EQ(FingerprintGlobalBits(0, c.sum, boundary + TimeInterval(kWeek - 1)), at) << c.sum;
  }
}

// The clock of a stream gives the word the full computation gives, for every slice of the week,
// at instants on both sides of week boundaries, before the epoch and where the shift would wrap.
TEST(CheckWordClock, GivesTheFullComputationsWordForEverySlice) {
  std::int64_t const weekStart = 2900 * kWeek;
  std::int64_t const instants[] = {0,
                                   1,
                                   kWeekSlice - 1,
                                   kWeekSlice,
                                   weekStart - 1,
                                   weekStart,
                                   weekStart + 1,
                                   weekStart + kWeekSlice / 2,
                                   weekStart + kWeek - kWeekSlice,
                                   weekStart + kWeek - 1,
                                   -1,
                                   -kWeek - 7,
                                   INT64_MAX - kWeek,
                                   INT64_MAX - kWeek + 1,
                                   INT64_MAX,
                                   INT64_MIN};
  // The low ten bits are zero in each value, so OR-ing in the slice makes total % 1024 equal to
  // it. With the largest value, adding a week count such as 2900 wraps past 2^32.
  std::uint32_t const highBits[] = {0, 0x12345400, 0xFFFFFC00};
  for (std::int64_t const us : instants) {
    CheckWordClock const clock{Instant(us)};
    for (std::uint32_t const high : highBits) {
      for (std::uint32_t slice = 0; slice < 1024; ++slice) {
        std::uint32_t const total = high | slice;
        ASSERT_EQ(clock.Word(total), CheckWord(total, Instant(us))) << us << " " << total;
      }
    }
  }
}

// A clock covers the instants of its slice of the week, where every word is the one it gives,
// and no other instant; a clock that is not divided covers none.
TEST(CheckWordClock, CoversTheInstantsOfItsSliceOfTheWeek) {
  // Shifts are whole slices, so all instants within one slice see the same week for a given total.
  // In slice 17, totals with a remainder of 1007 or more already count as week 2901 (17 + 1007 =
  // 1024), and smaller ones as week 2900.
  std::int64_t const sliceStart = 2900 * kWeek + 17 * kWeekSlice;
  struct Case {
    std::int64_t made;
    std::int64_t asked;
    bool covered;
  };
  Case const cases[] = {
      {sliceStart, sliceStart, true},
      {sliceStart + 5, sliceStart + kWeekSlice - 1, true},
      {sliceStart + kWeekSlice - 1, sliceStart, true},
      {sliceStart, sliceStart + kWeekSlice, false},
      {sliceStart, sliceStart - 1, false},
      {2900 * kWeek - 1, 2900 * kWeek, false},
      {0, kWeekSlice - 1, true},
      {-1, -1, false},
      {INT64_MAX - kWeek + 1, INT64_MAX - kWeek + 1, false},
  };
  for (Case const& c : cases) {
    CheckWordClock const clock{Instant(c.made)};
    EXPECT_EQ(clock.Covers(Instant(c.asked)), c.covered) << c.made << " " << c.asked;
    // Outside the covered slice the clock's words may differ from the full computation, so there
    // is nothing to compare.
    if (!c.covered) continue;
    // These totals go through every remainder modulo 1024, and so through every possible shift.
    for (std::uint32_t total = 0; total < 1024; ++total)
      ASSERT_EQ(clock.Word(total), CheckWord(total, Instant(c.asked))) << c.made << " " << c.asked << " " << total;
  }
}

TEST_F(GlobalDependencies, CheckWordMixesTheStateAndNameOfEveryMaskedDependency) {
  ScopedDependency zone("TimeZone", 0, "+0100");
  Instant const now(1'700'000'000'000'000);
  std::uint32_t const sum = 1000;

  // A masked dependency contributes two CRCs, that of its state and that of its name.
  std::uint32_t const x = sum + Crc24("+0100"_cd) + Crc24("TimeZone"_cd);
  // The shift comes from the mixed total x, not from the plain sum. This instant lies about 866.9
  // slices into week 2810, so a remainder of 158 or more gives week 2811.
  std::uint32_t const week =
      std::uint32_t((now.Microseconds() + std::int64_t(x % 1024) * kWeekSlice) / kWeek);
  EXPECT_EQ(FingerprintGlobalBits(1, sum, now), x + week);

  // Bits without a dependency are skipped.
  EXPECT_EQ(FingerprintGlobalBits(1 | (1u << 7), sum, now), x + week);
  EXPECT_EQ(FingerprintGlobalBits(1u << 7, sum, now), FingerprintGlobalBits(0, sum, now));

  std::uint32_t const stored = FingerprintGlobalBits(1, sum, now);
  // Mix reads the state when it is called, so the change takes effect without registering again.
  states[0].value = "+0200";
  EXPECT_NE(FingerprintGlobalBits(1, sum, now), stored);
}

// ---- The context-only test

class PlainContext : public InspectorContext {};

TEST_F(GlobalDependencies, SeemsUnchangedWithoutAPathOnlyForTheEmptyFingerprint) {
  EXPECT_TRUE(SeemsUnchanged(InspectionFingerprint::Empty(), nullptr));
  EXPECT_FALSE(SeemsUnchanged(InspectionFingerprint::NotFingerprintable(), nullptr));
  // No dependency and no byte data are recorded here, yet the nonzero sum means the fingerprint is
  // not the empty one.
  EXPECT_FALSE(SeemsUnchanged(InspectionFingerprint{0, 5, 0, 0}, nullptr));
}

TEST_F(GlobalDependencies, SeemsUnchangedFollowsTheDependenciesUnderTheGivenContext) {
  ScopedDependency date("CurrentDate", 0, "14 Dec");
  PlainContext context;
  InspectionFingerprint fingerprint{1, 77, 1, 0};
  {
    // The check word has to be computed under the same context that SeemsUnchanged is given below,
    // because dependency functions can read it.
    InspectorContextMaintainer maintainer(&context);
    fingerprint.check = FingerprintGlobalBits(fingerprint.dependencyMask, fingerprint.sum);
  }
  EXPECT_TRUE(SeemsUnchanged(fingerprint, &context));
  EXPECT_EQ(states[0].sawContext, &context);
  // The given context is in force just for the duration of the call; afterwards the thread is back
  // to having none.
  EXPECT_EQ(Get_Generic_Inspector_Context(), nullptr);

  states[0].value = "15 Dec";
  EXPECT_FALSE(SeemsUnchanged(fingerprint, &context));
}

TEST_F(GlobalDependencies, SeemsUnchangedCallsNothingWhenByteDataWentIn) {
  ScopedDependency date("CurrentDate", 0);
  InspectionFingerprint const fingerprint{1, 77, 1 | Fingerprinter::kByteDataBit, 0};
  // Once byte data went in, the answer is no whatever the dependencies say, so the function of
  // "CurrentDate" is not run, as the call count shows.
  EXPECT_FALSE(SeemsUnchanged(fingerprint, nullptr));
  EXPECT_EQ(states[0].calls, 0);
}

// ---- Inspector caches

struct CacheLog {
  // One entry per call, in call order: the letter of the clear function and the limit it received.
  std::vector<std::pair<char, Instant>> calls;
};
CacheLog cacheLog;

// The letter tells the registered functions apart in the log; data is the pointer that was handed
// to Register_Cache.
template <char Name>
void ClearCache(Instant const& limit, void* data) {
  static_cast<CacheLog*>(data)->calls.emplace_back(Name, limit);
}

void ThrowingClear(Instant const&, void*) { throw NoSuchObject(); }

class InspectorCaches : public testing::Test {
 protected:
  // The log is a global and would otherwise still hold the calls of the previous test.
  void SetUp() override { cacheLog.calls.clear(); }
};

TEST_F(InspectorCaches, ClearingAllPassesTheLargestInstantInRegistrationOrder) {
  // Registered in the order 'b', 'a', so the expected log cannot come from sorting by letter.
  CacheRegistrationBlock second, first;
  Register_Cache(&second, sizeof second, &ClearCache<'b'>, &cacheLog);
  Register_Cache(&first, sizeof first, &ClearCache<'a'>, &cacheLog);
  ClearInspectorCaches(true);
  Instant const largest(std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(cacheLog.calls, (std::vector<std::pair<char, Instant>>{{'b', largest}, {'a', largest}}));
}

TEST_F(InspectorCaches, ClearingStalePassesTheCurrentInstant) {
  CacheRegistrationBlock block;
  Register_Cache(&block, sizeof block, &ClearCache<'a'>, &cacheLog);
  // The two readings bracket the instant taken inside the call. The comparisons allow equality
  // because successive clock readings may be the same.
  Instant const before = Instant::Now();
  ClearInspectorCaches(false);
  Instant const after = Instant::Now();
  ASSERT_EQ(cacheLog.calls.size(), 1u);
  EXPECT_GE(cacheLog.calls[0].second, before);
  EXPECT_LE(cacheLog.calls[0].second, after);
}

TEST_F(InspectorCaches, ABlockLeavesTheListWhenUnregisteredOrDestroyed) {
  CacheRegistrationBlock kept;
  Register_Cache(&kept, sizeof kept, &ClearCache<'k'>, &cacheLog);
  {
    CacheRegistrationBlock scoped;
    Register_Cache(&scoped, sizeof scoped, &ClearCache<'s'>, &cacheLog);
    CacheRegistrationBlock unregistered;
    Register_Cache(&unregistered, sizeof unregistered, &ClearCache<'u'>, &cacheLog);
    Unregister_Cache(&unregistered);
    // Unregistering a block that is no longer in the list has no effect. The other block, scoped,
    // is left registered so that its destructor has to remove it.
    Unregister_Cache(&unregistered);
  }
  ClearInspectorCaches(true);
  ASSERT_EQ(cacheLog.calls.size(), 1u);
  EXPECT_EQ(cacheLog.calls[0].first, 'k');
}

TEST_F(InspectorCaches, ATooSmallBlockThrowsAndRegistersNothing) {
  CacheRegistrationBlock block;
  // One byte less than the record needs. A null block fails with the same exception even though
  // the stated size is sufficient.
  EXPECT_THROW(Register_Cache(&block, sizeof(CacheRegistration) - 1, &ClearCache<'x'>, &cacheLog),
               CacheRegistrationBlockTooSmall);
  EXPECT_THROW(Register_Cache(nullptr, sizeof block, &ClearCache<'x'>, &cacheLog),
               CacheRegistrationBlockTooSmall);
  ClearInspectorCaches(true);
  EXPECT_TRUE(cacheLog.calls.empty());
}

TEST_F(InspectorCaches, AThrowingClearFunctionStopsThePassAndReleasesTheLock) {
  CacheRegistrationBlock thrower, after;
  // Registered first, so it throws before the pass reaches the second block and the log stays
  // empty.
  Register_Cache(&thrower, sizeof thrower, &ThrowingClear, nullptr);
  Register_Cache(&after, sizeof after, &ClearCache<'a'>, &cacheLog);
  EXPECT_THROW(ClearInspectorCaches(true), NoSuchObject);
  EXPECT_TRUE(cacheLog.calls.empty());

  // Without this the next pass would throw again, this time out of a thread function, which ends
  // the program.
  Unregister_Cache(&thrower);
  // Another thread can take the lock again.
  std::jthread([] { ClearInspectorCaches(true); }).join();
  EXPECT_EQ(cacheLog.calls.size(), 1u);
}

TEST(GlobalDependencyRegistration, ATooSmallBlockThrowsAndRegistersNothing) {
  // This test does not use the GlobalDependencies fixture, so it empties the list itself;
  // otherwise the final count would include the built-in dependencies.
  BuiltInDependenciesSetAside const builtIn;
  GlobalDependencyRegistrationBlock block{};
  EXPECT_THROW(Register_Global_Dependency(&block, sizeof(GlobalDependency) - 1, "Small", mixers[0]),
               GlobalDependencyRegistrationBlockTooSmall);
  EXPECT_THROW(Register_Global_Dependency(nullptr, sizeof block, "Null", mixers[0]),
               GlobalDependencyRegistrationBlockTooSmall);
  EXPECT_EQ(GlobalDependencyCount(), 0u);
}

}  // namespace

}  // namespace fingerprinter_test
