#include "Core/List.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A node that knows its name, so that orders can be written as text.
struct Named : ListNode {
  explicit Named(char n) : name(n) {}
  char name;
};

char NameOf(ListNode const* node) { return node ? static_cast<Named const*>(node)->name : '-'; }

std::string Forward(List const& list) {
  std::string names;
  for (ListNode const* n = list.First(); n; n = n->Next()) names += NameOf(n);
  return names;
}

std::string Backward(List const& list) {
  std::string names;
  for (ListNode const* n = list.Last(); n; n = n->Previous()) names.insert(names.begin(), NameOf(n));
  return names;
}

// A list of nodes a, b, c, ... that it owns.
class ListFixture : public ::testing::Test {
 protected:
  Named& Node(char name) {
    for (auto& n : m_nodes)
      if (n->name == name) return *n;
    return *m_nodes.emplace_back(std::make_unique<Named>(name));
  }
  void Append(std::string const& names) {
    for (char c : names) list.Add(&Node(c), AfterEnd);
  }
  std::string Order() const {
    std::string const forward = Forward(list);
    EXPECT_EQ(Backward(list), forward);
    // The kept count agrees with a walk after every change the tests make.
    EXPECT_EQ(list.Count(), forward.size()) << forward;
    return forward;
  }

  // Declared first, so that the list outlives its nodes and sees each of them leave.
  List list;

 private:
  std::vector<std::unique_ptr<Named>> m_nodes;
};

TEST_F(ListFixture, AddsAtEndsAndNextToNodes) {
  list.Add(&Node('c'), AfterEnd);
  list.Add(&Node('a'), BeforeStart);
  list.Add(&Node('e'), AfterEnd);
  list.Add(&Node('b'), Before, &Node('c'));
  list.Add(&Node('d'), After, &Node('c'));
  list.Add(&Node('f'), After, &Node('e'));
  list.Add(&Node('0'), Before, &Node('a'));
  EXPECT_EQ(Order(), "0abcdef");
  EXPECT_EQ(list.Count(), 7u);
  EXPECT_EQ(Node('d').Owner(), &list);

  // Adding a node that is already listed moves it.
  list.Add(&Node('0'), AfterEnd);
  EXPECT_EQ(Order(), "abcdef0");
}

TEST_F(ListFixture, RemovesNodesAnywhere) {
  Append("abcde");
  for (char c : std::string("cae")) list.Remove(&Node(c));
  EXPECT_EQ(Order(), "bd");
  EXPECT_EQ(Node('a').Owner(), nullptr);
  EXPECT_EQ(Node('a').Next(), nullptr);
  list.RemoveAll();
  EXPECT_TRUE(list.IsEmpty());
  EXPECT_EQ(list.Count(), 0u);
  EXPECT_EQ(Node('b').Owner(), nullptr);
}

TEST_F(ListFixture, DestroyedNodeLeavesItsList) {
  Append("ab");
  {
    Named x('x');
    list.Add(&x, After, &Node('a'));
    EXPECT_EQ(Order(), "axb");
  }
  EXPECT_EQ(Order(), "ab");
  {
    Named y('y');
    list.Add(&y, AfterEnd);
  }
  EXPECT_EQ(Order(), "ab");
  EXPECT_EQ(list.Last(), &Node('b'));
}

