#include "Client/Evaluation/ContentStore/Notation.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace notation_test {

namespace {

constexpr std::int64_t kSecond = 1'000'000;

Notation Sample() {
  Notation notation(0x0102030405060708ULL, PersistentMessageLocationData{0x00210ff3, 0x11, 0x2233, 5});
  notation.SetDateTrue(Instant(1'700'000'000 * kSecond + 999'999));
  notation.SetDateFalse(Instant(1'700'000'001 * kSecond));
  notation.SetDateChanged(Instant(0x7f000000LL * kSecond + 1));
  notation.SetDateAnalyzed(Instant(2 * kSecond + 500'000));
  notation.SetReportSequence(0xa1b2c3d4);
  ActionState& action = notation.Action();
  action.StateFlags = 0x4321;
  action.Status = 0xe5;
  action.PersistentConstraint = 1;
  action.FirstActiveCount = 0x0203;
  action.ActiveCount = 0x0405;
  action.ActiveLineNumber = 0x0607;
  action.LastActiveLineNumber = -2;
  action.ExitCode = 0xdeadbeef;
  action.ActiveStartTime = Instant(1'700'000'000'123'457);
  action.LastActiveTime = Instant(-3);
  action.DistributionTime = Instant(0x0102030405060708LL);
  notation.SetActionTime(Instant(42));
  notation.SetActualDownloadSize(0xf0e0d0c0b0a09080ULL);
  return notation;
}

// The record as the stored layout defines it, written out by hand.
NotationBuffer Golden() {
  NotationBuffer bytes{};
  auto put = [&bytes](std::size_t at, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(value >> (8 * i));
  };
  put(0, 0x00210ff3, 4);
  put(4, 0x11, 4);
  put(8, 0x2233, 4);
  put(12, 5, 4);
  put(16, 0x0102030405060708ULL, 8);
  put(24, 1'700'000'000, 4);
  put(28, 1'700'000'001, 4);
  put(32, 0x7f000000, 4);
  put(36, 2, 4);
  put(40, 0xa1b2c3d4, 4);
  put(44, 0x4321, 2);
  put(46, 0xe5, 1);
  put(47, 1, 1);
  put(48, 0x0203, 2);
  put(50, 0x0405, 2);
  put(52, 0x0607, 2);
  put(54, 0xfffe, 2);
  put(56, 0xdeadbeef, 4);
  put(60, 1'700'000'000'123'457ULL, 8);
  put(68, static_cast<std::uint64_t>(-3), 8);
  put(76, 0x0102030405060708ULL, 8);
  put(84, 42, 8);
  put(92, 0xf0e0d0c0b0a09080ULL, 8);
  return bytes;
}

TEST(NotationRecord, PacksEveryFieldAtItsOffsetLittleEndian) {
  NotationBuffer buffer;
  buffer.fill(0xcc);
  Sample().Pack(buffer);
  NotationBuffer const golden = Golden();
  for (std::size_t i = 0; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], golden[i]) << "byte " << i;
}

TEST(NotationRecord, UnpackingDropsTheSubSecondsOfTheMessageDatesOnly) {
  Notation read;
  read.Unpack(Golden());
  EXPECT_EQ(read.CorvaneID(), 0x0102030405060708ULL);
  EXPECT_EQ(read.Flags(), 0x00210ff3u);
  EXPECT_EQ(read.LocationData().rangeStart, 0x11u);
  EXPECT_EQ(read.LocationData().rangeEnd, 0x2233u);
  EXPECT_EQ(read.LocationData().parentOffset, 5u);
  EXPECT_EQ(read.DateTrue(), Instant(1'700'000'000 * kSecond));
  EXPECT_EQ(read.DateFalse(), Instant(1'700'000'001 * kSecond));
  EXPECT_EQ(read.DateChanged(), Instant(0x7f000000LL * kSecond));
  EXPECT_EQ(read.DateAnalyzed(), Instant(2 * kSecond));
  EXPECT_EQ(read.ReportSequence(), 0xa1b2c3d4u);
  ActionState const& action = read.Action();
  EXPECT_EQ(action.StateFlags, 0x4321);
  EXPECT_EQ(action.Status, 0xe5);
  EXPECT_EQ(action.PersistentConstraint, 1);
  EXPECT_EQ(action.FirstActiveCount, 0x0203);
  EXPECT_EQ(action.ActiveCount, 0x0405);
  EXPECT_EQ(action.ActiveLineNumber, 0x0607);
  EXPECT_EQ(action.LastActiveLineNumber, -2);
  EXPECT_EQ(action.ExitCode, 0xdeadbeefu);
  EXPECT_EQ(action.ActiveStartTime, Instant(1'700'000'000'123'457));
  EXPECT_EQ(action.LastActiveTime, Instant(-3));
  EXPECT_EQ(action.DistributionTime, Instant(0x0102030405060708LL));
  EXPECT_EQ(read.ActionTime(), Instant(42));
  EXPECT_EQ(read.ActualDownloadSize(), 0xf0e0d0c0b0a09080ULL);

  NotationBuffer again;
  read.Pack(again);
  EXPECT_EQ(again, Golden());
}

// A record is refused when its range ends before it begins, or when it ends at offset 0, as
// the all-zero record of a row never written does. A part without a byte (nothing between two
// boundary lines) keeps an empty range at its place in the file, and its record must read back.
TEST(NotationRecord, ARangeEndingBeforeItBeginsOrAtZeroIsRefused) {
  struct Case {
    std::uint32_t start;
    std::uint32_t end;
    bool refused;
  };
  for (Case const c : {
           Case{0x11, 0x10, true},
           Case{0, 0, true},
           Case{0x11, 0, true},
           Case{0x11, 0x11, false},
           Case{0x11, 0x12, false},
           Case{0, 1, false},
       }) {
    NotationBuffer bytes = Golden();
    for (int i = 0; i < 4; ++i) {
      bytes[4 + static_cast<std::size_t>(i)] = static_cast<unsigned char>(c.start >> (8 * i));
      bytes[8 + static_cast<std::size_t>(i)] = static_cast<unsigned char>(c.end >> (8 * i));
    }
    Notation notation;
    if (c.refused) {
      EXPECT_THROW(notation.Unpack(bytes), InvalidNotation) << c.start << ".." << c.end;
      EXPECT_EQ(notation.CorvaneID(), 0u);
    } else {
      ASSERT_NO_THROW(notation.Unpack(bytes)) << c.start << ".." << c.end;
      EXPECT_EQ(notation.LocationData().rangeStart, c.start);
      EXPECT_EQ(notation.LocationData().rangeEnd, c.end);
    }
  }
  Notation notation;
  EXPECT_THROW(notation.Unpack(NotationBuffer{}), InvalidNotation);
}

TEST(NotationRecord, TransferKeepsTheRangeParentAndId) {
  Notation notation(99, PersistentMessageLocationData{0, 100, 200, 3});
  notation.Transfer(Golden());
  EXPECT_EQ(notation.CorvaneID(), 99u);
  EXPECT_EQ(notation.LocationData().rangeStart, 100u);
  EXPECT_EQ(notation.LocationData().rangeEnd, 200u);
  EXPECT_EQ(notation.LocationData().parentOffset, 3u);
  EXPECT_EQ(notation.Flags(), 0x00210ff3u);
  EXPECT_EQ(notation.Action().ExitCode, 0xdeadbeefu);
  EXPECT_EQ(notation.ActualDownloadSize(), 0xf0e0d0c0b0a09080ULL);
  EXPECT_EQ(notation.DateFalse(), Instant(1'700'000'001 * kSecond));
}

TEST(NotationState, ANewNotationWaitsAndIsDatedNow) {
  Instant const before = Instant::Now();
  Notation const notation(5, PersistentMessageLocationData{kMessageLeaf, 1, 2, 0});
  EXPECT_EQ(notation.Action().StateFlags, ActionState::kWaiting);
  EXPECT_GE(notation.DateChanged(), before);
  EXPECT_EQ(notation.Flags(), kMessageLeaf);
  EXPECT_EQ(notation.CorvaneID(), 5u);
}

struct RelevantCase {
  std::uint8_t status;
  std::uint8_t statusAfter;
};

class BecomingRelevant : public ::testing::TestWithParam<RelevantCase> {};

TEST_P(BecomingRelevant, StartsAFreshRelevancePeriod) {
  Notation notation;
  notation.SetUserRead(true);
  notation.SetExpired(true);
  ActionState& action = notation.Action();
  action.StateFlags = 0xffff;
  action.Status = GetParam().status;
  action.ActiveCount = 9;
  action.FirstActiveCount = 4;
  action.DistributionTime = Instant(5);
  notation.SetActionTime(Instant(6));
  Instant const before = Instant::Now();
  notation.SetRelevant(true);
  EXPECT_EQ(action.StateFlags, 0x74ff);
  EXPECT_EQ(action.Status, GetParam().statusAfter);
  EXPECT_EQ(action.ActiveCount, 0);
  EXPECT_EQ(action.FirstActiveCount, 4);
  EXPECT_EQ(action.DistributionTime, Instant());
  EXPECT_EQ(notation.ActionTime(), Instant());
  EXPECT_EQ(notation.Flags(), kMessageRelevant | kMessageHasBeenRelevant | kMessageExpired);
  EXPECT_GE(notation.DateTrue(), before);
}

INSTANTIATE_TEST_SUITE_P(Statuses, BecomingRelevant,
                         ::testing::Values(RelevantCase{8, 8}, RelevantCase{0, 0}, RelevantCase{7, 0},
                                           RelevantCase{9, 0}, RelevantCase{213, 0}));

TEST(NotationState, BecomingNotRelevantOnlyRecordsWhen) {
  Notation notation;
  notation.SetRelevant(true);
  notation.Action().StateFlags = 0x400;
  Instant const before = Instant::Now();
  notation.SetRelevant(false);
  EXPECT_EQ(notation.Flags(), kMessageHasBeenRelevant);
  EXPECT_EQ(notation.Action().StateFlags, 0x400);
  EXPECT_GE(notation.DateFalse(), before);
}

TEST(NotationState, TheTrashDateIsClearedWithTheTrash) {
  Notation notation;
  Instant const before = Instant::Now();
  notation.SetInTrash(true);
  EXPECT_TRUE(notation.Flag(kMessageInTrash));
  EXPECT_GE(notation.DateFalse(), before);
  notation.SetInTrash(false);
  EXPECT_FALSE(notation.Flag(kMessageInTrash));
  EXPECT_EQ(notation.DateFalse(), Instant());
}

TEST(ActionStates, StartingAndEndingRuns) {
  ActionState action;
  action.StateFlags = ActionState::kWaiting | ActionState::kExitCodeValid | 0x2;
  action.Status = 5;
  action.ExitCode = 3;
  action.SetActive();
  EXPECT_EQ(action.StateFlags, 0x402);
  EXPECT_EQ(action.Status, 0);
  EXPECT_EQ(action.FirstActiveCount, 1);
  EXPECT_EQ(action.ActiveCount, 1);
  EXPECT_EQ(action.ExitCode, 0u);
  action.SetActive();
  EXPECT_EQ(action.FirstActiveCount, 1);
  EXPECT_EQ(action.ActiveCount, 2);

  ActionState group;
  group.StateFlags = ActionState::kWaiting | ActionState::kExitCodeValid;
  group.ExitCode = 3;
  group.SetGroupActive();
  EXPECT_EQ(group.StateFlags, ActionState::kExitCodeValid | ActionState::kStarted);
  EXPECT_EQ(group.ExitCode, 3u);
  EXPECT_EQ(group.LastActiveLineNumber, -1);

  for (std::uint8_t status : {213, 215, 226, 228, 1}) {
    ActionState ending;
    ending.StateFlags = ActionState::kWaiting;
    ending.Status = status;
    ending.DistributionTime = Instant(9);
    ending.LastActiveLineNumber = 4;
    ending.SetGroupInactive();
    bool const keeps = status != 1;
    EXPECT_EQ(ending.StateFlags, keeps ? ActionState::kWaiting : 0) << int{status};
    EXPECT_EQ(ending.Status, keeps ? status : 0) << int{status};
    EXPECT_EQ(ending.LastActiveLineNumber, 0);
    EXPECT_EQ(ending.DistributionTime, Instant());
  }
}

}  // namespace

}  // namespace notation_test
