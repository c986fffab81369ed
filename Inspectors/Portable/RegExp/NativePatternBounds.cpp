#include "Inspectors/Portable/RegExp/NativePatternBounds.h"

#include <algorithm>
#include <array>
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

// Nodes of the compiler's form of a pattern within the bounds of size and branches: each item,
// each empty-width step and each join of two of them, with room to spare.
constexpr std::size_t kShapeNodes = 4 * (NativePatternBounds::kSize + NativePatternBounds::kBranches) + 64;

// How many costly anchors one costly anchor inside a repetition with optional copies counts
// for.
constexpr std::uint64_t kRepeatedAnchorWeight = 4;

// The contexts an anchor requires, as the bits of what must come before and after it.
constexpr std::uint8_t kPreviousWord = 1;
constexpr std::uint8_t kPreviousNonWord = 2;
constexpr std::uint8_t kNextWord = 4;
constexpr std::uint8_t kNextNonWord = 8;
constexpr std::uint8_t kWordFirst = kPreviousNonWord | kNextWord;
constexpr std::uint8_t kWordLast = kPreviousWord | kNextNonWord;
constexpr std::uint8_t kInsideWord = kPreviousWord | kNextWord;
constexpr std::uint8_t kInsideNonWord = kPreviousNonWord | kNextNonWord;
constexpr std::uint8_t kLineFirst = 16;
constexpr std::uint8_t kLineLast = 32;
constexpr std::uint8_t kTextFirst = 64;
constexpr std::uint8_t kTextLast = 128;