// A node moves between lists by being added to another: each list's count follows, whichever
// way the node arrives, and a node added again to its own list is counted once.
TEST(List, CountsFollowNodesMovingBetweenLists) {
  struct Case {
    char const* name;
    int where;  // 0: an end, 1: next to a node, 2: next to a loop's node, 3: into a loop's gap
    bool sameList;
  };
  for (Case const& c : {Case{"end", 0, false}, Case{"node", 1, false}, Case{"loop", 2, false},
                        Case{"gap", 3, false}, Case{"own end", 0, true}, Case{"own node", 1, true}}) {
    Named a('a'), b('b'), x('x');
    List from;
    List to;
    to.Add(&a, AfterEnd);
    to.Add(&b, AfterEnd);
    List& source = c.sameList ? to : from;
    source.Add(&x, BeforeStart);
    std::uint32_t const before = to.Count();
    List::Loop loop(to);
    if (c.where == 3) to.Remove(&a);  // the loop now stands in the gap a left
    switch (c.where) {
      case 0:
        to.Add(&x, AfterEnd);
        break;
      case 1:
        to.Add(&x, Before, &b);
        break;
      default:
        to.Add(&x, After, loop);
        break;
    }
    std::uint32_t const expected = before + (c.sameList ? 0 : 1) - (c.where == 3 ? 1 : 0);
    EXPECT_EQ(to.Count(), expected) << c.name;
    EXPECT_EQ(Forward(to).size(), expected) << c.name;
    EXPECT_EQ(from.Count(), 0u) << c.name;
    EXPECT_EQ(x.Owner(), &to) << c.name;
  }
  List list;
  {
    Named gone('g');
    list.Add(&gone, AfterEnd);
    EXPECT_EQ(list.Count(), 1u);
  }
  EXPECT_EQ(list.Count(), 0u);
}

TEST(List, DestroyedListReleasesItsNodesAndLoops) {
  Named a('a');
  auto list = std::make_unique<List>();
  list->Add(&a, AfterEnd);
  List::Loop loop(*list);
  list.reset();
  EXPECT_EQ(a.Owner(), nullptr);
  EXPECT_TRUE(loop.Ended());
}

// Each case walks "abcde" forward; at the node named `at` it applies the action, and the walk
// must visit `visited` in all and leave the list as `after`.
TEST_F(ListFixture, LoopSurvivesChangesDuringAWalk) {
  enum Action { RemoveCurrent, RemoveCurrentAndNext, RemoveCurrentAndPrevious, InsertBeforeLoop, InsertAfterLoop,
                RemoveThenInsertBefore, RemoveThenInsertAfter, AppendAfterRemovingLast, DestroyCurrent };
  struct Case {
    Action action;
    char at;
    char const* visited;
    char const* after;
  };
  Case const cases[] = {
      {RemoveCurrent, 'b', "abcde", "acde"},
      {RemoveCurrent, 'a', "abcde", "bcde"},
      {RemoveCurrentAndNext, 'b', "abde", "ade"},
      {RemoveCurrentAndNext, 'd', "abcd", "abc"},
      {RemoveCurrentAndPrevious, 'c', "abcde", "acde"},
      {InsertBeforeLoop, 'c', "abcde", "abxcde"},
      {InsertAfterLoop, 'c', "abcxde", "abcxde"},
      // In the gap a removed node leaves, Before puts the node behind the loop, After ahead of it.
      {RemoveThenInsertBefore, 'c', "abcde", "abxde"},
      {RemoveThenInsertAfter, 'c', "abcxde", "abxde"},
      {RemoveThenInsertBefore, 'a', "abcde", "xbcde"},
      {RemoveThenInsertAfter, 'e', "abcdex", "abcdx"},
      {AppendAfterRemovingLast, 'e', "abcdex", "abcdx"},
      {DestroyCurrent, 'b', "abcde", "acde"},
  };
  for (Case const& c : cases) {
    list.RemoveAll();
    Append("abcde");
    std::unique_ptr<Named> doomed;
    if (c.action == DestroyCurrent) {
      doomed = std::make_unique<Named>(c.at);
      list.Add(doomed.get(), Before, &Node(c.at));
      list.Remove(&Node(c.at));
    }
    std::string visited;
    for (List::Loop loop(list); !loop.Ended(); loop.Advance()) {
      ListNode* const current = loop.Current();
      ASSERT_NE(current, nullptr);
      visited += NameOf(current);
      if (NameOf(current) != c.at) continue;
      switch (c.action) {
        case RemoveCurrent: list.Remove(current); break;
        case RemoveCurrentAndNext:
          list.Remove(current);
          list.Remove(&Node(char(c.at + 1)));
          break;
        case RemoveCurrentAndPrevious:
          list.Remove(current);
          list.Remove(&Node(char(c.at - 1)));
          list.Add(current, After, &Node(char(c.at - 2)));  // back behind the loop
          break;
        case InsertBeforeLoop: list.Add(&Node('x'), Before, loop); break;
        case InsertAfterLoop: list.Add(&Node('x'), After, loop); break;
        case RemoveThenInsertBefore:
          list.Remove(current);
          list.Add(&Node('x'), Before, loop);
          break;
        case RemoveThenInsertAfter:
        case AppendAfterRemovingLast:
          list.Remove(current);
          if (c.action == RemoveThenInsertAfter)
            list.Add(&Node('x'), After, loop);
          else
            list.Add(&Node('x'), AfterEnd);
          break;
        case DestroyCurrent: doomed.reset(); break;
      }
      EXPECT_EQ(loop.Current(), c.action == InsertBeforeLoop || c.action == InsertAfterLoop ? current : nullptr);
    }
    EXPECT_EQ(visited, c.visited) << "action " << c.action << " at " << c.at;
    EXPECT_EQ(Order(), c.after) << "action " << c.action << " at " << c.at;
  }
}

