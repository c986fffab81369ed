#pragma once
// The MIME message receiver that fills a message summary: it keeps the first 256 bytes of the
// "subject" field and completes the summary where the body begins.

#include <array>
#include <cstdint>

#include "Formats/MIME/MessageReader.h"

class Message;

class MessageFieldReceiver : public MessageReceiver {
 public:
  explicit MessageFieldReceiver(Message& message);

  // RequiredValueWouldOverflow for a position beyond 32 bits.
  void Start(unsigned long long position) override;
  DataReceiver& StartField(unsigned long long position, ConstData name) override;
  void EndField(unsigned long long position) override;
  LineReceiver& StartBody(unsigned long long position) override;
  void ReceiveEnd(unsigned long long position) override;

 private:
  class Filler : public DataReceiver {
   public:
    explicit Filler(MessageFieldReceiver& owner) : m_owner(owner) {}
    void Start() override {}
    void Receive(ConstData data) override;
    void ReceiveEnd() override {}

   private:
    MessageFieldReceiver& m_owner;
  };

  Message& m_message;
  std::array<char, 256> m_collection{};
  std::size_t m_collected = 0;
  bool m_hasSubject = false;
  std::uint32_t m_start = 0;
  Filler m_filler{*this};
};