std::uint8_t AnchorContext(char c) {
  switch (c) {
    case 'b':
    case '<':
      return kWordFirst;
    case 'B':
      return kInsideWord;
    case '>':
      return kWordLast;
    case '`':
      return kTextFirst;
    case '^':
      return kLineFirst;
    case '$':
      return kLineLast;
    default:
      return kTextLast;
  }
}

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
  // Anchor: the context it requires; a word edge or its opposite ("\\b", "\\B") is a choice of
  // two anchors, and is marked by the first of them.
  std::uint8_t context = 0;
  bool choice = false;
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
bool Tokenize(std::string_view text, std::vector<Token>& tokens, std::uint64_t& depth,
              std::uint64_t& backReferences) {
  std::vector<std::size_t> open;
  std::size_t i = 0;
  while (i < text.size()) {
    char const c = text[i];
    Token token{Kind::Atom};
    switch (c) {
      case '\\':
        if (i + 1 < text.size() && IsAnchorEscape(text[i + 1])) {
          token.kind = Kind::Anchor;
          token.choice = text[i + 1] == 'b' || text[i + 1] == 'B';
          token.context = AnchorContext(text[i + 1]);
        } else if (i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
          ++backReferences;
        }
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
        token.context = AnchorContext(c);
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
    if (copies == 0) {
      // The compiler builds the item before it reads the count, and for a count of zero drops
      // it from the pattern, but the memory it built it in stays taken until the whole pattern
      // is freed: its size and steps still count, while nothing of it is left to walk.
      anchors = 0;
      emptyLoops = 0;
      emptyOptionals = 0;
      empty = true;
      return;
    }
    size = Multiply(size, copies);
    branches = Multiply(branches, copies);
    anchors = Multiply(anchors, copies);
    emptyLoops = Multiply(emptyLoops, copies);
    emptyOptionals = Multiply(emptyOptionals, copies);
  }
};

// The compiler's own form of the pattern. Each item becomes a tree; a counted repetition is
// copied out in full ("x{2,4}" is "x x ((x)? x)?" with the last two copies optional), a group
// gets an opening and a closing step, and then every empty-width node gets the set of nodes it
// reaches without matching a character. It works that set out by walking the empty-width steps,
// keeping a node's set only when the walk from it did not run into a node whose set was still
// being worked out; inside a loop round items that may match nothing nothing is kept, so the
// walk follows every path through those items again, from every node, and the work grows with
// the number of paths, which copies and nesting multiply. The walk is simulated step by step,
// in the compiler's order, and given up once it costs more than the bound.
class CompiledShape {
 public:
  // A subtree: a run of nodes, children before their parent, ending in its root. Built that
  // way, a subtree is always the run just added, and copying it is copying the run.
  struct Run {
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
    bool Empty() const { return begin == end; }
    std::uint32_t Root() const { return end - 1; }
  };

  explicit CompiledShape(std::size_t limit) : m_limit(limit) {
    m_nodes.reserve(std::min<std::size_t>(limit, 4096));
  }

  bool Overflowed() const { return m_overflowed; }

  Run Item() { return Add(Kind::Item, kNone, kNone, Size()); }
  // A group's opening or closing step.
  Run Step() { return Add(Kind::Step, kNone, kNone, Size()); }
  Run Anchor(std::uint8_t context) {
    Run const run = Add(Kind::Step, kNone, kNone, Size());
    if (!run.Empty()) m_nodes.back().context = context;
    return run;
  }

  Run Concat(Run left, Run right) {
    if (left.Empty()) return right;
    if (right.Empty()) return left;
    if (!Adjacent(left, right)) return Run{};
    return Add(Kind::Concat, left.Root(), right.Root(), left.begin);
  }

  // An alternative of the two, either of which may be absent (matching nothing).
  Run Choice(Run left, Run right) {
    if (!left.Empty() && !right.Empty() && !Adjacent(left, right)) return Run{};
    std::uint32_t const begin = !left.Empty() ? left.begin : !right.Empty() ? right.begin : Size();
    return Add(Kind::Choice, left.Empty() ? kNone : left.Root(), right.Empty() ? kNone : right.Root(), begin);
  }

  Run Loop(Run body) { return Add(Kind::Loop, body.Root(), kNone, body.begin); }

  // The item repeated at least minimum and at most maximum times, as the compiler copies it.
  // The item must be the run added last.
  Run Repeat(Run item, std::uint64_t minimum, std::uint64_t maximum, bool unbounded) {
    if (item.Empty() || m_overflowed) return item;
    if (!unbounded && maximum == 0) {
      // Dropped from the pattern. The nodes built for it are taken back here, but they count
      // towards the size bound all the same, so no pattern builds more than the limit in all.
      m_nodes.resize(item.begin);
      return Run{item.begin, item.begin};
    }
    Run tree;
    Run element = item;
    Run before;
    if (minimum > 0) {
      tree = item;
      for (std::uint64_t i = 2; i <= minimum && !m_overflowed; ++i) {
        element = Copy(element);
        tree = Concat(tree, element);
      }
      if (!unbounded && minimum >= maximum) return tree;
      element = Copy(element);
      before = tree;
    }
    tree = unbounded ? Loop(element) : Choice(element, Run{});
    for (std::uint64_t i = minimum + 2; !unbounded && i <= maximum && !m_overflowed; ++i) {
      element = Copy(element);
      tree = Concat(tree, element);
      tree = Choice(tree, Run{});
    }
    return Concat(before, tree);
  }

  // The work of finding every node's set of empty-width successors, or the saturated value once
  // it passes the limit.
  std::uint64_t ClosureWork(Run pattern, std::uint64_t limit) {
    if (m_overflowed) return kSaturated;
    Run const whole = Concat(pattern, Item());  // the end of the pattern
    if (m_overflowed) return kSaturated;
    std::size_t const count = whole.end;
    for (std::uint32_t i = 0; i < count; ++i) {
      m_nodes[i].first = m_nodes[i].kind == Kind::Concat ? m_nodes[m_nodes[i].left].first : i;
    }
    // Parents come after their children, so each node's successor is known before its own.
    for (std::uint32_t i = static_cast<std::uint32_t>(count); i-- > 0;) {
      Node const& node = m_nodes[i];
      if (node.kind == Kind::Loop) {
        m_nodes[node.left].next = i;
      } else if (node.kind == Kind::Concat) {
        m_nodes[node.left].next = m_nodes[node.right].first;
        m_nodes[node.right].next = node.next;
      } else {
        if (node.left != kNone) m_nodes[node.left].next = node.next;
        if (node.right != kNone) m_nodes[node.right].next = node.next;
      }
    }
    // Per node: where it leads without matching a character, in ascending order as the
    // compiler keeps it.
    constexpr std::int64_t kUnknown = 0;
    constexpr std::int64_t kWorking = -1;
    std::vector<Walked> graph(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      Node const& node = m_nodes[i];
      Walked& walked = graph[i];
      walked.context = node.context;
      walked.copied = node.copied;
      walked.emptyWidth = node.kind != Kind::Item;
      if (node.kind == Kind::Step) {
        walked.targets[0] = node.next;
      } else if (node.kind == Kind::Choice || node.kind == Kind::Loop) {
        std::uint32_t a = node.left != kNone ? m_nodes[node.left].first : node.next;
        std::uint32_t b = node.right != kNone ? m_nodes[node.right].first : node.next;
        if (a > b) std::swap(a, b);
        walked.targets = {a, a == b ? kNone : b};
      }
    }
    std::uint64_t work = 0;

    // An anchor's context must hold all along the empty-width steps after it, so the compiler
    // copies those steps for it, each copy carrying the context: every second way out of a
    // choice is copied afresh, the first only when no copy with that context exists yet (found
    // by searching the copies from the last one back).
    auto const copyNode = [&](std::uint32_t node, std::uint8_t with) -> std::uint32_t {
      work = ::Add(work, 1);
      Walked made;
      made.context = static_cast<std::uint8_t>(with | graph[node].context);
      made.copied = true;
      made.emptyWidth = graph[node].emptyWidth;
      made.origin = node;
      graph.push_back(made);
      return static_cast<std::uint32_t>(graph.size() - 1);
    };
    auto const insert = [&](std::uint32_t node, std::uint32_t target) {
      auto& set = graph[node].targets;
      if (set[0] == kNone) {
        set[0] = target;
      } else if (set[0] != target && set[1] != target) {
        set[1] = target;
        if (set[0] > set[1]) std::swap(set[0], set[1]);
      }
    };
    auto const ways = [&](std::uint32_t node) -> int {
      Walked const& walked = graph[node];
      return !walked.emptyWidth || walked.targets[0] == kNone ? 0 : walked.targets[1] == kNone ? 1 : 2;
    };
    struct Pending {
      std::uint32_t original;
      std::uint32_t copy;
      std::uint8_t with;
      // Whether the first way out is done and the second is next.
      bool second;
    };
    std::vector<Pending> pending;
    auto const copyClosure = [&](std::uint32_t anchor) {
      pending.push_back(Pending{anchor, anchor, graph[anchor].context, false});
      while (!pending.empty()) {
        if (work > limit || graph.size() > m_limit + kAnchorCopies) return false;
        Pending task = pending.back();
        pending.pop_back();
        std::uint32_t original = task.original;
        std::uint32_t copy = task.copy;
        std::uint8_t with = task.with;
        bool second = task.second;
        for (;;) {
          if (work > limit || graph.size() > m_limit + kAnchorCopies) return false;
          int const count = ways(original);
          if (count == 0) break;
          if (!second) {
            std::uint32_t const to = graph[original].targets[0];
            graph[copy].targets = {kNone, kNone};
            if (count == 1) {
              // Back at the anchor: the loop closes on what follows it.
              if (original == anchor && copy != original) {
                insert(copy, to);
                break;
              }
              with = static_cast<std::uint8_t>(with | graph[original].context);
              std::uint32_t const made = copyNode(to, with);
              insert(copy, made);
              original = to;
              copy = made;
              continue;
            }
            std::uint32_t found = kNone;
            for (std::uint32_t i = static_cast<std::uint32_t>(graph.size());
                 i-- > 0 && graph[i].copied && i > to;) {
              work = ::Add(work, 1);
              if (graph[i].origin == to && graph[i].context == with) {
                found = i;
                break;
              }
            }
            if (found == kNone) {
              std::uint32_t const made = copyNode(to, with);
              insert(copy, made);
              pending.push_back(Pending{original, copy, with, true});
              original = to;
              copy = made;
              continue;
            }
            insert(copy, found);
          }
          second = false;
          std::uint32_t const to = graph[original].targets[1];
          std::uint32_t const made = copyNode(to, with);
          insert(copy, made);
          original = to;
          copy = made;
        }
      }
      return true;
    };

    std::int64_t largest = static_cast<std::int64_t>(count);
    struct Frame {
      std::uint32_t node;
      std::uint8_t target;
      bool incomplete;
      std::int64_t size;
    };
    std::vector<Frame> walk;
    // False when the work passes the limit.
    auto const enter = [&](std::uint32_t node) {
      work = ::Add(work, 1);
      graph[node].state = kWorking;
      if (graph[node].context != 0 && ways(node) > 0 && !graph[graph[node].targets[0]].copied) {
        if (!copyClosure(node)) return false;
        largest = static_cast<std::int64_t>(graph.size());
      }
      walk.push_back(Frame{node, 0, false, 1});
      return true;
    };
    for (std::uint32_t root = 0; root < graph.size(); ++root) {
      if ((root < count && m_nodes[root].kind == Kind::Concat) || graph[root].state != kUnknown) continue;
      if (!enter(root)) return kSaturated;
      while (!walk.empty()) {
        if (work > limit) return kSaturated;
        Frame& frame = walk.back();
        std::uint32_t const target = frame.target < 2 && graph[frame.node].emptyWidth
                                         ? graph[frame.node].targets[frame.target]
                                         : kNone;
        if (target == kNone) {
          // Done: a set that ran into one still being worked out is dropped, except the root's.
          Frame const done = frame;
          walk.pop_back();
          bool const keep = !done.incomplete || walk.empty();
          graph[done.node].state = keep ? done.size : kUnknown;
          if (!walk.empty()) {
            Frame& parent = walk.back();
            work = ::Add(work, static_cast<std::uint64_t>(parent.size + done.size));
            parent.size = std::min(parent.size + done.size, largest);
            parent.incomplete = parent.incomplete || !keep;
            ++parent.target;
          }
          continue;
        }
        if (graph[target].state == kWorking) {
          frame.incomplete = true;
          ++frame.target;
        } else if (graph[target].state == kUnknown) {
          if (!enter(target)) return kSaturated;
        } else {
          work = ::Add(work, static_cast<std::uint64_t>(frame.size + graph[target].state));
          frame.size = std::min(frame.size + graph[target].state, largest);
          ++frame.target;
        }
      }
    }
    return work;
  }

 private:
  enum class Kind : std::uint8_t { Item, Step, Concat, Choice, Loop };
  // Copies made for anchors, beyond which the walk is taken as past its bound.
  static constexpr std::size_t kAnchorCopies = 65536;
  static constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
  struct Node {
    Kind kind;
    std::uint32_t left;
    std::uint32_t right;
    // Anchors: the context they require, as bits.
    std::uint8_t context = 0;
    // Made by copying a repeated item (group edges are made afresh for each copy).
    bool copied = false;
    // The first node it starts with, and the node after it.
    std::uint32_t first = 0;
    std::uint32_t next = kNone;
  };
  // A node of the walk: the compiler's nodes, then the copies made for anchors.
  struct Walked {
    std::array<std::uint32_t, 2> targets{kNone, kNone};
    // Not yet worked out, being worked out, or the size of its set.
    std::int64_t state = 0;
    // For a copy made for an anchor: the node it copies.
    std::uint32_t origin = kNone;
    std::uint8_t context = 0;
    bool copied = false;
    bool emptyWidth = false;
  };

  std::uint32_t Size() const { return static_cast<std::uint32_t>(m_nodes.size()); }

  // Every subtree is built as the run just after the one before it; anything else would make a
  // copy take nodes of another subtree, so the walk is then given up as past its bound.
  bool Adjacent(Run left, Run right) {
    if (left.end != right.begin) m_overflowed = true;
    return !m_overflowed;
  }

  Run Add(Kind kind, std::uint32_t left, std::uint32_t right, std::uint32_t begin) {
    if (m_nodes.size() >= m_limit) {
      m_overflowed = true;
      return Run{};
    }
    m_nodes.push_back(Node{kind, left, right});
    return Run{begin, Size()};
  }

  Run Copy(Run run) {
    if (run.end - run.begin > m_limit - std::min(m_limit, m_nodes.size())) {
      m_overflowed = true;
      return Run{};
    }
    std::uint32_t const shift = Size() - run.begin;
    for (std::uint32_t i = run.begin; i < run.end; ++i) {
      Node node = m_nodes[i];
      if (node.left != kNone) node.left += shift;
      if (node.right != kNone) node.right += shift;
      node.copied = node.kind != Kind::Step || node.context != 0;
      m_nodes.push_back(node);
    }
    return Run{run.begin + shift, run.end + shift};
  }

  std::size_t m_limit;
  std::vector<Node> m_nodes;
  bool m_overflowed = false;
};

// Builds the compiler's form of the pattern from its tokens and returns the closure work, or
// zero for a pattern the compiler refuses for a group left open (it stops before the walk).
std::uint64_t MeasureClosureWork(std::vector<Token> const& tokens, std::size_t nodeLimit,
                                 std::uint64_t limit) {
  using Run = CompiledShape::Run;
  CompiledShape shape(nodeLimit);
  struct Level {
    Run open;
    Run alternatives;
    bool divided = false;
    Run branch;
    Run item;
  };
  std::vector<Level> levels(1);
  auto const settle = [&] {
    Level& level = levels.back();
    level.branch = shape.Concat(level.branch, level.item);
    level.item = Run{};
  };
  auto const finish = [&]() -> Run {
    settle();
    Level& level = levels.back();
    return level.divided ? shape.Choice(level.alternatives, level.branch) : level.branch;
  };
  for (Token const& token : tokens) {
    if (shape.Overflowed()) return kSaturated;
    switch (token.kind) {
      case Kind::Atom:
        settle();
        levels.back().item = shape.Item();
        break;
      case Kind::Anchor:
        settle();
        if (token.choice) {
          // Either side of a word edge, or inside a word or outside one.
          bool const edge = token.context == kWordFirst;
          Run const before = shape.Anchor(edge ? kWordFirst : kInsideWord);
          levels.back().item = shape.Choice(before, shape.Anchor(edge ? kWordLast : kInsideNonWord));
        } else {
          levels.back().item = shape.Anchor(token.context);
        }
        break;
      case Kind::Open:
        settle();
        levels.emplace_back();
        levels.back().open = shape.Step();
        break;
      case Kind::Close: {
        Run const body = finish();
        Run const open = levels.back().open;
        levels.pop_back();
        levels.back().item = shape.Concat(open, shape.Concat(body, shape.Step()));
        break;
      }
      case Kind::Alternative: {
        settle();
        Level& level = levels.back();
        level.alternatives = level.divided ? shape.Choice(level.alternatives, level.branch) : level.branch;
        level.divided = true;
        level.branch = Run{};
        break;
      }
      case Kind::Repeat: {
        Level& level = levels.back();
        std::uint64_t const minimum = token.loops ? token.copies - 1 : token.copies - token.steps;
        level.item = shape.Repeat(level.item, minimum, token.copies, token.loops);
        break;
      }
    }
  }
  if (levels.size() > 1) return 0;
  Run const pattern = finish();
  return shape.ClosureWork(pattern, limit);
}

}  // namespace

