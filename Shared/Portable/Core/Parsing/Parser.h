#pragma once
// The table-driven bottom-up parser behind every small language of the agent. A language L is
// declared by:
//   1. L::PartOfSpeech, an enumeration of the token kinds and the intermediate symbols, whose
//      enumerator L::N follows the last of them: N marks a completed production, and a
//      production whose result is N accepts the whole input;
//   2. its grammar: static production objects (Production1 to Production7) built once by the
//      language's TheGrammar(), which holds one static Grammar and returns it;
//   3. a semantics class S whose member functions without arguments the productions name as
//      their actions; they work on the semantics' own value stack, and run in the order the
//      productions complete, which is reverse Polish order;
//   4. a Lexer (Core/Parsing/Lexer.h) choosing its lexemes by the first byte;
//   5. a parser class, the acceptor of all the lexemes' results, that drives a Parser<L, S>:
//      for each token Append(kind), then (for a value token) push the value onto the
//      semantics' stack, then Shift(); at the end of the input Flush(); on Reset() the parser's
//      Reset() and the semantics' own.
// LanguageExample (Core/Parsing/LanguageExample.h) is the reference language.
//
// Conflicts are resolved by construction order alone: where the parser must choose between
// completing a production and reading on, the alternative that was constructed first wins.
// Precedence and associativity are expressed by the order and shape of the productions.
//
// A parse allocates nothing while its state stack holds at most kInlineDepth states; deeper
// inputs grow it on the heap, up to kMaximumDepth, beyond which they fail with ParsingTooDeep.
// The parser keeps no positions: callers report failures without a location.

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>

#include "Core/Bytes.h"
#include "Core/Exceptions/Exceptions.h"

// The input is not a sentence of the language. It carries no text or position; callers that
// show it to a user supply their own words.
class ParsingFailure : public DebuggableException {};
// The input nests deeper than any sentence of the agent's languages does.
class ParsingTooDeep : public ParsingFailure {};

template <typename L, typename S>
class Production;
template <typename L, typename S>
class Grammar;

// One node of a grammar: a point inside a production. Each stacked state stands for one symbol
// already read or reduced, and names what may follow it.
template <typename L, typename S>
struct GrammaticState {
  using PartOfSpeech = typename L::PartOfSpeech;
  using Action = void (S::*)();
  static constexpr unsigned kChoices = static_cast<unsigned>(L::N) + 1;

  // Expected next at this point, or N where the production is complete (an end marker).
  PartOfSpeech expected;
  // An end marker of a one-part production that does not accept the input: reducing it pops
  // one state and pushes one, so a run of them depends only on the two states on top and the
  // token, and the parser remembers where such runs end.
  bool replacesTop = false;
  // The production's result, number of parts and action, kept in its states too: the parser
  // reduces an end marker without a further look-up.
  PartOfSpeech result;
  std::uint16_t count;
  Action action;
  // The next state of the same production; null for an end marker.
  GrammaticState* next;
  // Another state at the same point of another production with the same beginning; null at
  // the end of the list. (Both are written only while the grammar is built.)
  GrammaticState* alternative;
  Production<L, S> const* production;
  // For each part of speech (N included), the first of this state and its alternatives that is
  // complete or expects it, or this state itself when none does: the parser chooses with one
  // look-up instead of walking the alternatives at every token. Written while the grammar is
  // built, read-only to the parser after.
  GrammaticState const* choices[kChoices];

  bool IsEndMarker() const { return expected == L::N; }
};

// One rule: K parts of speech make one result. Productions are static objects: each inserts
// its chain of states into the grammar when it is constructed, and the grammar points into it.
template <typename L, typename S>
class Production {
 public:
  using PartOfSpeech = typename L::PartOfSpeech;
  using Action = void (S::*)();

  Production(Production const&) = delete;
  Production& operator=(Production const&) = delete;

  Action GetAction() const { return m_action; }
  std::uint16_t Count() const { return m_count; }
  PartOfSpeech Result() const { return m_result; }

 protected:
  Production(Action action, std::uint16_t count, PartOfSpeech result)
      : m_action(action), m_count(count), m_result(result) {}
  ~Production() = default;

 private:
  Action m_action;
  std::uint16_t m_count;
  PartOfSpeech m_result;
};

// The roots of the prefix trees over the productions: for each part of speech, the first
// states of the productions that begin with it, in construction order.
template <typename L, typename S>
class Grammar {
 public:
  using PartOfSpeech = typename L::PartOfSpeech;
  using State = GrammaticState<L, S>;
  static constexpr unsigned kPartsOfSpeech = static_cast<unsigned>(L::N);

