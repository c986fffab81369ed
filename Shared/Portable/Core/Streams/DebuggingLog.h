#pragma once
// DebuggingLog<true>: a small trace stream over a data receiver (the relay selection writes its
// trace through it). It adds no separators or line breaks of its own. ReceiveEnd ends one trace
// entry and the log keeps writing afterwards, so its receiver must accept data after
// ReceiveEnd. DebuggingLog<false> compiles the same calls to nothing.

#include <concepts>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "Core/Numeral.h"
#include "Core/Streams/DataReceiver.h"
#include "Core/StringFamily/UStringRef.h"

template <bool Enabled>
class DebuggingLog;

template <>
class DebuggingLog<true> {
 public:
  // Writes to the receiver that ignores everything. Construction starts the receiver.
  DebuggingLog() : DebuggingLog(DataReceiver::Ignore()) {}
  explicit DebuggingLog(DataReceiver& receiver) : m_receiver(&receiver) { m_receiver->Start(); }
  DebuggingLog(DebuggingLog const&) = delete;
  DebuggingLog& operator=(DebuggingLog const&) = delete;
  // Ends the receiver once more; a failure of the receiver is swallowed there.
  virtual ~DebuggingLog() {
    try {
      m_receiver->ReceiveEnd();
    } catch (...) {
    }
  }

  virtual void ReceiveEnd() const { m_receiver->ReceiveEnd(); }

  // Each writes with one Receive call.
  DebuggingLog& operator<<(ConstData data) {
    m_receiver->Receive(data);
    return *this;
  }
  DebuggingLog& operator<<(char const* text) { return *this << ConstData(text, std::strlen(text)); }
  DebuggingLog& operator<<(UStringRef<UTF8> const& text) { return *this << ConstData(text); }
  // Integers as decimal numerals, taken as 64-bit signed or unsigned values.
  template <std::integral T>
  DebuggingLog& operator<<(T value) {
    if constexpr (std::is_signed_v<T>) {
      return *this << ConstData(Numeral(static_cast<long long>(value)));
    } else {
      return *this << ConstData(Numeral(static_cast<unsigned long long>(value)));
    }
  }

 private:
  DataReceiver* m_receiver;
};

template <>
class DebuggingLog<false> {
 public:
  DebuggingLog() = default;
  explicit DebuggingLog(DataReceiver&) {}
  void ReceiveEnd() const {}
  template <typename T>
  DebuggingLog& operator<<(T const&) {
    return *this;
  }
};
