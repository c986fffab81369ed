#pragma once
// The zlib filter family: compressing and decompressing in the zlib and gzip formats, as a
// DataFilter (cursor to cursor) and as a receiver in a pipeline. zlib's header stays out of
// here: the stream state is held through its structure tag.

#include <cstdint>
#include <string>

#include "Core/Buffers.h"
#include "Core/Exceptions/Exceptions.h"
#include "Core/Streams/DataReceiver.h"

struct z_stream_s;

// zlib refused to set up a stream (out of memory, a library of the wrong version).
class ZlibInitError : public DebuggableException {};

// Any other zlib failure: damaged or truncated data. The text is zlib's message followed by the
// type name in parentheses, or the type name alone when zlib gave no message.
class ZlibException : public DebuggableException {
 public:
  explicit ZlibException(char const* zlibMessage);
  char const* what() const noexcept override { return m_text.c_str(); }
  UStringRef<UTF8> uwhat() const override { return UTF8Ref(m_text); }

 private:
  std::string m_text;
};

class ZlibFilter : public DataFilter {
 public:
  enum ZlibAction : int { kCompress = 0, kDecompress = 1, kCompressGzip = 2, kDecompressGzip = 3 };

  explicit ZlibFilter(ZlibAction action);
  ~ZlibFilter() override;
  ZlibFilter(ZlibFilter const&) = delete;
  ZlibFilter& operator=(ZlibFilter const&) = delete;

  using DataFilter::operator();
  // One zlib call without flushing. Once the stream has ended, further input is dropped: bytes
  // after the end of a compressed stream are not part of it, and a caller looping until its
  // input is used up must not spin.
  void operator()(ConstBuffer& input, Buffer& output) override;
  // True once zlib has reported the end of the stream.
  bool Flushed() const override;
  // One zlib call that finishes the stream, with no input.
  void Flush(Buffer& output) override;

  // Back to a fresh stream of the same action, so that one filter serves several streams.
  void Reset();
  ZlibAction Action() const { return m_action; }

 private:
  void Run(ConstBuffer* input, Buffer& output, int flush);

  int m_status = 0;
  z_stream_s* m_stream;
  ZlibAction m_action;
};

class ZlibCompressor : public ZlibFilter {
 public:
  ZlibCompressor() : ZlibFilter(kCompress) {}
};
class ZlibDecompressor : public ZlibFilter {
 public:
  ZlibDecompressor() : ZlibFilter(kDecompress) {}
};
class ZlibGzipCompressor : public ZlibFilter {
 public:
  ZlibGzipCompressor() : ZlibFilter(kCompressGzip) {}
};
class ZlibGzipDecompressor : public ZlibFilter {
 public:
  ZlibGzipDecompressor() : ZlibFilter(kDecompressGzip) {}
};

// Runs the filter over all the input into 1024-byte areas, passing each area's output on, until
// the input is used up or the stream has ended.
void FilterInto(ZlibFilter& filter, ConstData input, DataReceiver& next);
// Finishes the stream into 1024-byte areas, passing the output on.
void FlushInto(ZlibFilter& filter, DataReceiver& next);

// Whole byte ranges. The decompressing forms take a limit on the bytes they produce (0: none);
// more throws UntrustedByteLimitExceeded.
std::string Compress(ConstData data);
std::string Decompress(ConstData data, std::uint64_t limit = 0);
std::string CompressGzip(ConstData data);
std::string DecompressGzip(ConstData data, std::uint64_t limit = 0);

// A receiver that filters a stream through zlib on its way to the next receiver.
class ZlibDataMaker : public DataReceiver {
 public:
  using DataReceiver::Receive;
  explicit ZlibDataMaker(ZlibFilter::ZlibAction action) : m_filter(action) {}
  ZlibDataMaker& operator()(DataReceiver& next);
  // Starts a fresh zlib stream and the next receiver.
  void Start() override;
  void Receive(ConstData data) override;
  // Finishes the stream (a cut decompressed stream throws ZlibException), then ends the next
  // receiver.
  void ReceiveEnd() override;

 private:
  ZlibFilter m_filter;
  DataReceiver* m_next = nullptr;
};

class ZlibDecompressingDataMaker : public ZlibDataMaker {
 public:
  ZlibDecompressingDataMaker() : ZlibDataMaker(ZlibFilter::kDecompress) {}
};
