// A deferring guard receiver keeps its text back: it answers as a plain one does, and takes a
// previous answer that rests only on declared dependencies over from the check word alone.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Client/Evaluation/GuardReceivers/GuardReceiver.h"
#include "Inspectors/Portable/Engine/GlobalDependency.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "tests/Client/Evaluation/GuardReceivers/GuardStreamingTestSupport.h"

namespace deferred_guard_receiver_test {

namespace {

using guard_streaming_test::StreamGuards;

// A dependency whose state the test sets; its name sorts before every other one, so that it
// has a mask bit of its own.
unsigned char g_state = 1;
// How often the state was read.
int g_stateReadings = 0;
void FingerprintState(Fingerprinter& fingerprinter) {
  ++g_stateReadings;
  fingerprinter.AccumulateConstant(g_state);
}

class DeferredGuardReceiver : public ::testing::Test {
 protected:
  void SetUp() override { g_state = 1; }

  // A fingerprint that rests on the test's dependency alone, made with its current state.
  InspectionFingerprint OnTheDependency(std::uint32_t extraMask = 0) const {
    FixDependencyNumbers();
    std::uint32_t const mask = (std::uint32_t(1) << m_dependency.Block().Dependency().Number()) | extraMask;
    InspectionFingerprint fingerprint{1, 5, mask, 0};
    fingerprint.check = FingerprintGlobalBits(fingerprint.dependencyMask, fingerprint.sum);
    return fingerprint;
  }
  // A fingerprint on the dependency whose check word was made in the microsecond before
  // `boundary`, a word that the boundary's slice of the week does not give; its sum is 1024 or
  // more when no sum below finds such a word.
  InspectionFingerprint WordOfTheSliceBefore(Instant boundary) const {
    InspectionFingerprint fingerprint = OnTheDependency();
    std::uint32_t const state = GlobalDependencySum(fingerprint.dependencyMask);
    std::uint32_t sum = 0;
    while (sum < 1024 &&
           CheckWord(sum + state, boundary - TimeInterval(1)) == CheckWord(sum + state, boundary)) {
      ++sum;
    }
    fingerprint.sum = sum;
    fingerprint.check = CheckWord(sum + state, boundary - TimeInterval(1));
    return fingerprint;
  }
  // The property "aaa test state": the state, declaring the dependency.
  std::unique_ptr<GlobalProperty<integer>> StateProperty() const {
    static GlobalDependencyRegistrationBlock const* block = nullptr;
    block = &m_dependency.Block();
    auto property = std::make_unique<GlobalProperty<integer>>(
        "aaa test state", "aaa test states", [] { return integer(std::int64_t{g_state}); },
        [](Fingerprinter& fingerprinter) { Fingerprint_Global(fingerprinter, *block); });
    FixDependencyNumbers();
    return property;
  }
  static GuardResult Previous(InspectionFingerprint const& fingerprint) {
    GuardResult previous;
    previous.relevant = true;
    previous.fingerprint = fingerprint;
    return previous;
  }
  static GuardResult const& Tested(GuardReceiver& receiver, std::vector<std::string> const& guards,
                                   GuardResult const& previous) {
    receiver.Reset();
    StreamGuards(receiver, guards);
    receiver.Test(previous);
    return receiver.Result();
  }

