#pragma once
// One exchange of the request engine on a worker thread of its own: connect (or reuse the
// connection), TLS, request, body, reply. The engine's caller (HttpRequestEngine.cpp) waits for
// it through the shared record; this header is the engine's own.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "Network/HTTP/Engine/ArrivalTimeWriter.h"
#include "Core/SharingPtr.h"
#include "Core/Time.h"
#include "Network/HTTP/HttpRequestRecords.h"

struct ssl_st;

// What the worker thread is handed; it owns the block and deletes it.
struct HttpExchangeArguments {
  std::unique_ptr<HttpRequestInfoWorker> worker;
  SharingPtr<HttpRequestInfoShared> shared;
};

// The worker thread's function (PortableThread): its argument is an HttpExchangeArguments.
void commonHttpRequestThread(void* arguments);

// Sets a flag of the shared record under its lock and wakes whoever waits for it.
template <typename Change>
void ChangeAndWake(HttpRequestInfoShared& shared, Change change) {
  {
    auto const token = shared.lock.GetToken();
    change();
  }
  std::lock_guard const guard(shared.wakeMutex);
  shared.wake.notify_all();
}

// Waits up to the interval for the condition, which is checked under the record's lock; true
// when it holds.
template <typename Condition>
bool WaitUntil(HttpRequestInfoShared& shared, std::chrono::milliseconds interval, Condition condition) {
  auto const holds = [&] {
    auto const token = shared.lock.GetToken();
    return condition();
  };
  std::unique_lock lock(shared.wakeMutex);
  return shared.wake.wait_for(lock, interval, holds);
}

// Reads and writes one connection, plain or TLS, and produces the arrival-time records of the
// send-back channel when the reply asks for them.
class SocketReaderWriter {
 public:
  SocketReaderWriter();
  SocketReaderWriter(SocketReaderWriter const&) = delete;
  SocketReaderWriter& operator=(SocketReaderWriter const&) = delete;
  ~SocketReaderWriter();

  void SetTLS(ssl_st* ssl) { m_ssl = ssl; }
  // At most size - 1 bytes with TLS, size without; the system's or OpenSSL's result (-1 for a
  // failure). With send-back, a record for the bytes read is written back on the connection.
  ssize_t Read(bool tls, int descriptor, unsigned char* buffer, std::size_t size, bool sendBack);
  ssize_t Write(bool tls, int descriptor, unsigned char const* bytes, std::size_t length);

 private:
  class OutBuffer : public DataReceiver {
   public:
    using DataReceiver::Receive;
    void Start() override {}
    void Receive(ConstData data) override;
    void ReceiveEnd() override {}
    std::string bytes;
  };

  ssl_st* m_ssl = nullptr;
  std::uint64_t m_totalReceived = 0;
  std::uint64_t m_totalAtLastRecord = 0;
  TimeMark m_start;
  OutBuffer m_out;
  ArrivalTimeWriter m_arrivalTimes;
};

// Sends all the bytes, waiting 100 ms after a partial write; more than ten writes of nothing
// fail. The pause is a parameter for the tests.
bool SendTheBytes(std::size_t length, SocketReaderWriter& readerWriter, bool tls, int descriptor,
                  unsigned char const* bytes, std::chrono::milliseconds pause = std::chrono::milliseconds(100));

// Request lines, host and path texts the engine refuses to send: a NUL, a CR or LF other than
// the CR LF that ends each line, and for host and path also blanks.
bool IsSendableRequestText(UStringRef<UTF8> const& text);
bool IsSendableToken(UStringRef<UTF8> const& text);

// The body of a redirect is not what was asked for. The file is emptied, not removed: the next
// reply replaces it keeping its permission bits, which a file the caller made private relies on.
// Only the file the exchange made is emptied, never what a link leads to nor a file that has
// been given another name since. Emptying is a courtesy: a failure leaves the file as it is.
void EmptyRedirectBody(FileLocation const& destination) noexcept;
