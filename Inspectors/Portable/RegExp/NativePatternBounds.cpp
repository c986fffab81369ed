#include "Inspectors/Portable/RegExp/NativePatternBounds.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <vector>

namespace {

// Sums and products stop here, far beyond every bound, so that nothing overflows.
constexpr std::uint64_t kSaturated = std::uint64_t{1} << 40;

std::uint64_t Add(std::uint64_t a, std::uint64_t b) { return std::min(a + b, kSaturated); }

std::uint64_t Multiply(std::uint64_t a, std::uint64_t b) {
  if (a == 0 || b == 0) return 0;
  return a > kSaturated / b ? kSaturated : std::min(a * b, kSaturated);
}

// How many costly anchors one costly anchor inside a repetition with optional copies counts
// for.
constexpr std::uint64_t kRepeatedAnchorWeight = 4;

enum class Kind { Atom, Anchor, Open, Close, Alternative, Repeat };

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

struct Token {
  Kind kind;
  // Open and Close: the index of the other parenthesis; Alternative: the Close of the group it
  // divides (kNone at the top level, or in a group left open).
  std::size_t partner = kNone;
  // Repeat: the copies of the item it repeats, and the empty-width steps it adds.
  std::uint64_t copies = 0;
  std::uint64_t steps = 0;
  // Repeat: whether the item may run round without bound ("*", "+", "{m,}").
  bool loops = false;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A count in braces: digits, saturating.
std::uint64_t ReadCount(std::string_view text, std::size_t& at) {
  std::uint64_t value = 0;
  while (at < text.size() && IsDigit(text[at])) {
    value = std::min(value * 10 + static_cast<std::uint64_t>(text[at] - '0'), kSaturated);
    ++at;
  }
  return value;
}

// An interval "{m}", "{m,}", "{m,n}" or "{,n}" at the brace; false when the brace does not open
// one (the compiler then refuses the pattern, or takes the brace as a character).
bool ReadInterval(std::string_view text, std::size_t& at, Token& token) {
  std::size_t i = at + 1;
  std::size_t const minimumStart = i;
  std::uint64_t const minimum = ReadCount(text, i);
  bool const hasMinimum = i > minimumStart;
  std::uint64_t maximum = minimum;
  bool bounded = true;
  if (i < text.size() && text[i] == ',') {
    ++i;
    std::size_t const maximumStart = i;
    maximum = ReadCount(text, i);
    bounded = i > maximumStart;
  } else if (!hasMinimum) {
    return false;
  }
  if (i >= text.size() || text[i] != '}') return false;
  at = i + 1;
  token.kind = Kind::Repeat;
  if (!bounded) {
    // m copies and one more under a star.
    token.copies = Add(minimum, 1);
    token.steps = 1;
    token.loops = true;
  } else {
    // m copies, then n - m optional ones, each nested in the one before.
    token.copies = std::max(minimum, maximum);
    token.steps = maximum > minimum ? maximum - minimum : 0;
  }
  return true;
}

// The end of the bracket expression that opens at the bracket, or the text's end when it is
// never closed.
std::size_t SkipBracket(std::string_view text, std::size_t at) {
  std::size_t i = at + 1;
  if (i < text.size() && text[i] == '^') ++i;
  if (i < text.size() && text[i] == ']') ++i;
  while (i < text.size() && text[i] != ']') {
    if (text[i] == '[' && i + 1 < text.size() &&
        (text[i + 1] == ':' || text[i + 1] == '=' || text[i + 1] == '.')) {
      char const closer[] = {text[i + 1], ']'};
      std::size_t const end = text.find(std::string_view(closer, 2), i + 2);
      i = end == std::string_view::npos ? i + 1 : end + 2;
    } else {
      ++i;
    }
  }
  return i < text.size() ? i + 1 : text.size();
}

bool IsAnchorEscape(char c) {
  return c == 'b' || c == 'B' || c == '<' || c == '>' || c == '`' || c == '\'';
}

// Splits the pattern as the compiler's extended syntax reads it. False when the nesting goes
// beyond the bound, which ends the reading there.
bool Tokenize(std::string_view text, std::vector<Token>& tokens, std::uint64_t& depth) {
  std::vector<std::size_t> open;
  std::size_t i = 0;
  while (i < text.size()) {
    char const c = text[i];
    Token token{Kind::Atom};
    switch (c) {
      case '\\':
        if (i + 1 < text.size() && IsAnchorEscape(text[i + 1])) token.kind = Kind::Anchor;
        i = std::min(i + 2, text.size());
        break;
      case '[':
        i = SkipBracket(text, i);
        break;
      case '(':
        token.kind = Kind::Open;
        open.push_back(tokens.size());
        depth = std::max<std::uint64_t>(depth, open.size());
        if (depth > NativePatternBounds::kDepth) return false;
        ++i;
        break;
      case ')':
        // Unmatched, it is a character or an error.
        if (!open.empty()) {
          token.kind = Kind::Close;
          token.partner = open.back();
          tokens[open.back()].partner = tokens.size();
          open.pop_back();
        }
        ++i;
        break;
      case '|':
        token.kind = Kind::Alternative;
        // Filled in below, once the group's Close is known.
        token.partner = open.empty() ? kNone : open.back();
        ++i;
        break;
      case '*':
      case '?':
        token = Token{Kind::Repeat, kNone, 1, 1, c == '*'};
        ++i;
        break;
      case '+':
        // The item, then the item again under a star.
        token = Token{Kind::Repeat, kNone, 2, 1, true};
        ++i;
        break;
      case '{':
        if (!ReadInterval(text, i, token)) ++i;
        break;
      case '^':
      case '$':
        token.kind = Kind::Anchor;
        ++i;
        break;
      default:
        ++i;
        break;
    }
    tokens.push_back(token);
  }
  for (Token& token : tokens) {
    if (token.kind == Kind::Alternative && token.partner != kNone) token.partner = tokens[token.partner].partner;
  }
  return true;
}

// An anchor costs little when the step after it is a plain item that must match, or the end:
// what the compiler copies for it then stops there. Anything else (another anchor, a group, an
// optional or repeated item) makes it copy a whole chain of empty-width steps.
bool AnchorIsCheap(std::vector<Token> const& tokens, std::size_t anchor) {
  std::size_t i = anchor + 1;
  auto const repeated = [&](std::size_t at) { return at < tokens.size() && tokens[at].kind == Kind::Repeat; };
  while (i < tokens.size()) {
    Token const& token = tokens[i];
    switch (token.kind) {
      case Kind::Atom:
        // A repetition with a least count of one ("+", "{1,3}") keeps a copy in front that
        // must match.
        return !repeated(i + 1) || (tokens[i + 1].copies > tokens[i + 1].steps && !repeated(i + 2));
      case Kind::Close:
        if (repeated(i + 1)) return false;
        ++i;
        break;
      case Kind::Alternative:
        // The branch ends: what follows is what follows its group.
        if (token.partner == kNone) return true;
        i = token.partner;
        break;
      default:
        return false;
    }
  }
  return true;
}

struct Totals {
  std::uint64_t size = 0;
  std::uint64_t branches = 0;
  std::uint64_t anchors = 0;
  // Loops round items that may match the empty string.
  std::uint64_t emptyLoops = 0;
  // Optional steps round items that may match the empty string.
  std::uint64_t emptyOptionals = 0;
  // Whether it may match the empty string.
  bool empty = true;