  // A slice of the week, in microseconds.
  static constexpr std::int64_t kWeekSlice = 590'625'000;
  GlobalDependencyDefinition const m_dependency{"AAATestState", &FingerprintState};
};

TEST_F(DeferredGuardReceiver, AnswersAsAPlainReceiverDoes) {
  std::vector<std::vector<std::string>> const cases = {
      {"true"},
      {"1 = 2"},
      {"true", "false"},
      {"(true; true)", "2 > 1"},
      {"(("},
      {"1 / 0 = 1"},
      {},
      {"\"a\" = \"a\""},
  };
  GuardReceiver plain(nullptr);
  // One deferring receiver for every case: a reset between them forgets the last case's text.
  GuardReceiver deferred(nullptr);
  deferred.SetDeferred(true);
  for (auto const& guards : cases) {
    SCOPED_TRACE(guards.empty() ? std::string("no guard") : guards.front());
    for (GuardReceiver* receiver : {&plain, &deferred}) {
      receiver->Reset();
      StreamGuards(*receiver, guards);
      receiver->TestFingerprinted();
    }
    EXPECT_EQ(deferred.IsRelevant(), plain.IsRelevant());
    EXPECT_EQ(deferred.Result().fingerprint, plain.Result().fingerprint);
    EXPECT_EQ(deferred.Healthy(), plain.Healthy());
  }
}

TEST_F(DeferredGuardReceiver, TextReceivedAsUTF8KeepsItsPlaceAmongThePieces) {
  GuardReceiver deferred(nullptr);
  deferred.SetDeferred(true);
  deferred.Reset();
  deferred.Start();
  deferred.Receive(ConstData(std::string_view("\"caf")));
  deferred.ReceiveUTF8(UTF8Ref("\xC3\xA9\" = \"caf\xC3\xA9"));
  deferred.Receive(ConstData(std::string_view("\"")));
  deferred.ReceiveEnd();
  deferred.Test();
  EXPECT_TRUE(deferred.Healthy());
  EXPECT_TRUE(deferred.IsRelevant());
}

TEST_F(DeferredGuardReceiver, TurnedOffItBuildsTheTextItKept) {
  GuardReceiver receiver(nullptr);
  receiver.SetDeferred(true);
  receiver.Reset();
  StreamGuards(receiver, {"1 = 1"});
  receiver.SetDeferred(false);
  StreamGuards(receiver, {"2 = 2"});
  receiver.Test();
  EXPECT_TRUE(receiver.Healthy());
  EXPECT_TRUE(receiver.IsRelevant());
}

TEST_F(DeferredGuardReceiver, TakesAnAnswerOverFromTheCheckWordWithoutBuildingItsText) {
  GuardResult const previous = Previous(OnTheDependency());
  GuardReceiver deferred(nullptr);
  deferred.SetDeferred(true);
  // Text that would not even parse: the answer rests on the dependency alone.
  GuardResult const& result = Tested(deferred, {"(("}, previous);
  EXPECT_TRUE(result.reused);
  EXPECT_TRUE(result.relevant);
  // A plain receiver builds the text and finds it broken.
  GuardReceiver plain(nullptr);
  EXPECT_FALSE(Tested(plain, {"(("}, previous).reused);
  // Turned off, the receiver builds what it kept and behaves as a plain one.
  deferred.SetDeferred(false);
  EXPECT_FALSE(Tested(deferred, {"(("}, previous).reused);
}

TEST_F(DeferredGuardReceiver, ComparesAnAnswerThatRestsOnByteDataWithItsExpression) {
  InspectionFingerprint const bytes = OnTheDependency(Fingerprinter::kByteDataBit);
  GuardReceiver deferred(nullptr);
  deferred.SetDeferred(true);
  EXPECT_FALSE(Tested(deferred, {"(("}, Previous(bytes)).reused);
  EXPECT_FALSE(deferred.IsRelevant());
}

TEST_F(DeferredGuardReceiver, NeverTakesOverAnAnswerWithoutAGuardOrAPath) {
  GuardReceiver deferred(nullptr);
  deferred.SetDeferred(true);
  InspectionFingerprint pathless = OnTheDependency();
  pathless.path = 0;
  pathless.check = FingerprintGlobalBits(pathless.dependencyMask, pathless.sum);
  EXPECT_FALSE(Tested(deferred, {"false"}, Previous(pathless)).reused);
  EXPECT_FALSE(deferred.IsRelevant());
  // Without a guard the receiver is relevant on its own account.
  EXPECT_FALSE(Tested(deferred, {}, Previous(OnTheDependency())).reused);
  EXPECT_TRUE(deferred.IsRelevant());
}

TEST_F(DeferredGuardReceiver, ReadsADependencyStateOnceUntilToldToForgetIt) {
  GuardResult const previous = Previous(OnTheDependency());
  GuardReceiver deferred(nullptr);
  deferred.SetDeferred(true);
  EXPECT_TRUE(Tested(deferred, {"false"}, previous).reused);
  g_state = 2;
  // The state read before still holds...
  EXPECT_TRUE(Tested(deferred, {"false"}, previous).reused);
  // ...until the owner starts a new stretch of work: then the change shows.
  deferred.ForgetDependencyStates();
  GuardResult const& result = Tested(deferred, {"false"}, previous);
  EXPECT_FALSE(result.reused);
  EXPECT_FALSE(result.relevant);
  // A receiver that never read the state sees the new one at once.
  GuardReceiver fresh(nullptr);
  fresh.SetDeferred(true);
  EXPECT_FALSE(Tested(fresh, {"false"}, previous).reused);
  EXPECT_TRUE(Tested(fresh, {"false"}, Previous(OnTheDependency())).reused);
}

// The evaluations of one stretch make their check words on the states it read, once.
TEST_F(DeferredGuardReceiver, EvaluatesAStretchOnOneReadingOfEachState) {
  auto const property = StateProperty();
  GuardReceiver deferred(nullptr);
  deferred.SetDeferred(true);
  g_stateReadings = 0;
  std::vector<GuardResult> answers;
  for (int i = 0; i < 3; ++i) {
    answers.push_back(Tested(deferred, {"aaa test state = 1"}, GuardResult()));
    EXPECT_TRUE(answers.back().relevant);
    EXPECT_FALSE(answers.back().reused);
  }
  EXPECT_EQ(g_stateReadings, 1);
  // Their words hold on the states read afresh.
  deferred.ForgetDependencyStates();
  for (GuardResult const& answer : answers)
    EXPECT_TRUE(Tested(deferred, {"aaa test state = 1"}, answer).reused);
  EXPECT_EQ(g_stateReadings, 2);
  // A plain receiver reads the state for every evaluation.
  GuardReceiver plain(nullptr);
  for (int i = 0; i < 2; ++i) Tested(plain, {"aaa test state = 1"}, GuardResult());
  EXPECT_EQ(g_stateReadings, 4);
}

// An answer that rests on byte data is compared with its expression on the stretch's states too:
// a change of state within the stretch shows from the next one on.
TEST_F(DeferredGuardReceiver, ComparesAnAnswerOnTheStatesItsStretchRead) {
  auto const property = StateProperty();
  // Its values are hashed: byte data.
  GlobalProperty<integer> const hashed(
      "aaa test hashed", "aaa test hasheds", [] { return integer(std::int64_t{7}); }, nullptr);
  std::vector<std::string> const guard = {"aaa test state = 1 and aaa test hashed = 7"};
  GuardReceiver deferred(nullptr);
  deferred.SetDeferred(true);
  GuardResult const answer = Tested(deferred, guard, GuardResult());
  ASSERT_TRUE(answer.relevant);
  ASSERT_NE(answer.fingerprint.dependencyMask & Fingerprinter::kByteDataBit, 0u);
  g_state = 2;
  EXPECT_TRUE(Tested(deferred, guard, answer).reused);
  deferred.ForgetDependencyStates();
  GuardResult const& changed = Tested(deferred, guard, answer);
  EXPECT_FALSE(changed.reused);
  EXPECT_FALSE(changed.relevant);
}

// Every slice of the week that the low bits of a sum choose gives the word made with the clock
// now, also when the stretch of work keeps its dependency states, and a word that differs is
// not taken.
TEST_F(DeferredGuardReceiver, ChecksWordsOfEverySliceOfTheWeekOnOneReadingOfTheClock) {
  GuardReceiver deferred(nullptr);
  deferred.SetDeferred(true);
  for (int stretch = 0; stretch < 2; ++stretch) {
    deferred.ForgetDependencyStates();
    for (std::uint32_t sum = 0; sum < 2048; sum += 7) {
      InspectionFingerprint fingerprint = OnTheDependency();
      fingerprint.sum = sum;
      fingerprint.check = FingerprintGlobalBits(fingerprint.dependencyMask, fingerprint.sum);
      EXPECT_TRUE(Tested(deferred, {"false"}, Previous(fingerprint)).reused) << sum;
      fingerprint.check += 1;
      EXPECT_FALSE(Tested(deferred, {"false"}, Previous(fingerprint)).reused) << sum;
    }
  }
}

// A stretch of work keeps its dependency states but may outlast the slice of the week a check
// word rests on: a word made before that slice ended is not taken after it.
Instant g_now;
Instant TestNow() { return g_now; }

TEST_F(DeferredGuardReceiver, TakesNoWordOverOnceItsSliceOfTheWeekHasEnded) {
  // A slice boundary long before the host's clock, whose words no check on that clock gives.
  Instant const boundary(100'003 * kWeekSlice);
  InspectionFingerprint const fingerprint = WordOfTheSliceBefore(boundary);
  ASSERT_LT(fingerprint.sum, 1024u);

  struct Case {
    std::int64_t fromBoundary;
    bool reused;
  };
  Case const cases[] = {{-1, true}, {-kWeekSlice, true}, {0, false}, {kWeekSlice - 1, false}, {-1, true}, {1, false}};
  GuardReceiver deferred(nullptr, &TestNow);
  deferred.SetDeferred(true);
  deferred.ForgetDependencyStates();
  for (Case const& c : cases) {
    g_now = boundary + TimeInterval(c.fromBoundary);
    GuardResult const& result = Tested(deferred, {"false"}, Previous(fingerprint));
    EXPECT_EQ(result.reused, c.reused) << c.fromBoundary;
    EXPECT_EQ(result.relevant, c.reused) << c.fromBoundary;
  }
}

// A clock that lags the wall clock answers alone while it shows more than its lag of the slice
// still ahead; nearer the slice's end, and once the slice has changed, the wall clock decides.
Instant g_lagging;
int g_wallReadings = 0;
Instant CountedNow() {
  ++g_wallReadings;
  return g_now;
}
Instant TestLagging() { return g_lagging; }

TEST_F(DeferredGuardReceiver, ReadsTheWallClockOnlyWhereTheLaggingClockCannotTell) {
  std::int64_t const bound = GuardReceiver::kLaggingClockBound.Microseconds();
  Instant const boundary(100'003 * kWeekSlice);
  InspectionFingerprint const fingerprint = WordOfTheSliceBefore(boundary);
  ASSERT_LT(fingerprint.sum, 1024u);

  // Both clocks from the boundary; the lagging one never ahead and less than its bound behind.
  struct Case {
    std::int64_t lagging;
    std::int64_t now;
    bool reused;
    bool wallRead;
  };
  Case const cases[] = {
      // The first check has no slice yet.
      {-kWeekSlice / 2, -kWeekSlice / 2 + 10, true, true},
      {-kWeekSlice / 2, -kWeekSlice / 2 + 10, true, false},
      {-kWeekSlice + 1, -kWeekSlice + 2, true, false},
      {-bound - 1, -bound + 100, true, false},
      // A second before the end the wall clock is read: it may lie in the next slice.
      {-bound, -1, true, true},
      {-bound, 0, false, true},
      {-1, 5, false, true},
      // The wall clock set back: a lagging reading outside the slice tells nothing.
      {-1, -1, true, true},
      {1, bound / 2, false, true},
      {bound, bound + 1, false, false},
  };
  GuardReceiver deferred(nullptr, &CountedNow, &TestLagging);
  deferred.SetDeferred(true);
  deferred.ForgetDependencyStates();
  for (Case const& c : cases) {
    g_lagging = boundary + TimeInterval(c.lagging);
    g_now = boundary + TimeInterval(c.now);
    g_wallReadings = 0;
    GuardResult const& result = Tested(deferred, {"false"}, Previous(fingerprint));
    EXPECT_EQ(result.reused, c.reused) << c.lagging << " " << c.now;
    EXPECT_EQ(result.relevant, c.reused) << c.lagging << " " << c.now;
    EXPECT_EQ(g_wallReadings != 0, c.wallRead) << c.lagging << " " << c.now;
  }
  // Without a lagging clock every check reads the wall clock.
  GuardReceiver plain(nullptr, &CountedNow, nullptr);
  plain.SetDeferred(true);
  g_now = boundary - TimeInterval(kWeekSlice / 2);
  for (int i = 0; i < 2; ++i) {
    g_wallReadings = 0;
    EXPECT_TRUE(Tested(plain, {"false"}, Previous(fingerprint)).reused);
    EXPECT_EQ(g_wallReadings, 1);
  }
  // Given a wall clock of its own and no lagging one, a receiver reads its own clock for every
  // check, even where the system's clock lies in the same slice of the week.
  GuardReceiver own(nullptr, &CountedNow);
  own.SetDeferred(true);
  g_now = Instant::Now();
  InspectionFingerprint current = OnTheDependency();
  current.check = FingerprintGlobalBits(current.dependencyMask, current.sum, g_now);
  for (int i = 0; i < 2; ++i) {
    g_wallReadings = 0;
    EXPECT_TRUE(Tested(own, {"false"}, Previous(current)).reused);
    EXPECT_EQ(g_wallReadings, 1);
  }
}

// More sets of dependencies than the receiver keeps states for: each set still answers on its
// own dependencies' states.
TEST(DeferredGuardReceiverStates, MoreSetsThanPlacesAnswerOnTheirOwnStates) {
  static unsigned char states[6] = {1, 1, 1, 1, 1, 1};
  static void (*const functions[6])(Fingerprinter&) = {
      [](Fingerprinter& f) { f.AccumulateConstant(states[0]); }, [](Fingerprinter& f) { f.AccumulateConstant(states[1]); },
      [](Fingerprinter& f) { f.AccumulateConstant(states[2]); }, [](Fingerprinter& f) { f.AccumulateConstant(states[3]); },
      [](Fingerprinter& f) { f.AccumulateConstant(states[4]); }, [](Fingerprinter& f) { f.AccumulateConstant(states[5]); },
  };
  char const* const names[6] = {"AAAState0", "AAAState1", "AAAState2", "AAAState3", "AAAState4", "AAAState5"};
  std::vector<std::unique_ptr<GlobalDependencyDefinition>> dependencies;
  for (int i = 0; i < 6; ++i) dependencies.push_back(std::make_unique<GlobalDependencyDefinition>(names[i], functions[i]));
  FixDependencyNumbers();
  std::vector<GuardResult> previous;
  for (auto const& dependency : dependencies) {
    GuardResult result;
    result.relevant = true;
    result.fingerprint = {1, 9, std::uint32_t(1) << dependency->Block().Dependency().Number(), 0};
    result.fingerprint.check = FingerprintGlobalBits(result.fingerprint.dependencyMask, result.fingerprint.sum);
    previous.push_back(result);
  }
  GuardReceiver deferred(nullptr);
  deferred.SetDeferred(true);
  auto const reused = [&](GuardResult const& answer) {
    deferred.Reset();
    StreamGuards(deferred, {"false"});
    deferred.Test(answer);
    return deferred.Result().reused;
  };
  for (int round = 0; round < 3; ++round)
    for (std::size_t i = 0; i < previous.size(); ++i) EXPECT_TRUE(reused(previous[i])) << round << " " << i;
  states[5] = 2;
  deferred.ForgetDependencyStates();
  for (std::size_t i = 0; i < previous.size(); ++i) EXPECT_EQ(reused(previous[i]), i != 5) << i;
}

}  // namespace

}  // namespace deferred_guard_receiver_test
