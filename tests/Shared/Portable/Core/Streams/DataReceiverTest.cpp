#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <typeinfo>
#include <vector>

#include "Core/Ascii/Ascii.h"
#include "Core/Streams/AsyncDataReceiver.h"
#include "Core/Streams/DataReceiver.h"
#include "Core/Streams/DebuggingLog.h"
#include "Core/Streams/HexCoder.h"
#include "Recorders.h"

namespace data_receiver_test {

namespace {

using ::testing::ElementsAre;
using zln_test::RecordingDataReceiver;

TEST(DataReceiverTest, RopeOfThreePieces) {
  RecordingDataReceiver recorder;
  ConstData const pieces[] = {"a"_cd, "bc"_cd, "d"_cd};
  StartReceiveAndEnd(recorder, pieces);
  EXPECT_THAT(recorder.calls, ElementsAre("Start", "Receive(a)", "Receive(bc)", "Receive(d)", "End"));

  recorder.calls.clear();
  recorder << "x"_cd
           << "y"_cd;
  EXPECT_THAT(recorder.calls, ElementsAre("Receive(x)", "Receive(y)"));

  StartReceiveAndEnd(DataReceiver::Ignore(), pieces);
}

TEST(DataReceiverTest, FilterOnTheWay) {
  RecordingDataReceiver recorder;
  HexEncoder encoder;
  StartReceiveAndEnd(recorder, "\x01\xff"_cd, encoder);
  EXPECT_THAT(recorder.calls, ElementsAre("Start", "Receive(01ff)", "End"));

  EXPECT_EQ(ApplyFilter("AbC"_cd, Ascii::LowerCase()), "abc");
}

TEST(DataReceiverTest, FiltererPassesOutputInBlocksOf1024) {
  std::vector<std::uint64_t> sizes;
  struct Sizes : DataReceiver {
    std::vector<std::uint64_t>* sizes;
    void Start() override {}
    void Receive(ConstData data) override { sizes->push_back(data.size()); }
    void ReceiveEnd() override {}
  } target;
  target.sizes = &sizes;
  HexEncoder encoder;
  std::string const input(1000, 'x');
  DataFilterer filterer;
  StartReceiveAndEnd(filterer(target, encoder), ConstData(input));
  EXPECT_THAT(sizes, ElementsAre(1024u, 976u));
}

TEST(DataReceiverTest, ForwardersAndTees) {
  RecordingDataReceiver a, b, c;
  DataTee3 tee(a, b, c);
  StartReceiveAndEnd(tee, "x"_cd);
  for (auto* r : {&a, &b, &c}) EXPECT_THAT(r->calls, ElementsAre("Start", "Receive(x)", "End"));

  // Two streams written into one: one Start, one End.
  RecordingDataReceiver joined;
  DataConcatenator concatenator;
  concatenator.StartConcatenation(joined);
  StartReceiveAndEnd(concatenator, "p"_cd);
  StartReceiveAndEnd(concatenator, "q"_cd);
  concatenator.EndConcatenation();
  EXPECT_THAT(joined.calls, ElementsAre("Start", "Receive(p)", "Receive(q)", "End"));

  RecordingDataReceiver appended;
  DataAppender appender;
  StartReceiveAndEnd(appender(appended), "r"_cd);
  EXPECT_THAT(appended.calls, ElementsAre("Receive(r)"));
}

TEST(DataReceiverTest, BuffererForwardsFullBlocksOnlyWhenMoreArrives) {
  struct Case {
    std::vector<std::uint64_t> pieces;
    std::vector<std::string> calls;
  } const cases[] = {
      {{4096}, {"Start", "End:4096"}},
      {{4097}, {"Start", "4096", "End:1"}},
      {{4000, 96, 1}, {"Start", "4096", "End:1"}},
      {{}, {"Start", "End:0"}},
      {{10000}, {"Start", "4096", "4096", "End:1808"}},
  };
  for (Case const& c : cases) {
    // Piece sizes; the piece that ReceiveEnd forwards is marked "End:".
    struct Target : DataReceiver {
      std::vector<std::string> calls;
      void Start() override { calls.push_back("Start"); }
      void Receive(ConstData data) override { calls.push_back(std::to_string(data.size())); }
      void ReceiveEnd() override { calls.back() = "End:" + calls.back(); }
    } target;
    DataBufferer<4096> bufferer;
    bufferer(target).Start();
    for (std::uint64_t size : c.pieces) bufferer.Receive(ConstData(std::string(size, 'b')));
    bufferer.ReceiveEnd();
    EXPECT_EQ(target.calls, c.calls);
  }
}

TEST(DataReceiverTest, CounterSaturates) {
  // Ranges whose bytes are never read.
  auto const* base = reinterpret_cast<unsigned char const*>(std::uintptr_t(0x10000));
  auto const* far =
      reinterpret_cast<unsigned char const*>(std::uintptr_t(0x10000) + (std::uint64_t(1) << 62));
  ConstData const huge(base, far);
  DataCounter counter;
  counter.Start();
  counter << "abc"_cd;
  EXPECT_EQ(counter.Count(), 3u);
  for (int i = 0; i < 3; ++i) counter << huge;
  EXPECT_FALSE(counter.Overflowed());
  counter << huge;
  EXPECT_TRUE(counter.Overflowed());
  EXPECT_EQ(counter.Count(), 18446744073709551615u);
  counter << "a"_cd;
  EXPECT_EQ(counter.Count(), 18446744073709551615u);
  counter.Start();
  EXPECT_FALSE(counter.Overflowed());
  EXPECT_EQ(counter.Count(), 0u);
}

template <typename Maker, typename T>
std::optional<T> Parse(std::vector<std::string> const& pieces) {
  T value = 7;
  Maker maker;
  maker(value).Start();
  for (std::string const& piece : pieces) maker.Receive(ConstData(piece));
  maker.ReceiveEnd();
  if (value == 7 && !(pieces.size() == 1 && pieces[0] == "7")) return std::nullopt;
  return value;
}

TEST(DataReceiverTest, DecimalMakers) {
  using Int = std::optional<unsigned int>;
  EXPECT_EQ((Parse<IntegerMaker, unsigned int>({" 4 2 "})), Int(42));
  EXPECT_EQ((Parse<IntegerMaker, unsigned int>({"1", "\t2"})), Int(12));
  EXPECT_EQ((Parse<IntegerMaker, unsigned int>({"4294967295"})), Int(4294967295u));
  EXPECT_EQ((Parse<IntegerMaker, unsigned int>({"4294967296"})), std::nullopt);
  EXPECT_EQ((Parse<IntegerMaker, unsigned int>({"12a"})), std::nullopt);
  EXPECT_EQ((Parse<IntegerMaker, unsigned int>({"", " "})), std::nullopt);
  EXPECT_EQ((Parse<IntegerMaker, unsigned int>({"-1"})), std::nullopt);
  using U64 = std::optional<unsigned long long>;
  EXPECT_EQ((Parse<Uint64Maker, unsigned long long>({"18446744073709551615"})), U64(18446744073709551615ull));
  EXPECT_EQ((Parse<Uint64Maker, unsigned long long>({"18446744073709551616"})), std::nullopt);

  // Unbound, the parse stores nothing.
  unsigned int value = 7;
  IntegerMaker maker;
  maker(value)();
  StartReceiveAndEnd(maker, "5"_cd);
  EXPECT_EQ(value, 7u);
  EXPECT_EQ(maker.Value(), 5u);
}

TEST(DataReceiverTest, Collectors) {
  std::string text = "old";
  StringReceiver receiver(text);
  StartReceiveAndEnd(receiver, "new"_cd);
  EXPECT_EQ(text, "new");

  StringAppender appender;
  StartReceiveAndEnd(appender(text), "er"_cd);
  EXPECT_EQ(text, "newer");

  std::string address = "user@";
  StringDomainLiteralAppender literal;
  StartReceiveAndEnd(literal(address), "10.0.0.1"_cd);
  EXPECT_EQ(address, "user@[10.0.0.1]");

  std::vector<unsigned char> bytes = {'a'};
  VectorAppender vectorAppender;
  StartReceiveAndEnd(vectorAppender(bytes), "b"_cd);
  VectorDomainLiteralAppender vectorLiteral;
  StartReceiveAndEnd(vectorLiteral(bytes), "c"_cd);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "ab[c]");
}

TEST(DataReceiverTest, InterruptorStopsBeforeTheTarget) {
  struct StopAfter : Interruptor {
    mutable int allowed;
    void ThrowOnStopRequest() const override {
      if (allowed-- == 0) throw StopRequest();
    }
  } stop;
  stop.allowed = 2;
  RecordingDataReceiver recorder;
  DataInterruptor interruptor;
  interruptor(recorder, stop);
  interruptor.Start();
  interruptor << "a"_cd;
  EXPECT_THROW(interruptor << "b"_cd, StopRequest);
  EXPECT_THAT(recorder.calls, ElementsAre("Start", "Receive(a)"));
}

TEST(DataReceiverTest, BufferFiller) {
  unsigned char storage[4];
  Buffer buffer(Data(storage, sizeof storage));
  DataFilter copy;
  BufferFiller filler;
  EXPECT_THROW(filler.Receive("x"_cd), NullBufferFiller);
  filler(buffer, copy).Start();
  filler << "abc"_cd
         << "def"_cd;
  EXPECT_EQ(MakeString(buffer.Filled()), "abcd");
  filler.ReceiveEnd();
  EXPECT_THROW(filler.Receive("x"_cd), NullBufferFiller);
  EXPECT_STREQ(NullBufferFiller().what(), "NullBufferFiller");
}

TEST(AsyncDataReceiverTest, BuffersUntilTheWriterTakesIt) {
  struct Writer : AsyncDataWriter {
    std::uint64_t take = 0;
    std::string written;
    void Write(ConstBuffer& buffer) override {
      ConstData const taken = buffer.Remaining().First(take);
      written += MakeString(taken);
      buffer.Advance(taken.size());
    }
  } writer;
  AsyncDataReceiver receiver(writer, 10);
  receiver.Start();
  receiver << "hello"_cd
           << "world"_cd;
  EXPECT_EQ(receiver.BufferSize(), 10u);
  EXPECT_THROW(receiver << "!"_cd, DataOverflow);
  EXPECT_EQ(receiver.BufferSize(), 10u);

  writer.take = 3;
  EXPECT_EQ(receiver.WriteBuffer(100), 3u);
  EXPECT_EQ(receiver.WriteBuffer(2), 2u);
  EXPECT_EQ(writer.written, "hello");
  receiver << "!"_cd;
  writer.take = 100;
  EXPECT_EQ(receiver.WriteBuffer(100), 6u);
  EXPECT_EQ(writer.written, "helloworld!");

  receiver << "left"_cd;
  receiver.Start();
  EXPECT_EQ(receiver.BufferSize(), 0u);
}

TEST(DebuggingLogTest, WritesPiecesAndEndsTwice) {
  RecordingDataReceiver recorder;
  {
    DebuggingLog<true> log(recorder);
    log << "relay " << UTF8Ref("r1") << " " << -5 << " " << std::uint64_t(18446744073709551615u);
    log.ReceiveEnd();
    log << "again"_cd;
  }
  EXPECT_THAT(recorder.calls,
              ElementsAre("Start", "Receive(relay )", "Receive(r1)", "Receive( )", "Receive(-5)",
                          "Receive( )", "Receive(18446744073709551615)", "End", "Receive(again)", "End"));
  DebuggingLog<true>() << "ignored";
}

TEST(HexCoderTest, EncodeAndDecode) {
  EXPECT_EQ(HexEncode("\x00\xab"_cd), "00ab");
  EXPECT_EQ(AsStringView(HexEncodeU("\x00\xab"_cd).Ref()), "00ab");
  EXPECT_EQ(HexDecode("00AB"_cd), std::string("\x00\xab", 2));
  EXPECT_EQ(HexDecode("00ab"_cd), std::string("\x00\xab", 2));
  EXPECT_EQ(HexDecode(""_cd), "");
  for (ConstData const bad : {"0"_cd, "0g"_cd, "0 1"_cd, "abc"_cd}) {
    EXPECT_THROW(HexDecode(bad), InvalidHexDigit) << bad.AsStringView();
  }
}

TEST(HexCoderTest, EncoderHoldsBackADigitWhenRoomIsOdd) {
  HexEncoder encoder;
  ConstBuffer input("\xab\xcd"_cd);
  unsigned char storage[8];
  Buffer small(Data(storage, 3));
  encoder(input, small);
  EXPECT_EQ(MakeString(small.Filled()), "abc");
  EXPECT_FALSE(encoder.Flushed());

  Buffer full(Data(storage, 0));
  encoder(input, full);  // no room: the digit stays held back
  EXPECT_FALSE(encoder.Flushed());
  EXPECT_THROW(encoder.Flush(full), DataOverflow);

  Buffer rest(Data(storage, 8));
  encoder(input, rest);
  EXPECT_EQ(MakeString(rest.Filled()), "d");
  EXPECT_TRUE(encoder.Flushed());
}

TEST(HexCoderTest, DecoderHoldsBackAFirstDigit) {
  HexDecoder decoder;
  unsigned char storage[4];
  Buffer output(Data(storage, sizeof storage));
  decoder("4"_cd, output);
  EXPECT_FALSE(decoder.Flushed());
  EXPECT_THROW(decoder.Flush(output), InvalidHexDigit);
  decoder("1F"_cd, output);
  EXPECT_EQ(MakeString(output.Filled()), "A");
  EXPECT_FALSE(decoder.Flushed());
  decoder();
  EXPECT_TRUE(decoder.Flushed());
}

}  // namespace

}  // namespace data_receiver_test