  void Add(Totals const& other) {
    size = ::Add(size, other.size);
    branches = ::Add(branches, other.branches);
    anchors = ::Add(anchors, other.anchors);
    emptyLoops = ::Add(emptyLoops, other.emptyLoops);
    emptyOptionals = ::Add(emptyOptionals, other.emptyOptionals);
    empty = empty && other.empty;
  }
  void Scale(std::uint64_t copies) {
    size = Multiply(size, copies);
    branches = Multiply(branches, copies);
    anchors = Multiply(anchors, copies);
    emptyLoops = Multiply(emptyLoops, copies);
    emptyOptionals = Multiply(emptyOptionals, copies);
    if (copies == 0) empty = true;
  }
};

}  // namespace

NativePatternCost MeasureNativePattern(std::string_view pattern) {
  NativePatternCost cost;
  cost.length = pattern.size();
  if (cost.length > NativePatternBounds::kLength) return cost;
  std::vector<Token> tokens;
  tokens.reserve(pattern.size());
  if (!Tokenize(pattern, tokens, cost.depth)) return cost;

  // One total per open group; the last item stays apart until it is known whether a repetition
  // follows it.
  std::vector<Totals> groups(1);
  // Per open group, how many branches before the current one may match the empty string.
  std::vector<std::uint64_t> emptyBranches(1, 0);
  Totals item;
  auto const settle = [&] {
    groups.back().Add(item);
    item = Totals{};
  };
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    Token const& token = tokens[i];
    switch (token.kind) {
      case Kind::Atom:
        settle();
        item.size = 1;
        item.empty = false;
        break;
      case Kind::Anchor:
        settle();
        item.branches = 1;
        item.anchors = AnchorIsCheap(tokens, i) ? 0 : 1;
        break;
      case Kind::Open:
        settle();
        groups.emplace_back();
        emptyBranches.push_back(0);
        break;
      case Kind::Close: {
        settle();
        item = groups.back();
        std::uint64_t const empties = emptyBranches.back() + (item.empty ? 1 : 0);
        item.empty = empties > 0;
        // Two branches that may match nothing make the group optional, which costs what an
        // optional step does around the loops that may match nothing inside it (see below).
        if (empties > 1) item.anchors = Add(item.anchors, item.emptyLoops);
        groups.pop_back();
        emptyBranches.pop_back();
        // The group's opening and closing steps.
        item.branches = Add(item.branches, 2);
        break;
      }
      case Kind::Alternative:
        settle();
        groups.back().branches = Add(groups.back().branches, 1);
        if (groups.back().empty) ++emptyBranches.back();
        groups.back().empty = true;
        break;
      case Kind::Repeat: {
        // A loop round an item that may match the empty string costs little alone, but made
        // optional it costs the compiler like a costly anchor: each copy of it, and each
        // optional step around it, doubles what the closure of its empty-width steps takes
        // ("x?*?{32}" alone would run for minutes). Where the item already holds costly
        // anchors, those are weighted for the loop below.
        bool const something = item.size > 0 || item.branches > 0;
        bool const emptyLoop = token.loops && item.empty && item.anchors == 0 && something;
        bool const optional = token.steps > 0 && !token.loops;
        // Likewise a loop with a copy in front of it ("+", "{1,}") round optional steps over
        // items that may match the empty string ("x??+{40}").
        std::uint64_t const loopedOptionals =
            token.loops && token.copies > token.steps && item.empty ? item.emptyOptionals : 0;
        item.Scale(token.copies);
        item.branches = Add(item.branches, token.steps);
        // Costly anchors inside a loop or an optional group cost the compiler far more again:
        // what it copies for each of them then runs round the loop.
        if (token.steps > 0) item.anchors = Multiply(item.anchors, kRepeatedAnchorWeight);
        if (optional) item.anchors = Add(item.anchors, item.emptyLoops);
        item.anchors = Add(item.anchors, loopedOptionals);
        if (optional && item.empty && something) item.emptyOptionals = Add(item.emptyOptionals, 1);
        if (emptyLoop) item.emptyLoops = std::max<std::uint64_t>(item.emptyLoops, 1);
        if (token.copies == token.steps) item.empty = true;
        break;
      }
    }
  }
  settle();
  // Groups left open: the compiler refuses them, having read them first.
  while (groups.size() > 1) {
    Totals const inner = groups.back();
    groups.pop_back();
    groups.back().Add(inner);
  }
  cost.size = groups.back().size;
  cost.branches = groups.back().branches;
  cost.costlyAnchors = groups.back().anchors;
  return cost;
}

bool WithinNativePatternBounds(NativePatternCost const& cost) {
  using Bounds = NativePatternBounds;
  if (cost.length > Bounds::kLength || cost.depth > Bounds::kDepth || cost.size > Bounds::kSize ||
      cost.branches > Bounds::kBranches) {
    return false;
  }
  // Every costly anchor is also a branch, so past a few of them the product is out of bounds.
  return cost.costlyAnchors < 16 && (cost.branches << cost.costlyAnchors) <= Bounds::kBranches;
}
