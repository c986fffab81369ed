#pragma once
// What the evaluation timer needs of the content message it times, to name it in the tracking
// log: the site whose message file holds it, its content id, its file and its place in the
// file. The content store's message locations implement it.

#include <cstdint>
#include <string>

class TimedMessageLocation {
 public:
  TimedMessageLocation() = default;
  TimedMessageLocation(TimedMessageLocation const&) = default;
  TimedMessageLocation& operator=(TimedMessageLocation const&) = default;
  virtual ~TimedMessageLocation() = default;

  // False when the message file belongs to no site.
  virtual bool GetSiteName(std::string& name) const = 0;
  // 0 when the message has none.
  virtual std::uint64_t CorvaneId() const = 0;
  virtual std::string MessageFileName() const = 0;
  // The offset of the message's first byte in its file.
  virtual std::uint32_t RangeStart() const = 0;
};
