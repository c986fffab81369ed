// What the guard receivers ask of the context they evaluate in: the pacing port's too-soon
// timer restarts with each new expression, the query receiver reports the port's sleep time,
// and the engine's caches are cleared as each kind of receiver requires.

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <string>

#include "Client/Evaluation/GuardReceivers/GuardReceiver.h"
#include "Client/Evaluation/GuardReceivers/StringGuardReceiver.h"
#include "Client/Evaluation/GuardReceivers/yoqGuardReceiver.h"
#include "Inspectors/Portable/Engine/InspectorCache.h"
#include "tests/Inspectors/Portable/Client/TestInterrupterPort.h"

namespace {

using interrupter_test::manualNow;
using interrupter_test::PacedContext;
using interrupter_test::PlainContext;

// One kind of receiver, driven through the operations all kinds share.
class Driven {
 public:
  virtual ~Driven() = default;
  virtual DataReceiver& Receiver() = 0;
  virtual void Reset() = 0;
};

template <typename R>
class DrivenReceiver : public Driven {
 public:
  template <typename... Args>
  explicit DrivenReceiver(Args&&... args) : m_receiver(std::forward<Args>(args)...) {}
  DataReceiver& Receiver() override { return m_receiver; }
  void Reset() override { m_receiver.Reset(); }

 private:
  R m_receiver;
};

struct Kind {
  char const* name;
  std::function<std::unique_ptr<Driven>(InspectorContext*)> make;
};

void PrintTo(Kind const& kind, std::ostream* os) { *os << kind.name; }

Kind const kKinds[] = {
    {"Guard", [](InspectorContext* c) { return std::make_unique<DrivenReceiver<GuardReceiver>>(c); }},
    {"Query",
     [](InspectorContext* c) { return std::make_unique<DrivenReceiver<yoqGuardReceiver>>(c, false); }},
    {"String", [](InspectorContext* c) { return std::make_unique<DrivenReceiver<StringGuardReceiver>>(c); }},
};

class GuardReceiverPacingTest : public ::testing::TestWithParam<Kind> {};

void StreamGuard(DataReceiver& receiver, char const* guard) {
  receiver.Start();
  receiver.Receive(ConstData(std::string_view(guard)));
  receiver.ReceiveEnd();
}

TEST_P(GuardReceiverPacingTest, EachNewExpressionRestartsTheTooSoonTimer) {
  manualNow = TimeMark(1'000'000);
  PacedContext context;
  std::unique_ptr<Driven> const driven = GetParam().make(&context);
  driven->Reset();
  EXPECT_FALSE(context.TooSoonTimerRunning());

  manualNow = TimeMark(5'000'000);
  StreamGuard(driven->Receiver(), "true");
  EXPECT_TRUE(context.TooSoonTimerRunning());
  EXPECT_EQ(context.TooSoonTimerStart(), TimeMark(5'000'000));

  // A further guard continues the same expression.
  manualNow = TimeMark(9'000'000);
  StreamGuard(driven->Receiver(), "true");
  EXPECT_EQ(context.TooSoonTimerStart(), TimeMark(5'000'000));

  // The reset alone starts nothing; the next expression's first guard does.
  driven->Reset();
  EXPECT_EQ(context.TooSoonTimerStart(), TimeMark(5'000'000));
  manualNow = TimeMark(12'000'000);
  StreamGuard(driven->Receiver(), "true");
  EXPECT_EQ(context.TooSoonTimerStart(), TimeMark(12'000'000));
}

TEST_P(GuardReceiverPacingTest, AContextWithoutPacingIsNoObstacle) {
  PlainContext context;
  for (InspectorContext* c :
       {static_cast<InspectorContext*>(&context), static_cast<InspectorContext*>(nullptr)}) {
    std::unique_ptr<Driven> const driven = GetParam().make(c);
    driven->Reset();
    EXPECT_NO_THROW(StreamGuard(driven->Receiver(), "true"));
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, GuardReceiverPacingTest, ::testing::ValuesIn(kKinds),
                         [](auto const& info) { return std::string(info.param.name); });

TEST(yoqGuardReceiverSleepTest, ReportsThePortsSleepOrNothing) {
  PacedContext paced;
  yoqGuardReceiver receiver(&paced, false);
  EXPECT_EQ(receiver.SleepTime(), TimeInterval());
  paced.Sleep(40);
  paced.Sleep(2);
  EXPECT_EQ(receiver.SleepTime(), TimeInterval::FromMilliseconds(42));

  PlainContext plain;
  EXPECT_EQ(yoqGuardReceiver(&plain, false).SleepTime(), TimeInterval());
  EXPECT_EQ(yoqGuardReceiver(nullptr, false).SleepTime(), TimeInterval());
}

// Records the passes of the engine's cache clearing while it is registered.
class CacheClearRecorder {
 public:
  CacheClearRecorder() { Register_Cache(&m_block, sizeof m_block, &Clear, this); }
  ~CacheClearRecorder() { Unregister_Cache(&m_block); }

  int passes = 0;
  Instant limit = Instant::Never();

 private:
  static void Clear(Instant const& limit, void* data) {
    auto* self = static_cast<CacheClearRecorder*>(data);
    ++self->passes;
    self->limit = limit;
  }

  CacheRegistrationBlock m_block;
};

struct ClearCase {
  char const* name;
  std::function<void(InspectorContext*)> construct;
  int passes;
  // Every cache entry, however recent, is dropped.
  bool everything;
};

void PrintTo(ClearCase const& c, std::ostream* os) { *os << c.name; }

class GuardReceiverCacheTest : public ::testing::TestWithParam<ClearCase> {};

TEST_P(GuardReceiverCacheTest, ConstructionClearsTheCachesAsTheKindRequires) {
  ClearCase const& c = GetParam();
  PlainContext context;
  CacheClearRecorder recorder;
  c.construct(&context);
  EXPECT_EQ(recorder.passes, c.passes);
  if (c.passes == 0) return;
  Instant const everything(std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(recorder.limit == everything, c.everything);
}

ClearCase const kClearCases[] = {
    {"GuardLeavesThem", [](InspectorContext* c) { GuardReceiver receiver(c); }, 0, false},
    {"QueryLeavesThemUnlessAsked", [](InspectorContext* c) { yoqGuardReceiver receiver(c, false); }, 0,
     false},
    {"QueryAskedDropsWhatIsOld", [](InspectorContext* c) { yoqGuardReceiver receiver(c, true); }, 1, false},
    {"StringDropsEverything", [](InspectorContext* c) { StringGuardReceiver receiver(c); }, 1, true},
};

INSTANTIATE_TEST_SUITE_P(Kinds, GuardReceiverCacheTest, ::testing::ValuesIn(kClearCases),
                         [](auto const& info) { return std::string(info.param.name); });

}  // namespace
