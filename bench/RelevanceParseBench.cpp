// Lexing and parsing about 1,000 relevance expressions of the shapes that site content uses
// (phrases with of, whose, it, as, and, or, comparisons, strings, numbers, tuples and
// parentheses) with semantics that do nothing, beside a plain scan of the same bytes that only
// classifies each byte and counts where the class changes. The scan is the floor any lexer
// reaches; the ratio is the cost of the phrase matching, the string decoding and the grammar.
// The lexer alone, its tokens counted and dropped, gives the parser's share of the time.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "Inspectors/Portable/Engine/RelevanceGrammar.h"
#include "Inspectors/Portable/Engine/RelevanceLexer.h"
#include "Inspectors/Portable/Engine/RelevanceParser.h"

namespace {

// Random relevance of bounded depth; the same texts on every run.
class Generator {
 public:
  explicit Generator(std::uint32_t seed) : m_random(seed) {}

  std::string Expression() { return Relation(3); }

 private:
  template <std::size_t N>
  char const* Pick(char const* const (&choices)[N]) {
    return choices[Below(N)];
  }
  std::size_t Below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(m_random); }
  bool Chance(unsigned percent) { return Below(100) < percent; }

  std::string String() {
    static char const* const strings[] = {
        "\"/usr/bin/python3\"", "\"1.2.3\"", "\"Linux\"", "\".log\"", "\"C:%5CWindows%5Csystem32\"",
        "\"HKEY_LOCAL_MACHINE\\SOFTWARE\"", "\"en_US.UTF-8\"", "\"\"", "\"x86_64\"", "\"%22quoted%22\""};
    return Pick(strings);
  }

  std::string Number() { return std::to_string(Below(100000)); }

  std::string Phrase() {
    static char const* const phrases[] = {"name",
                                          "version",
                                          "size",
                                          "last modification time",
                                          "operating system",
                                          "file",
                                          "folder",
                                          "files",
                                          "processes",
                                          "value",
                                          "key",
                                          "architecture of operating system",
                                          "free space",
                                          "pathname",
                                          "sha256 of the file",
                                          "install date",
                                          "setting",
                                          "line containing"};
    return Pick(phrases);
  }

  // A property with an optional argument and filters, applied to a reference.
  std::string Reference(int depth) {
    std::string text = Phrase();
    if (Chance(35)) text += Cat({" ", Chance(70) ? String() : Number()});
    if (depth > 0 && Chance(25)) text += Cat({" whose (", Condition(depth - 1), ")"});
    if (depth > 0 && Chance(55)) text += Cat({" of ", Reference(depth - 1)});
    if (Chance(12)) text += Chance(50) ? " as string" : " as lowercase";
    return text;
  }

  std::string Condition(int depth) {
    static char const* const relations[] = {" = ",           " != ",           " > ",          " <= ",
                                            " contains ",    " starts with ", " ends with ",  " is not ",
                                            " is greater than or equal to ", " does not contain "};
    std::string text =
        Cat({Chance(50) ? std::string("it") : Cat({Phrase(), " of it"}), Pick(relations), Chance(60) ? String() : Number()});
    if (depth > 0 && Chance(30)) text += Cat({Chance(50) ? " and " : " or ", Condition(depth - 1)});
    return text;
  }

  std::string Term(int depth) {
    switch (Below(8)) {
      case 0:
        return Cat({"exists ", Reference(depth)});
      case 1:
        return Cat({"not exists ", Reference(depth)});
      case 2:
        return Cat({"number of ", Reference(depth)});
      case 3:
        return Cat({"(", Reference(depth), ", ", Reference(depth), ")"});
      case 4:
        return Cat({"(", Number(), " * ", Number(), " + ", Number(), ")"});
      case 5:
        // "if" begins only a whole expression: inside a relation it needs parentheses.
        return depth > 0 ? Cat({"(if ", Relation(depth - 1), " then ", String(), " else ", String(), ")"})
                         : Reference(depth);
      default:
        return Reference(depth);
    }
  }

  std::string Relation(int depth) {
    std::string text = Term(depth);
    if (Chance(50)) text += Cat({Chance(50) ? " = " : " >= ", Chance(50) ? String() : Number()});
    if (depth > 0 && Chance(25)) text = Cat({"(", text, ")", Chance(50) ? " and " : " or ", Relation(depth - 1)});
    return text;
  }

  // Appending keeps the texts built front to back (and clear of a false -Wrestrict warning
  // that prepending a literal to a temporary string draws from g++ 12).
  static std::string Cat(std::initializer_list<std::string> pieces) {
    std::string text;
    for (std::string const& piece : pieces) text += piece;
    return text;
  }

  std::mt19937 m_random;
};

std::vector<std::string> MakeTexts() {
  Generator generator(20240601);
  std::vector<std::string> texts;
  for (int i = 0; i < 1000; ++i) texts.push_back(generator.Expression());
  return texts;
}

std::vector<std::string> const texts = MakeTexts();

std::int64_t TotalBytes() {
  std::int64_t total = 0;
  for (std::string const& text : texts) total += std::int64_t(text.size());
  return total;
}

