#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "Core/Parsing/LanguageExample.h"
#include "Core/Parsing/Parser.h"
#include "Feeding.h"

namespace parser_test {

namespace {

using zln_test::Feed;
using zln_test::Pieces;
using zln_test::SameFedAnyWay;

// Writes the reverse Polish order in which the example's values and actions arrive.
class RpnRecorder : public LanguageExampleSemantics {
 public:
  void Reset() override { rpn.clear(); }
  void PushInteger(uint128 value) override { rpn += value.ToString() + " "; }
  void Add() override { rpn += "+ "; }
  void Subtract() override { rpn += "- "; }
  void Multiply() override { rpn += "* "; }
  void Divide() override { rpn += "/ "; }
  void Negate() override { rpn += "neg "; }

  std::string rpn;
};

class ExampleTest : public ::testing::Test {
 protected:
  // The actions run up to the end or the failure, then "accepted" or "failed"; the same
  // however the text is cut.
  std::string Parsed(std::string const& text) {
    return SameFedAnyWay(text, [&](Pieces const& pieces) { return Run(pieces); });
  }

  std::string Run(Pieces const& pieces) {
    try {
      Feed(lexer, pieces);
    } catch (ParsingFailure const&) {
      return semantics.rpn + "| failed";
    }
    return semantics.rpn + (parser.Accepted() ? "| accepted" : "| not accepted");
  }

