/*
 * Builds the relevance language's productions once and returns the same grammar on every call.
 * Each production names the parts it joins, the semantic action run when it reduces and the part
 * of speech it yields; a null action reports nothing to the semantics. Precedence comes from the
 * chain of parts of speech, which climbs from Primary through references, casts, unary terms and
 * the binary operators to tuples, collections and WholeExpression. Parentheses lead from the top
 * of that chain back to Primary.
 */
#include "Inspectors/Portable/Engine/RelevanceGrammar.h"

GuardRPNSemantics::~GuardRPNSemantics() = default;

namespace {
using L = GuardLanguage;
using S = GuardRPNSemantics;
using P1 = Production1<L, S>;
using P2 = Production2<L, S>;
using P3 = Production3<L, S>;
using P4 = Production4<L, S>;
using P6 = Production6<L, S>;
}  // namespace

Grammar<L, S> const& GuardLanguage::TheGrammar() {
  static Grammar<L, S> g;
  // The definition order decides every conflict: where the parser may either complete a
  // production or read on, the alternative defined first wins. Reordering changes the
  // language (for example whether "a | b * c" multiplies the bar or fails).
  static P3 const parentheses(g, OpenParenthesis, WholeExpression, CloseParenthesis, nullptr, Primary);
  static P2 const primaryProperty(g, OrdinaryPhrase, Primary, &S::IndexedProperty, PropertyTerm);
  static P4 const indexedProperty(g, OrdinaryPhrase, OpenParenthesis, WholeExpression, CloseParenthesis,
                                  &S::IndexedProperty, PropertyTerm);
  static P1 const computedProperty(g, Primary, &S::ComputedProperty, PropertyTerm);
  static P1 const plainProperty(g, OrdinaryPhrase, &S::PlainProperty, PropertyTerm);
  // The condition is a Primary, so a comparison there needs parentheses. Filtering binds before
  // `of`: "a whose (c) of b" filters a, then scopes the result to b.
  static P3 const filteredProperty(g, PropertyTerm, WhoseKeyword, Primary, &S::Filter, PropertyTerm);
  // Recursion on the right nests chains rightwards: "a of b of c" reduces "b of c" first.
  static P3 const scopedProperty(g, PropertyTerm, OfKeyword, Reference, &S::ScopedProperty, Reference);
  static P1 const globalProperty(g, PropertyTerm, &S::GlobalProperty, Reference);
  static P1 const promoteReference(g, Reference, nullptr, CastTerm);
  static P3 const typeCast(g, CastTerm, AsKeyword, OrdinaryPhrase, &S::Cast, CastTerm);
  static P1 const promoteCast(g, CastTerm, nullptr, UnaryTerm);
  static P2 const checkExistence(g, ExistsKeyword, UnaryTerm, &S::CheckExistence, UnaryTerm);
  static P2 const checkNonexistence(g, NotExistsKeyword, UnaryTerm, &S::CheckNonexistence, UnaryTerm);
  // The operand is a UnaryTerm, so "not a = b" reads as "(not a) = b".
  static P2 const unaryNot(g, NotKeyword, UnaryTerm, &S::UnaryNot, UnaryTerm);
  static P2 const unaryMinus(g, MinusSymbol, UnaryTerm, &S::UnaryMinus, UnaryTerm);
  static P1 const promoteUnary(g, UnaryTerm, nullptr, BarTerm);
  static P3 const makeBar(g, BarTerm, BarSymbol, UnaryTerm, &S::BinaryBar, BarTerm);
  static P1 const finishBar(g, BarTerm, nullptr, FinishedBar);
  static P1 const promoteBar(g, FinishedBar, nullptr, ProductTerm);
  // The right operand is a UnaryTerm, not a bar: "a * b | c" needs parentheses.
  static P3 const productOperation(g, ProductTerm, ProductOperator, UnaryTerm, &S::ExecuteBinaryOperator,
                                   ProductTerm);
  static P1 const finishProduct(g, ProductTerm, nullptr, FinishedProduct);
  static P1 const promoteProduct(g, FinishedProduct, nullptr, SumTerm);
  static P3 const add(g, SumTerm, PlusSymbol, FinishedProduct, &S::ExecuteBinaryOperator, SumTerm);
  // Unlike plus, the minus token carries no operator value, since it may also be unary; hence an
  // action of its own.
  static P3 const subtract(g, SumTerm, MinusSymbol, FinishedProduct, &S::BinaryMinus, SumTerm);
  static P1 const finishSum(g, SumTerm, nullptr, FinishedSum);
  // Both operands are sums and the result is not, so relations do not chain: "a = b = c" has no
  // parse.
  static P3 const relate(g, FinishedSum, RelationOperator, FinishedSum, &S::ExecuteBinaryOperator, RelationTerm);
  static P1 const promoteSum(g, FinishedSum, nullptr, RelationTerm);
  static P1 const promoteRelation(g, RelationTerm, nullptr, AndTerm);
  static P3 const conjoin(g, AndTerm, AndKeyword, RelationTerm, &S::BinaryAnd, AndTerm);
  static P1 const finishAnd(g, AndTerm, nullptr, FinishedAnd);
  static P1 const promoteAnd(g, FinishedAnd, nullptr, OrTerm);
  static P3 const disjoin(g, OrTerm, OrKeyword, FinishedAnd, &S::BinaryOr, OrTerm);
  static P1 const finishOr(g, OrTerm, nullptr, FinishedOr);
  static P2 const makeExtension(g, FinishedOr, CommaSymbol, nullptr, TupleHead);
  static P1 const promoteOr(g, FinishedOr, nullptr, TupleMember);
  static P2 const makePair(g, TupleHead, TupleMember, &S::MakePair, TupleTail);
  // Tuples are built from the right: for "a, b, c", MakePair joins b and c, then ExtendTuple adds
  // a.
  static P2 const extendTuple(g, TupleHead, TupleTail, &S::ExtendTuple, TupleTail);
  static P1 const promoteSingleton(g, TupleMember, nullptr, TupleTerm);
  static P1 const finishTuple(g, TupleTail, nullptr, TupleTerm);
  static P1 const promoteTuple(g, TupleTerm, nullptr, CollectionTerm);
  static P3 const collect(g, CollectionTerm, SemicolonSymbol, TupleTerm, &S::Collect, CollectionTerm);
  static P1 const promoteCollection(g, CollectionTerm, nullptr, WholeExpression);
  // The else branch is a WholeExpression and takes all it can: "if c then a else b; d" puts "b; d"
  // in that branch.
  static P6 const choose(g, IfKeyword, WholeExpression, ThenKeyword, WholeExpression, ElseKeyword, WholeExpression,
                         &S::Choose, WholeExpression);
  static P1 const end(g, WholeExpression, &S::FinishExpression, EndOfText);
  return g;
}

namespace {
// Built during start-up, before any thread parses.
[[maybe_unused]] Grammar<L, S> const& g_grammar = GuardLanguage::TheGrammar();
}  // namespace