  Grammar() = default;
  Grammar(Grammar const&) = delete;
  Grammar& operator=(Grammar const&) = delete;

  // The states after a production's first part; null when no production begins with it.
  State const* Root(PartOfSpeech first) const {
    auto const i = static_cast<unsigned>(first);
    return i < kPartsOfSpeech ? m_roots[i] : nullptr;
  }

  // Inserts a production's chain (the states for its second to last parts, then its end
  // marker) under the root of its first part, sharing the beginning it has in common with the
  // productions inserted before it. A language must not declare the same production twice.
  void Insert(PartOfSpeech first, State* chain) {
    // The chain joins the end of one list of alternatives: the choices of that list's states
    // change, and the chain's own states get theirs; every other state keeps its choices.
    State* const* const list = Link(first, chain);
    for (State* t = *list; t; t = t->alternative) Choose(*t);
    for (State* s = chain; s; s = s->next) Choose(*s);
  }

 private:
  // Links the chain in and answers the head of the list of alternatives it joined.
  State* const* Link(PartOfSpeech first, State* chain) {
    State** slot = &m_roots[static_cast<unsigned>(first)];
    for (;;) {
      State** const head = slot;
      while (*slot && (chain->IsEndMarker() || (*slot)->expected != chain->expected))
        slot = &(*slot)->alternative;
      if (!*slot) {
        *slot = chain;
        return head;
      }
      // An alternative that expects the same part: the two productions share this point.
      slot = &(*slot)->next;
      chain = chain->next;
    }
  }

  // For each part of speech, the first of the state and its alternatives that is complete or
  // expects it, else the state itself.
  static void Choose(State& state) {
    State const** const row = state.choices;
    std::fill(row, row + kPartsOfSpeech + 1, nullptr);
    for (State const* t = &state; t; t = t->alternative) {
      if (t->IsEndMarker()) {
        for (unsigned x = 0; x <= kPartsOfSpeech; ++x) {
          if (!row[x]) row[x] = t;
        }
        return;
      }
      auto const x = static_cast<unsigned>(t->expected);
      if (!row[x]) row[x] = t;
    }
    for (unsigned x = 0; x <= kPartsOfSpeech; ++x) {
      if (!row[x]) row[x] = &state;
    }
  }

  State* m_roots[kPartsOfSpeech] = {};
};

// A production of K parts. Its constructor, given the grammar, the parts, the action (null for
// none) and the result, builds the chain of states and inserts it into the grammar.
template <typename L, typename S, std::uint16_t K>
class ProductionOf : public Production<L, S> {
  static_assert(K >= 1);

 public:
  using PartOfSpeech = typename L::PartOfSpeech;
  using Action = typename Production<L, S>::Action;
  using State = GrammaticState<L, S>;

 protected:
  ProductionOf(Grammar<L, S>& grammar, std::initializer_list<PartOfSpeech> parts, Action action,
               PartOfSpeech result)
      : Production<L, S>(action, K, result) {
    PartOfSpeech const* part = parts.begin();
    PartOfSpeech const first = *part++;
    for (std::uint16_t i = 0; i < K; ++i) {
      bool const last = i + 1 == K;
      State& state = m_states[i];
      state.expected = last ? L::N : *part++;
      state.replacesTop = K == 1 && result != L::N;
      state.result = result;
      state.count = K;
      state.action = action;
      state.next = last ? nullptr : &m_states[i + 1];
      state.alternative = nullptr;
      state.production = this;
    }
    grammar.Insert(first, m_states);
  }

 private:
  // The states for the second to the K-th part, then the end marker. Later productions link
  // into them while the grammar is built, also when this one is declared const.
  mutable State m_states[K];
};

template <typename L, typename S>
class Production1 : public ProductionOf<L, S, 1> {
 public:
  using P = typename L::PartOfSpeech;
  Production1(Grammar<L, S>& g, P a, typename Production<L, S>::Action action, P result)
      : ProductionOf<L, S, 1>(g, {a}, action, result) {}
};

template <typename L, typename S>
class Production2 : public ProductionOf<L, S, 2> {
 public:
  using P = typename L::PartOfSpeech;
  Production2(Grammar<L, S>& g, P a, P b, typename Production<L, S>::Action action, P result)
      : ProductionOf<L, S, 2>(g, {a, b}, action, result) {}
};