  RpnRecorder semantics;
  LanguageExampleParser parser{semantics};
  LanguageExampleLexer lexer{parser};
};

struct Case {
  std::string text;
  std::string expected;
};

TEST_F(ExampleTest, ActionsRunInReversePolishOrder) {
  Case const cases[] = {
      {"1 + 2 * 3", "1 2 3 * + | accepted"},
      {"1*2+3", "1 2 * 3 + | accepted"},
      {"8 - 3 - 2", "8 3 - 2 - | accepted"},
      {"8/4/2", "8 4 / 2 / | accepted"},
      {"-(1+2)*3", "1 2 + neg 3 * | accepted"},
      {"2*-3", "2 3 neg * | accepted"},
      {"1 - - 2", "1 2 neg - | accepted"},
      {"+5", "5 | accepted"},
      {" ((7)) ", "7 | accepted"},
      {"340282366920938463463374607431768211455", "340282366920938463463374607431768211455 | accepted"},
  };
  for (Case const& c : cases) EXPECT_EQ(Parsed(c.text), c.expected) << c.text;
}

TEST_F(ExampleTest, SyntaxErrorsFailWhereTheyAreFound) {
  Case const cases[] = {
      {"", "| failed"},
      // The second integer follows an accepted input; it is never pushed.
      {"1 2", "1 | failed"},
      {"(1", "1 | failed"},
      {"1 +", "1 | failed"},
      {"1 )", "1 | failed"},
      {"()", "| failed"},
      {"* 1", "| failed"},
      {"1 # 2", "1 | failed"},
      {"340282366920938463463374607431768211456", "| failed"},
  };
  for (Case const& c : cases) EXPECT_EQ(Parsed(c.text), c.expected) << c.text;
}

TEST_F(ExampleTest, AnyTextReadsTheSameFedAnyWay) {
  std::mt19937 random(1125);
  std::string_view const alphabet = "0123456789 +-*/()(#";
  for (int i = 0; i < 300; ++i) {
    std::string text(random() % 24, ' ');
    for (char& c : text) c = alphabet[random() % alphabet.size()];
    Parsed(text);
  }
}

TEST_F(ExampleTest, DeepNestingMovesTheStackToTheHeapUpToALimit) {
  using ExampleParser = Parser<LanguageExample, LanguageExampleSemantics>;
  std::string const deep = std::string(3 * ExampleParser::kInlineDepth, '(') + "1" +
                           std::string(3 * ExampleParser::kInlineDepth, ')');
  EXPECT_EQ(Run({ConstData(deep)}), "1 | accepted");

  std::string const tooDeep(ExampleParser::kMaximumDepth + 1, '(');
  EXPECT_THROW(Feed(lexer, {ConstData(tooDeep)}), ParsingTooDeep);
  EXPECT_EQ(parser.GetParser().Depth(), ExampleParser::kMaximumDepth);
  // Reusable afterwards.
  EXPECT_EQ(Run({ConstData(std::string_view("4/2"))}), "4 2 / | accepted");
  EXPECT_EQ(parser.GetParser().Depth(), 0u);
  EXPECT_TRUE(parser.GetParser().Flushed());
}

TEST(ParserTest, NothingFollowsAcceptance) {
  RpnRecorder semantics;
  Parser<LanguageExample, LanguageExampleSemantics> parser(LanguageExample::TheGrammar(), semantics);
  parser.Append(LanguageExample::Integer);
  parser.Shift();
  EXPECT_FALSE(parser.Accepted());
  parser.Flush();
  EXPECT_TRUE(parser.Accepted());
  EXPECT_TRUE(parser.Flushed());
  EXPECT_THROW(parser.Append(LanguageExample::Plus), ParsingFailure);
  // A second end changes nothing.
  parser.Flush();
  EXPECT_TRUE(parser.Accepted());

  parser.Reset();
  EXPECT_FALSE(parser.Accepted());
  EXPECT_FALSE(parser.Flushed());
  EXPECT_THROW(parser.Flush(), ParsingFailure);
}

// The end's kind is no token: no production begins with it, and a parser handed it fails
// instead of reading past the grammar's roots.
TEST(ParserTest, TheEndIsNoToken) {
  Grammar<LanguageExample, LanguageExampleSemantics> const& grammar = LanguageExample::TheGrammar();
  EXPECT_EQ(grammar.Root(LanguageExample::N), nullptr);
  EXPECT_NE(grammar.Root(LanguageExample::Integer), nullptr);
  RpnRecorder semantics;
  Parser<LanguageExample, LanguageExampleSemantics> parser(grammar, semantics);
  EXPECT_THROW(parser.Append(LanguageExample::N), ParsingFailure);
}

// A language of its own for the grammar's structure: three productions that share "A B", and
// two that accept.
class Tracer;

struct Shared {
  enum PartOfSpeech : unsigned char { A, B, C, D, E, X, N };
  static Grammar<Shared, Tracer> const& TheGrammar();
};

class Tracer {
 public:
  void Abc() { trace += "abc "; }
  void Abd() { trace += "abd "; }
  void Ab() { trace += "ab "; }
  void Accept() { trace += "accept "; }
  std::string trace;
};

Grammar<Shared, Tracer> const& Shared::TheGrammar() {
  static Grammar<Shared, Tracer> grammar;
  static Production3<Shared, Tracer> abc(grammar, A, B, C, &Tracer::Abc, X);
  static Production3<Shared, Tracer> abd(grammar, A, B, D, &Tracer::Abd, X);
  static Production2<Shared, Tracer> ab(grammar, A, B, &Tracer::Ab, X);
  static Production1<Shared, Tracer> accept(grammar, X, &Tracer::Accept, N);
  static Production2<Shared, Tracer> acceptEX(grammar, E, X, nullptr, N);
  return grammar;
}

TEST(ParserTest, ProductionsShareTheirCommonBeginnings) {
  using State = GrammaticState<Shared, Tracer>;
  State const* const afterA = Shared::TheGrammar().Root(Shared::A);
  ASSERT_NE(afterA, nullptr);
  EXPECT_EQ(afterA->expected, Shared::B);
  EXPECT_EQ(afterA->alternative, nullptr);
  // After "A B": the alternatives in construction order.
  State const* const third = afterA->next;
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->expected, Shared::C);
  ASSERT_NE(third->alternative, nullptr);
  EXPECT_EQ(third->alternative->expected, Shared::D);
  ASSERT_NE(third->alternative->alternative, nullptr);
  EXPECT_TRUE(third->alternative->alternative->IsEndMarker());
  EXPECT_EQ(third->alternative->alternative->production->Count(), 2u);
  EXPECT_EQ(Shared::TheGrammar().Root(Shared::C), nullptr);
}

TEST(ParserTest, TheFirstQualifyingAlternativeDecides) {
  struct Input {
    std::vector<Shared::PartOfSpeech> tokens;
    std::string expected;
  };
  Input const inputs[] = {
      {{Shared::A, Shared::B, Shared::C}, "abc accept "},
      {{Shared::A, Shared::B, Shared::D}, "abd accept "},
      {{Shared::A, Shared::B}, "ab accept "},
      {{Shared::E, Shared::A, Shared::B}, "ab "},
      // No production begins with C.
      {{Shared::C}, "failed"},
      // "A B" completes at the next A and the input is accepted before it.
      {{Shared::A, Shared::B, Shared::A}, "ab accept failed"},
      {{Shared::E, Shared::X, Shared::X}, "failed"},
      // The accepting production completes with the state after "A" still on the stack.
      {{Shared::A, Shared::X}, "accept failed"},
  };
  Tracer tracer;
  Parser<Shared, Tracer> parser(Shared::TheGrammar(), tracer);
  for (Input const& input : inputs) {
    parser.Reset();
    tracer.trace.clear();
    try {
      for (Shared::PartOfSpeech const token : input.tokens) {
        parser.Append(token);
        parser.Shift();
      }
      parser.Flush();
    } catch (ParsingFailure const&) {
      tracer.trace += "failed";
    }
    EXPECT_EQ(tracer.trace, input.expected) << input.expected;
  }
}

// A language of runs of one-part productions with actions: T becomes A, A becomes B and so on
// up to E, before any token that does not continue one of them. Each of T to D also begins a
// production with R, defined first, so that a run starts only once the token after it is seen;
// C also begins one with U, so that the same run stops at C before U and goes on before P.
class RunTracer;

struct Runs {
  enum PartOfSpeech : unsigned char { T, A, B, C, D, E, P, Q, R, U, N };
  static Grammar<Runs, RunTracer> const& TheGrammar();
};

class RunTracer {
 public:
  void T() { trace += "t "; }
  void A() { trace += "a "; }
  void B() { trace += "b "; }
  void C() { trace += "c "; }
  void D() { trace += "d "; }
  void Qb() { trace += "qb "; }
  void Accept() { trace += "accept "; }
  std::string trace;
};

Grammar<Runs, RunTracer> const& Runs::TheGrammar() {
  using G = Runs;
  using S = RunTracer;
  static Grammar<G, S> grammar;
  static Production2<G, S> const tr(grammar, G::T, G::R, nullptr, G::N);
  static Production1<G, S> const t(grammar, G::T, &S::T, G::A);
  static Production2<G, S> const ar(grammar, G::A, G::R, nullptr, G::N);
  static Production1<G, S> const a(grammar, G::A, &S::A, G::B);
  static Production2<G, S> const br(grammar, G::B, G::R, nullptr, G::N);
  static Production1<G, S> const b(grammar, G::B, &S::B, G::C);
  static Production2<G, S> const cr(grammar, G::C, G::R, nullptr, G::N);
  static Production2<G, S> const cu(grammar, G::C, G::U, &S::Accept, G::N);
  static Production1<G, S> const c(grammar, G::C, &S::C, G::D);
  static Production2<G, S> const dr(grammar, G::D, G::R, nullptr, G::N);
  static Production1<G, S> const d(grammar, G::D, &S::D, G::E);
  static Production2<G, S> const accept(grammar, G::E, G::P, &S::Accept, G::N);
  static Production2<G, S> const qb(grammar, G::Q, G::B, &S::Qb, G::E);
  return grammar;
}

struct RunInput {
  std::vector<Runs::PartOfSpeech> tokens;
  std::string expected;
};

// The runs met are remembered for every parser of the language on the thread: each input is
// read three times, by a new parser and again by the same one.
template <std::size_t kChains>
void ReadRunsThreeTimes(std::vector<RunInput> const& inputs) {
  for (int round = 0; round < 3; ++round) {
    RunTracer tracer;
    Parser<Runs, RunTracer, kChains> parser(Runs::TheGrammar(), tracer);
    for (RunInput const& input : inputs) {
      parser.Reset();
      tracer.trace.clear();
      try {
        for (Runs::PartOfSpeech const token : input.tokens) {
          parser.Append(token);
          parser.Shift();
        }
        parser.Flush();
      } catch (ParsingFailure const&) {
        tracer.trace += "failed";
      }
      EXPECT_EQ(tracer.trace, input.expected) << input.expected << " in round " << round << " of " << kChains;
    }
  }
}

TEST(ParserTest, RunsOfOnePartProductionsActTheSameEveryTime) {
  // Runs of five, four, two and one action, a run that ends where the state below expects its
  // result, runs before the end of the input, and a run that the token after it cuts short.
  std::vector<RunInput> const inputs = {
      {{Runs::T, Runs::P}, "t a b c d accept "},
      {{Runs::A, Runs::P}, "a b c d accept "},
      {{Runs::C, Runs::P}, "c d accept "},
      {{Runs::D, Runs::P}, "d accept "},
      {{Runs::Q, Runs::T, Runs::P}, "t a qb accept "},
      {{Runs::Q, Runs::A, Runs::P}, "a qb accept "},
      {{Runs::T, Runs::R}, ""},
      {{Runs::Q, Runs::T}, "t a qb failed"},
      {{Runs::T}, "t a b c d failed"},
      {{Runs::Q, Runs::C, Runs::P}, "c d accept failed"},
      {{Runs::T, Runs::U}, "t a b accept "},
  };
  ReadRunsThreeTimes<64>(inputs);
  // One pair of entries for every chain: chains push each other from the first entry to the
  // second and out, and are found in either.
  ReadRunsThreeTimes<2>(inputs);
  // Two chains by turns, again and again: each is found in whichever entry of the pair it is.
  std::vector<RunInput> turns;
  for (int i = 0; i < 4; ++i) {
    turns.push_back(inputs[0]);
    turns.push_back(inputs[5]);
  }
  ReadRunsThreeTimes<2>(turns);
}

TEST(ParserTest, FailuresTellTheirClassOnly) {
  EXPECT_STREQ(ParsingFailure().what(), "ParsingFailure");
  EXPECT_STREQ(ParsingTooDeep().what(), "ParsingTooDeep");
}

}  // namespace

}  // namespace parser_test
