#pragma once
// FiFoQueue: a list that items join at the tail and leave from the head. Taking from an empty
// queue throws FiFoQueueIsEmpty; the queues built on it look before they take, under their lock.

#include <list>
#include <utility>

#include "Core/Exceptions/Exceptions.h"

class FiFoQueueIsEmpty : public DebuggableException {};

template <typename T>
class FiFoQueue {
 public:
  using Items = std::list<T>;

  bool IsEmpty() const { return m_items.empty(); }
  std::size_t Size() const { return m_items.size(); }
  void Append(T item) { m_items.push_back(std::move(item)); }
  T TakeFirst() {
    if (m_items.empty()) throw FiFoQueueIsEmpty();
    T first = std::move(m_items.front());
    m_items.pop_front();
    return first;
  }
  // Hands every item over in order; the caller's list (empty) becomes the queue's.
  void Swap(Items& other) { m_items.swap(other); }
  Items const& ItemsInOrder() const { return m_items; }

 private:
  Items m_items;
};