template <typename L, typename S>
class Production3 : public ProductionOf<L, S, 3> {
 public:
  using P = typename L::PartOfSpeech;
  Production3(Grammar<L, S>& g, P a, P b, P c, typename Production<L, S>::Action action, P result)
      : ProductionOf<L, S, 3>(g, {a, b, c}, action, result) {}
};

template <typename L, typename S>
class Production4 : public ProductionOf<L, S, 4> {
 public:
  using P = typename L::PartOfSpeech;
  Production4(Grammar<L, S>& g, P a, P b, P c, P d, typename Production<L, S>::Action action, P result)
      : ProductionOf<L, S, 4>(g, {a, b, c, d}, action, result) {}
};

template <typename L, typename S>
class Production5 : public ProductionOf<L, S, 5> {
 public:
  using P = typename L::PartOfSpeech;
  Production5(Grammar<L, S>& g, P a, P b, P c, P d, P e, typename Production<L, S>::Action action, P result)
      : ProductionOf<L, S, 5>(g, {a, b, c, d, e}, action, result) {}
};

template <typename L, typename S>
class Production6 : public ProductionOf<L, S, 6> {
 public:
  using P = typename L::PartOfSpeech;
  Production6(Grammar<L, S>& g, P a, P b, P c, P d, P e, P f, typename Production<L, S>::Action action,
              P result)
      : ProductionOf<L, S, 6>(g, {a, b, c, d, e, f}, action, result) {}
};

template <typename L, typename S>
class Production7 : public ProductionOf<L, S, 7> {
 public:
  using P = typename L::PartOfSpeech;
  Production7(Grammar<L, S>& g, P a, P b, P c, P d, P e, P f, P h, typename Production<L, S>::Action action,
              P result)
      : ProductionOf<L, S, 7>(g, {a, b, c, d, e, f, h}, action, result) {}
};

// Matches tokens against a grammar and calls the semantics' actions as productions complete.
// Reusable: Reset() begins a new input. Used by one thread at a time. kChains is the number of
// chains of one-part reductions remembered on each thread (ReplaceTop), an even number: a
// language that meets many more than the default gives more. kDepthLimit is kMaximumDepth.
template <typename L, typename S, std::size_t kChains = 64, std::uint32_t kDepthLimit = 100000>
class Parser {
 public:
  using PartOfSpeech = typename L::PartOfSpeech;
  using State = GrammaticState<L, S>;

  // States kept inside the parser; deeper inputs move the stack onto the heap.
  static constexpr std::uint32_t kInlineDepth = 100;
  // No sentence of the agent's languages comes near this; outside input that does is refused.
  static constexpr std::uint32_t kMaximumDepth = kDepthLimit;
  static_assert(kMaximumDepth > kInlineDepth);
  static_assert(kChains >= 2 && kChains % 2 == 0, "chains are remembered in pairs of entries");

  Parser(Grammar<L, S> const& grammar, S& semantics) : m_grammar(&grammar), m_semantics(&semantics) {}
  Parser(Parser const&) = delete;
  Parser& operator=(Parser const&) = delete;

  // Empties the state stack and clears the pending state and the flags. The semantics are the
  // language's to reset.
  void Reset() {
    m_top = m_base;
    // A deep input's heap block goes with it: the usual input fits the inline states.
    if (m_heap) {
      m_heap.reset();
      m_base = m_top = m_storage;
      m_limit = m_storage + kInlineDepth;
    }
    m_pending = nullptr;
    m_accepted = false;
    m_flushed = false;
  }

  // Prepares for a token of the given kind: reduces what the token completes and chooses the
  // state to push for it. Throws ParsingFailure when no production continues with it or the
  // input was already accepted.
  void Append(PartOfSpeech x) { m_pending = Prepare(x); }

  // Pushes the chosen state and completes every production it completes.
  void Shift() {
    if (!m_pending) throw ParsingFailure();
    State const* const state = m_pending;
    m_pending = nullptr;
    PushAndReduce(state);
  }

  // Append(x), then pushValue() (which pushes the token's value onto the semantics' stack, or
  // nothing), then Shift(), in one.
  template <typename PushValue>
  void Take(PartOfSpeech x, PushValue const& pushValue) {
    State const* const state = Prepare(x);
    pushValue();
    PushAndReduce(state);
  }

  // Processes the end of the input. Throws ParsingFailure unless the input is accepted (an
  // empty input is not).
  void Flush() {
    m_flushed = true;
    if (m_accepted) return;
    if (!IsEmpty()) {
      Select(L::N);
      ReduceBefore(L::N);
    }
    if (!m_accepted) throw ParsingFailure();
  }