class NoSemantics : public GuardRPNSemantics {
 public:
  void Reset() override {}
  void PushInteger(uint128) override {}
  void PushString(ConstData) override {}
  void PushPhrase(ConstData) override {}
  void PushBinaryOperator(ExtendedBinaryOperator) override {}
  void PushIt() override {}
  void IndexedProperty() override {}
  void ComputedProperty() override {}
  void PlainProperty() override {}
  void Filter() override {}
  void ScopedProperty() override {}
  void GlobalProperty() override {}
  void CheckExistence() override {}
  void CheckNonexistence() override {}
  void Cast() override {}
  void ExecuteBinaryOperator() override {}
  void UnaryNot() override {}
  void UnaryMinus() override {}
  void BinaryBar() override {}
  void BinaryMinus() override {}
  void BinaryAnd() override {}
  void BinaryOr() override {}
  void MakePair() override {}
  void ExtendTuple() override {}
  void Collect() override {}
  void Choose() override {}
  void FinishExpression() override { ++finished; }
  std::uint64_t finished = 0;
};

// One pass over the texts.
void LexEveryText(GuardLexer& lexer) {
  for (std::string const& text : texts) {
    lexer.Start();
    lexer.Receive(ConstData(text));
    lexer.ReceiveEnd();
  }
}

void LexAndParse(benchmark::State& state) {
  NoSemantics semantics;
  GuardParser parser(semantics);
  GuardLexer lexer(parser);
  for (auto _ : state) LexEveryText(lexer);
  if (semantics.finished != std::uint64_t(state.iterations()) * texts.size()) state.SkipWithError("a text failed");
  state.SetBytesProcessed(std::int64_t(state.iterations()) * TotalBytes());
  // For instructions per byte: a run with --benchmark_min_time=0 makes one pass under callgrind.
  state.counters["bytes_per_pass"] = double(TotalBytes());
}

// Counts the tokens, by kind, and drops them.
class TokenCounter : public GuardLexemeAcceptor {
 public:
  void AcceptReservedPhrase(GuardParsingAction const* const&) override { ++reserved; }
  void AcceptOrdinaryPhrase(ConstData) override { ++ordinary; }
  void AcceptOperator(Range<unsigned int>, GuardParsingAction const* const&) override { ++operators; }
  void AcceptQuotedString(Range<unsigned int>, ConstData) override { ++strings; }
  void AcceptNumeral(Range<unsigned int>, uint128) override { ++numerals; }
  void AcceptEnd(unsigned int) override {}
  // The texts have no lexical errors.
  void AcceptWordOverflow(Range<unsigned int>) override { ++errors; }
  void AcceptPhraseOverflow() override { ++errors; }
  void AcceptBadOperator(Range<unsigned int>) override { ++errors; }
  void AcceptQuotedStringOverflow(Range<unsigned int>) override { ++errors; }
  void AcceptUnfinishedQuotedString(Range<unsigned int>) override { ++errors; }
  void AcceptQuotedStringEncodingError(Range<unsigned int>) override { ++errors; }
  void AcceptNumeralOverflow(Range<unsigned int>) override { ++errors; }
  void AcceptCharacter(Range<unsigned int>, unsigned char) override { ++errors; }
  void AcceptUnfinishedComment(Range<unsigned int>) override { ++errors; }

  std::uint64_t reserved = 0;
  std::uint64_t ordinary = 0;
  std::uint64_t operators = 0;
  std::uint64_t strings = 0;
  std::uint64_t numerals = 0;
  std::uint64_t errors = 0;
};

void LexOnly(benchmark::State& state) {
  TokenCounter counter;
  GuardLexer lexer(counter);
  for (auto _ : state) LexEveryText(lexer);
  if (counter.errors != 0) state.SkipWithError("a text failed");
  state.SetBytesProcessed(std::int64_t(state.iterations()) * TotalBytes());
  // Tokens of each kind in one pass.
  double const passes = double(state.iterations());
  state.counters["reserved_phrases"] = double(counter.reserved) / passes;
  state.counters["ordinary_phrases"] = double(counter.ordinary) / passes;
  state.counters["operators"] = double(counter.operators) / passes;
  state.counters["strings"] = double(counter.strings) / passes;
  state.counters["numerals"] = double(counter.numerals) / passes;
}

// Space, word, digit, quote, operator, other.
std::array<unsigned char, 256> const byteClasses = [] {
  std::array<unsigned char, 256> classes{};
  for (unsigned c = 0; c < 256; ++c) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      classes[c] = 0;
    } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_') {
      classes[c] = 1;
    } else if (c >= '0' && c <= '9') {
      classes[c] = 2;
    } else if (c == '"') {
      classes[c] = 3;
    } else if (c < 128 && std::string_view("!&()*+,-/;<=>|").find(char(c)) != std::string_view::npos) {
      classes[c] = 4;
    } else {
      classes[c] = 5;
    }
  }
  return classes;
}();

void ByteClassScan(benchmark::State& state) {
  std::uint64_t changes = 0;
  for (auto _ : state) {
    for (std::string const& text : texts) {
      unsigned char previous = 0xFF;
      for (unsigned char const c : text) {
        unsigned char const k = byteClasses[c];
        changes += k != previous;
        previous = k;
      }
      benchmark::DoNotOptimize(changes);
    }
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * TotalBytes());
}

BENCHMARK(LexAndParse);
BENCHMARK(LexOnly);
BENCHMARK(ByteClassScan);

}  // namespace
