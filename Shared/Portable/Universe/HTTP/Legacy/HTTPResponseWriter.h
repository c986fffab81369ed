#pragma once
// What stands between a plug-in of the older serving path and its socket: HTTPHeaderInserter
// merges the connection's own fields (security and caching) into the head the plug-in writes,
// and HTTPResponseWriter turns the response calls into HTTP/1.1 text on a DataReceiver. A body
// whose length the head does not state goes out in the chunked coding (HTTPResponseChunker).
// The chain of one request: plug-in, inserter, writer, connection output. All three belong to
// the thread serving the request.

#include <cstdint>

#include "Core/Exceptions/Exceptions.h"
#include "Core/Streams/DataReceiver.h"
#include "Universe/HTTP/ZnHttp/HTTPHeaders.h"
#include "Universe/HTTP/ZnHttp/HTTPResponse.h"

// A head was written before the writer was given an output.
class HTTPWriterOutputCannotBeNull : public DebuggableException {};

// Gathers small body writes into its buffer; a write that fills it goes out as one chunk
// together with what was buffered, so a large write is never copied into the buffer.
class HTTPResponseChunker : public DataReceiver {
 public:
  using DataReceiver::Receive;
  // The buffer is the caller's and must outlive the chunker.
  explicit HTTPResponseChunker(Data buffer) : m_begin(buffer.begin()), m_end(buffer.begin()), m_limit(buffer.end()) {}
  HTTPResponseChunker& operator()(DataReceiver& output);

  // Does not start the output: the body continues the stream the head started.
  void Start() override {}
  void Receive(ConstData data) override;
  // The buffered bytes as a last data chunk, then "0\r\n\r\n"; the output is not ended.
  void ReceiveEnd() override;

 private:
  void WriteChunk(ConstData tail);

  DataReceiver* m_output = nullptr;
  unsigned char* m_begin;
  unsigned char* m_end;
  unsigned char* m_limit;
};

class HTTPResponseWriter : public HTTPResponseReceiver {
 public:
  static constexpr std::size_t kChunkBufferSize = 1024;

  HTTPResponseWriter();
  HTTPResponseWriter(HTTPResponseWriter const&) = delete;
  HTTPResponseWriter& operator=(HTTPResponseWriter const&) = delete;

  // The output of the next response (not owned); clears both flags and chunks until a
  // "Content-Length" is written.
  HTTPResponseWriter& operator()(DataReceiver& output);

  void Start(HTTP::StatusCode status, UStringRef<UTF8> const& reasonPhrase) override;
  // A "Content-Length" (any case) ends chunking; its value, when decimal, is the expected length.
  void InsertField(UStringRef<UTF8> const& name, UStringRef<UTF8> const& value) override;
  // "Transfer-Encoding: chunked" when chunking, the empty line, then Body().
  DataReceiver& StartBody() override;
  // Ends the output and lets it go. Finished when chunked or when the body reached the
  // expected length.
  void ReceiveEnd() override;

  // The body receiver, writing nothing itself.
  DataReceiver& Body();
  // Body() once the response has started, else the receiver that ignores its input.
  DataReceiver& Resume();

  bool ResponseStarted() const { return m_started; }
  bool ResponseFinished() const { return m_finished; }
  bool Chunked() const { return m_chunked; }
  std::uint64_t ExpectedLength() const { return m_expectedLength; }

 private:
  void Write(ConstData bytes);
  DataReceiver& Output();

  bool m_started = false;
  bool m_finished = false;
  std::uint64_t m_expectedLength = 0;
  bool m_chunked = true;
  // Counts what reaches the output after the head; the tee's Start (a body that is not
  // chunked) restarts the count.
  DataCounter m_bodyCounter;
  DataAppender m_appender;
  DataTee2 m_tee{m_appender, m_bodyCounter};
  unsigned char m_chunkBuffer[kChunkBufferSize];
  HTTPResponseChunker m_chunker{Data(m_chunkBuffer, m_chunkBuffer + kChunkBufferSize)};
  DataReceiver* m_output = nullptr;
};

// Collects the fields that the connection and the plug-in want in the head before the
// response starts; at Start it passes them on with "Strict-Transport-Security" (always) and,
// with the secure headers on, the caching and framing fields the collected ones do not hold.
class HTTPHeaderInserter : public HTTPResponseReceiver {
 public:
  // Neither the receiver nor the field map is owned.
  HTTPHeaderInserter(HTTPResponseReceiver& receiver, HTTPHeaders& fields, bool secureHeaders);

  void Start(HTTP::StatusCode status, UStringRef<UTF8> const& reasonPhrase) override;
  // Into the map before Start, straight to the receiver after it.
  void InsertField(UStringRef<UTF8> const& name, UStringRef<UTF8> const& value) override;
  DataReceiver& StartBody() override { return m_receiver->StartBody(); }
  void ReceiveEnd() override { m_receiver->ReceiveEnd(); }
  // Empties the collected fields; the mode stays.
  void reset() override { m_fields->clear(); }

  bool Started() const { return m_started; }

 private:
  HTTPResponseReceiver* m_receiver;
  HTTPHeaders* m_fields;
  bool m_secureHeaders;
  bool m_started = false;
};