  // The state to push for a symbol of the given kind: the top's next state when the top
  // expects it, else the beginning of the productions that start with it.
  State const* Towards(PartOfSpeech x) const {
    State const* const top = IsEmpty() ? nullptr : Top();
    State const* const state = top && top->expected == x ? top->next : m_grammar->Root(x);
    if (!state) throw ParsingFailure();
    return state;
  }

  bool Accepted() const { return m_accepted; }
  bool Flushed() const { return m_flushed; }
  std::uint32_t Depth() const { return static_cast<std::uint32_t>(m_top - m_base); }
  S& Semantics() const { return *m_semantics; }
  Grammar<L, S> const& GetGrammar() const { return *m_grammar; }

 private:
  // Append's work: the reductions before x, and the state to push for it.
  State const* Prepare(PartOfSpeech x) {
    if (!IsEmpty()) {
      Select(x);
      // Many tokens complete nothing: the reductions are a call of their own.
      if (Top()->IsEndMarker()) ReduceBefore(x);
    }
    if (m_accepted) throw ParsingFailure();
    return Towards(x);
  }

  void PushAndReduce(State const* state) {
    Push(state);
    State const** top = m_top;
    while (top != m_base && top[-1]->IsEndMarker()) top = ReduceAt(top);
    m_top = top;
  }

  // Completes the production of the end marker on top of the stack that ends below top (the
  // loops that reduce keep it in a register): pops its states, runs its action, and pushes the
  // state for its result. The new end. m_top is brought up to date before an action runs or a
  // failure is thrown, so that a failure, the action's own included, leaves it as the reduction
  // does; it is not read back after.
  [[gnu::always_inline]] State const** ReduceAt(State const** top) {
    State const* const end = top[-1];
    assert(end->count <= top - m_base);
    top -= end->count;
    if (auto const action = end->action) {
      m_top = top;
      (m_semantics->*action)();
    }
    PartOfSpeech const result = end->result;
    if (result == L::N) {
      m_top = top;
      if (top != m_base) throw ParsingFailure();
      m_accepted = true;
      return top;
    }
    State const* state;
    if (top == m_base) {
      state = m_grammar->Root(result);
    } else {
      State const*& below = top[-1];
      below = below->choices[static_cast<unsigned>(result)];
      state = below->expected == result ? below->next : m_grammar->Root(result);
    }
    if (!state) {
      m_top = top;
      throw ParsingFailure();
    }
    // At least one state was popped: the push needs no room of its own.
    *top++ = state;
    return top;
  }

  // Among the top state and its alternatives, the first that is complete or expects x becomes
  // the top; when none does, the top stays.
  void Select(PartOfSpeech x) {
    State const*& top = Top();
    top = top->choices[static_cast<unsigned>(x)];
  }

  // Completes every production that the token x (N for the end) completes, until the top
  // expects x or the input is accepted (the stack then empty). The stack is not empty, and its
  // top was chosen for x.
  [[gnu::noinline]] void ReduceBefore(PartOfSpeech x) {
    State const** top = m_top;
    for (;;) {
      State const* const end = top[-1];
      if (!end->IsEndMarker()) break;
      if (end->replacesTop) {
        ReplaceTop(top, x);
        continue;
      }
      top = ReduceAt(top);
      if (top == m_base) break;
      top[-1] = top[-1]->choices[static_cast<unsigned>(x)];
    }
    m_top = top;
  }

  struct Chain;
  // Reduces the one-part production on top, and every one that follows it before the token x,
  // as ReduceAt and Select(x) would one at a time: each pops one state and pushes one, so only the
  // top and the state below it change. The outcome, and the actions run on the way, depend on
  // those two states and x alone, so the chains met recently are remembered. Each key has a
  // pair of entries: a new chain goes into the first and the one there moves to the second, so
  // that two chains met by turns whose keys fall on one pair both stay (with one entry a key,
  // a few such pairs among a language's usual chains are enough to make every pass follow
  // hundreds of them again).
  void ReplaceTop(State const** end, PartOfSpeech x) {
    // The depth stays; m_top is brought up to date first, so that a failing action leaves it right.
    m_top = end;
    State const*& top = end[-1];
    State const** const below = end - m_base > 1 ? end - 2 : nullptr;
    State const* under = below ? *below : nullptr;
    // The token goes in before the multiplication: the slot comes from the product's high bits,
    // which a token added after it would reach only by a carry, so chains that differ only in
    // their token would share a slot and keep pushing each other out.
    auto const key =
        ((reinterpret_cast<std::uintptr_t>(top) ^ (reinterpret_cast<std::uintptr_t>(under) << 1)) +
         static_cast<unsigned>(x)) *
        std::uint64_t(0x9E3779B97F4A7C15);
    Chain* const pair = Chains() + 2 * ((key >> 32) % (kChains / 2));
    Chain const* chain = pair;
    if (!chain->Starts(top, under, x)) {
      ++chain;
      if (!chain->Starts(top, under, x)) {
        FollowChain(pair, top, below, under, x);
        return;
      }
    }
    for (std::uint32_t i = 0; i < chain->actions; ++i) {
      // Read first: g++ 12's bounds check misreads the index inside a `->*` operand.
      auto const action = chain->steps[i]->action;
      (m_semantics->*action)();
    }
    if (below) *below = chain->underAfter;
    top = chain->topAfter;
  }

