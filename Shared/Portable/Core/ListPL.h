#pragma once
// A singly linked list with an item count and one enumeration cursor: ResetEnum, then GetNext
// until it throws NoMoreItemsException (or until HasMore is false).

#include <cstdint>
#include <forward_list>

#include "Core/Exceptions/Exceptions.h"

class NoMoreItemsException : public DebuggableException {};

template <typename T>
class ListPL {
 public:
  ListPL() = default;
  ListPL(ListPL const& other) {
    for (T const& item : other.m_items) Append(item);
  }
  ListPL& operator=(ListPL const& other) {
    if (this != &other) {
      ListPL copy(other);
      m_items.swap(copy.m_items);
      m_last = m_items.before_begin();
      for (auto i = m_items.begin(); i != m_items.end(); ++i) m_last = i;
      m_count = copy.m_count;
      m_cursor = m_items.end();
    }
    return *this;
  }

  void Append(T const& item) {
    m_last = m_items.insert_after(m_last, item);
    ++m_count;
  }
  std::uint32_t Count() const { return m_count; }

  void ResetEnum() const { m_cursor = m_items.begin(); }
  bool HasMore() const { return m_cursor != m_items.end(); }
  T const& GetNext() const {
    if (m_cursor == m_items.end()) throw NoMoreItemsException();
    T const& item = *m_cursor;
    ++m_cursor;
    return item;
  }

 private:
  std::forward_list<T> m_items;
  typename std::forward_list<T>::iterator m_last = m_items.before_begin();
  std::uint32_t m_count = 0;
  mutable typename std::forward_list<T>::const_iterator m_cursor = m_items.end();
};
