#include "Core/List.h"

ListNode::~ListNode() {
  if (m_list) m_list->Remove(this);
}

List::~List() { RemoveAll(); }

void List::Adopt(ListNode* node) {
  assert(node);
  if (node->m_list) node->m_list->Remove(node);
  node->m_list = this;
  ++m_count;
}

void List::Add(ListNode* node, SequenceEnd end) {
  Adopt(node);
  if (end == BeforeStart) {
    node->m_previous = nullptr;
    node->m_next = m_first;
    (m_first ? m_first->m_previous : m_last) = node;
    m_first = node;
    DidAddFirst(node);
  } else {
    node->m_next = nullptr;
    node->m_previous = m_last;
    (m_last ? m_last->m_next : m_first) = node;
    m_last = node;
    DidAddLast(node);
  }
}

void List::Add(ListNode* node, SequenceSide side, ListNode* where) {
  assert(where && where->m_list == this && node != where);
  Adopt(node);
  if (side == Before) {
    node->m_next = where;
    node->m_previous = where->m_previous;
    (where->m_previous ? where->m_previous->m_next : m_first) = node;
    where->m_previous = node;
    DidAddBefore(node, where);
  } else {
    node->m_previous = where;
    node->m_next = where->m_next;
    (where->m_next ? where->m_next->m_previous : m_last) = node;
    where->m_next = node;
    DidAddAfter(node, where);
  }
}

void List::Add(ListNode* node, SequenceSide side, Loop& loop) {
  assert(loop.m_sequence == this || loop.Ended());
  if (ListNode* const current = loop.Current()) {
    Add(node, side, current);
  } else if (side == Before) {
    if (loop.m_backwardNext)
      Add(node, After, loop.m_backwardNext);
    else
      Add(node, BeforeStart);
  } else {
    if (loop.m_forwardNext)
      Add(node, Before, loop.m_forwardNext);
    else
      Add(node, AfterEnd);
  }
}

void List::Remove(ListNode* node) {
  assert(node && node->m_list == this);
  WillRemove(node);
  (node->m_previous ? node->m_previous->m_next : m_first) = node->m_next;
  (node->m_next ? node->m_next->m_previous : m_last) = node->m_previous;
  node->m_next = node->m_previous = nullptr;
  node->m_list = nullptr;
  --m_count;
}

void List::RemoveAll() {
  while (m_first) Remove(m_first);
}