  // ReplaceTop's work for a chain not remembered, with the state below the top (under, null for
  // none) at below: follows it and remembers it in the first entry of its pair, the chain there
  // moving to the second. A call of its own, so that the usual remembered chain needs no room
  // for a new one.
  [[gnu::noinline]] void FollowChain(Chain* pair, State const*& top, State const** below, State const* under,
                                     PartOfSpeech x) {
    Chain fresh{top, under, nullptr, nullptr, {}, 0, x};
    // A chain of more actions than an entry holds is followed all the same, and not kept.
    bool kept = true;
    State const* state = top;
    do {
      if (auto const action = state->action) {
        if (fresh.actions < kChainActions) {
          fresh.steps[fresh.actions++] = state;
        } else {
          kept = false;
        }
        (m_semantics->*action)();
      }
      PartOfSpeech const result = state->result;
      if (under) under = under->choices[static_cast<unsigned>(result)];
      state = under && under->expected == result ? under->next : m_grammar->Root(result);
      if (!state) throw ParsingFailure();
      state = state->choices[static_cast<unsigned>(x)];
    } while (state->replacesTop);
    if (kept) {
      fresh.underAfter = under;
      fresh.topAfter = state;
      pair[1] = pair[0];
      pair[0] = fresh;
    }
    if (below) *below = under;
    top = state;
  }

  // The state stack is an array, bottom first, whose top is the last state below m_top.
  bool IsEmpty() const { return m_top == m_base; }
  State const*& Top() { return m_top[-1]; }
  State const* Top() const { return m_top[-1]; }
  void Push(State const* state) {
    if (m_top == m_limit) Grow();
    *m_top++ = state;
  }
  // Moves the states to a heap block of twice the room, up to kMaximumDepth.
  [[gnu::noinline]] void Grow() {
    auto const count = static_cast<std::uint32_t>(m_top - m_base);
    if (count >= kMaximumDepth) throw ParsingTooDeep();
    std::uint32_t const room = std::min(2 * count, kMaximumDepth);
    auto heap = std::make_unique<State const*[]>(room);
    std::copy(m_base, m_top, heap.get());
    m_heap = std::move(heap);
    m_base = m_heap.get();
    m_top = m_base + count;
    m_limit = m_base + room;
  }

  // A chain of one-part reductions: the top and the state below it, and the token that
  // follows, before; the state below and the top after; the end markers whose actions run, in
  // order. One cache line each.
  static constexpr std::uint32_t kChainActions = 3;
  struct alignas(64) Chain {
    State const* top;
    State const* under;
    State const* underAfter;
    State const* topAfter;
    State const* steps[kChainActions];
    std::uint8_t actions;
    PartOfSpeech x;

    bool Starts(State const* before, State const* belowBefore, PartOfSpeech token) const {
      return top == before && under == belowBefore && x == token;
    }
  };
  // Shared by the parsers of the language on one thread: a chain depends on the grammar alone,
  // whose states live as long as the program, and a parser made for each short text would
  // otherwise start with none. Made on the thread's first chain, so that threads that parse
  // nothing carry none.
  static Chain* Chains() {
    thread_local std::unique_ptr<Chain[]> chains;
    if (!chains) [[unlikely]] chains = std::make_unique<Chain[]>(kChains);
    return chains.get();
  }

  Grammar<L, S> const* m_grammar;
  S* m_semantics;
  State const* m_pending = nullptr;
  bool m_accepted = false;
  bool m_flushed = false;
  State const* m_storage[kInlineDepth];
  std::unique_ptr<State const*[]> m_heap;
  State const** m_base = m_storage;
  State const** m_top = m_storage;
  State const** m_limit = m_storage + kInlineDepth;
};