TEST_F(ListFixture, EndedLoopDoesNotSeeLaterNodes) {
  Append("ab");
  List::Loop loop(list);
  loop.Advance();
  loop.Advance();
  ASSERT_TRUE(loop.Ended());
  list.Add(&Node('c'), AfterEnd);
  list.Add(&Node('0'), BeforeStart);
  loop.Advance();
  EXPECT_TRUE(loop.Ended());
  EXPECT_EQ(loop.Current(), nullptr);

  List empty;
  List::Loop none(empty);
  EXPECT_TRUE(none.Ended());
  empty.Add(&Node('z'), AfterEnd);
  none.Advance();
  EXPECT_EQ(none.Current(), nullptr);
}

TEST_F(ListFixture, LoopInEmptiedListPicksUpNewNodesFromEitherEnd) {
  Append("a");
  List::Loop loop(list);
  list.Remove(&Node('a'));
  list.Add(&Node('b'), BeforeStart);  // behind the loop
  list.Add(&Node('c'), AfterEnd);     // ahead of it
  loop.Advance();
  EXPECT_EQ(NameOf(loop.Current()), 'c');
}

TEST_F(ListFixture, LoopsWalkIndependently) {
  Append("abc");
  std::string pairs;
  for (List::Loop outer(list); !outer.Ended(); outer.Advance()) {
    for (List::Loop inner(list); !inner.Ended(); inner.Advance()) {
      pairs += NameOf(outer.Current());
      pairs += NameOf(inner.Current());
      // The inner loop removes the outer loop's node; the outer loop must go on after it.
      if (inner.Current() == &Node('a')) list.Remove(&Node('a'));
    }
    pairs += ' ';
  }
  EXPECT_EQ(pairs, "aa-b-c bbbc cbcc ");
}

TEST(ListOf, LinksCarryTheirItems) {
  int values[] = {10, 20, 30};
  ListLink<int> links[] = {ListLink<int>(&values[0]), ListLink<int>(&values[1]), ListLink<int>(&values[2])};
  ListOf<int> list;
  list.Add(&links[1], AfterEnd);
  list.Add(&links[0], BeforeStart);
  list.Add(&links[2], After, &links[1]);
  EXPECT_EQ(*list.First()->Item(), 10);
  EXPECT_EQ(list.Last()->PreviousLink(), &links[1]);

  int sum = 0;
  for (ListOf<int>::Loop loop(list); !loop.Ended(); loop.Advance()) {
    sum += *loop.Item();
    if (loop.Current() == &links[1]) {
      list.Remove(loop.Current());
      EXPECT_EQ(loop.Item(), nullptr);
    }
  }
  EXPECT_EQ(sum, 60);
  EXPECT_EQ(list.Count(), 2u);
}

}  // namespace