NativePatternCost MeasureNativePattern(std::string_view pattern) {
  NativePatternCost cost;
  cost.length = pattern.size();
  if (cost.length > NativePatternBounds::kLength) return cost;
  std::vector<Token> tokens;
  tokens.reserve(pattern.size());
  if (!Tokenize(pattern, tokens, cost.depth, cost.backReferences)) return cost;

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
        if (token.loops && item.empty) cost.loopsOverEmpty = true;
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
  // The walk is simulated only for a pattern within the other bounds (the work still zero),
  // which also bound its nodes: no time is spent on a pattern refused anyway.
  if (WithinNativePatternBounds(cost)) {
    cost.closureWork = MeasureClosureWork(tokens, kShapeNodes, NativePatternBounds::kClosureWork);
  }
  return cost;
}

bool WithinNativePatternBounds(NativePatternCost const& cost) {
  using Bounds = NativePatternBounds;
  if (cost.length > Bounds::kLength || cost.depth > Bounds::kDepth || cost.size > Bounds::kSize ||
      cost.branches > Bounds::kBranches) {
    return false;
  }
  // Every costly anchor is also a branch, so past a few of them the product is out of bounds.
  if (cost.closureWork > Bounds::kClosureWork) return false;
  return cost.costlyAnchors < 16 && (cost.branches << cost.costlyAnchors) <= Bounds::kBranches;
}
