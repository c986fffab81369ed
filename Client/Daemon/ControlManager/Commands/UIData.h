#pragma once
// UIData: the base of the items that the main loop and the IO manager thread pass to each other
// through their queues. An item names its kind by a type code and belongs to the queue from the
// moment it is written until it is read.

#include <cstdint>

class UIData {
 public:
  explicit UIData(std::uint32_t type) : m_type(type) {}
  UIData(UIData const&) = delete;
  UIData& operator=(UIData const&) = delete;
  virtual ~UIData();

  std::uint32_t Type() const { return m_type; }

 private:
  std::uint32_t m_type;
};
