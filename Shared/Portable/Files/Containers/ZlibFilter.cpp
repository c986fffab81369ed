/*
 * Wraps zlib's deflate and inflate, with zlib or gzip framing, as a filter between buffers. Run
 * makes the single zlib call; the call operator feeds it input and Flush finishes the stream.
 * FilterInto and FlushInto repeat those calls with a small stack area and push the output to a
 * receiver. ZlibDataMaker joins them into a receiver of its own, on which the functions for whole
 * strings are built.
 */
#include "Files/Containers/ZlibFilter.h"

#include <zlib.h>

#include "Files/DataReader.h"

ZlibException::ZlibException(char const* zlibMessage) {
  char const* const type = TypeName();
  // Gives "message (type)"; zlib may leave no message, and then the type name stands alone.
  if (zlibMessage != nullptr && *zlibMessage != '\0') {
    m_text = zlibMessage;
    m_text += " (";
    m_text += type;
    m_text += ")";
  } else {
    m_text = type;
  }
}

namespace {

bool Compressing(ZlibFilter::ZlibAction action) {
  return action == ZlibFilter::kCompress || action == ZlibFilter::kCompressGzip;
}

// zlib's default level, method deflate, a gzip wrapper around a 32 KiB window, memory level 8,
// the default strategy.
constexpr int kGzipWindowBits = 31;

int Open(z_stream& stream, ZlibFilter::ZlibAction action) {
  switch (action) {
    case ZlibFilter::kCompress:
      return deflateInit(&stream, Z_DEFAULT_COMPRESSION);
    case ZlibFilter::kDecompress:
      return inflateInit(&stream);
    case ZlibFilter::kCompressGzip:
      return deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits, 8, Z_DEFAULT_STRATEGY);
    case ZlibFilter::kDecompressGzip:
      return inflateInit2(&stream, kGzipWindowBits);
  }
  // Reached only by a value outside the enumeration; the constructor turns it into ZlibInitError.
  return Z_STREAM_ERROR;
}

}  // namespace

// The z_stream lives on the heap and keeps its address, because zlib's internal state points back
// to it.
ZlibFilter::ZlibFilter(ZlibAction action) : m_stream(new z_stream{}), m_action(action) {
  if (Open(*m_stream, action) != Z_OK) {
    // The destructor does not run when the constructor throws, so the stream is freed here.
    delete m_stream;
    throw ZlibInitError();
  }
}

ZlibFilter::~ZlibFilter() {
  if (Compressing(m_action))
    deflateEnd(m_stream);
  else
    inflateEnd(m_stream);
  delete m_stream;
}

void ZlibFilter::Reset() {
  int const code = Compressing(m_action) ? deflateReset(m_stream) : inflateReset(m_stream);
  if (code != Z_OK) throw ZlibException(m_stream->msg);
  // Clears the end-of-stream mark too; otherwise Flushed would stay true and new input would be
  // discarded.
  m_status = Z_OK;
}

// Makes one zlib call and moves both buffers by what it used and gave. A null input means that no
// more input comes.
void ZlibFilter::Run(ConstBuffer* input, Buffer& output, int flush) {
  static unsigned char const kNothing = 0;
  m_stream->next_in = const_cast<Bytef*>(input != nullptr ? input->Cursor() : &kNothing);
  // zlib counts in uInt, so 64-bit lengths are capped to fit; what lies beyond the cap waits for a
  // further call.
  m_stream->avail_in =
      input != nullptr ? uInt(std::min<std::uint64_t>(input->RemainingLength(), 0x40000000)) : 0;
  m_stream->next_out = output.Cursor();
  m_stream->avail_out = uInt(std::min<std::uint64_t>(output.RoomLength(), 0x40000000));
  uInt const inBefore = m_stream->avail_in;
  uInt const outBefore = m_stream->avail_out;
  int code = Compressing(m_action) ? deflate(m_stream, flush) : inflate(m_stream, flush);
  uInt const consumed = inBefore - m_stream->avail_in;
  uInt const produced = outBefore - m_stream->avail_out;
  if (input != nullptr) input->Advance(consumed);
  output.Advance(produced);
  // zlib answers "no progress possible" also for a finishing call that made progress but found
  // the output area too small for the rest; only a call that moved nothing is a failure.
  if (code == Z_BUF_ERROR && (consumed != 0 || produced != 0)) code = Z_OK;
  if (code != Z_OK && code != Z_STREAM_END) {
    m_status = code;
    throw ZlibException(m_stream->msg);
  }
  m_status = code;
}

void ZlibFilter::operator()(ConstBuffer& input, Buffer& output) {
  // Bytes after the end of the stream are skipped, so a caller that loops until its input is used
  // up comes to an end.
  if (Flushed()) {
    input.Advance(input.RemainingLength());
    return;
  }
  // A call without input or without room could move nothing, which zlib reports as an error and
  // Run would throw.
  if (input.AtEnd() || output.Full()) return;
  Run(&input, output, Z_NO_FLUSH);
}

bool ZlibFilter::Flushed() const { return m_status == Z_STREAM_END; }

void ZlibFilter::Flush(Buffer& output) {
  if (Flushed() || output.Full()) return;
  Run(nullptr, output, Z_FINISH);
}

// ---------------------------------------------------------------------------------------------

namespace {
constexpr std::size_t kArea = 1024;
}

void FilterInto(ZlibFilter& filter, ConstData input, DataReceiver& next) {
  ConstBuffer in(input);
  unsigned char area[kArea];
  // Output that did not fit when the input ran out stays inside zlib until more input comes or
  // FlushInto fetches it.
  while (!in.AtEnd() && !filter.Flushed()) {
    Buffer out(Data(area, sizeof area));
    auto const passOn = [&] {
      if (out.FilledLength() != 0) next.Receive(out.Filled());
    };
    try {
      filter(in, out);
    } catch (ZlibException const&) {
      // What the stream gave before its fault goes on first, as it would have had the input come
      // in smaller pieces: a receiver that refuses those bytes then fails the same way however
      // the input was cut.
      passOn();
      throw;
    }
    passOn();
  }
}

// Each round offers a fresh area until zlib reports the end: 2500 waiting bytes go on as 1024,
// 1024 and 452. A compressed stream that was cut short makes no progress here, and the filter
// throws.
void FlushInto(ZlibFilter& filter, DataReceiver& next) {
  unsigned char area[kArea];
  while (!filter.Flushed()) {
    Buffer out(Data(area, sizeof area));
    filter.Flush(out);
    if (out.FilledLength() != 0) next.Receive(out.Filled());
  }
}

namespace {

// Collects what a filter produces, refusing more than a limit.
class LimitedStringReceiver : public DataReceiver {
 public:
  using DataReceiver::Receive;
  LimitedStringReceiver(std::string& target, std::uint64_t limit) : m_target(target), m_limit(limit) {}
  void Start() override { m_target.clear(); }
  void Receive(ConstData data) override {
    // The target never grows past the limit, so the subtraction cannot wrap. With a limit of 10
    // and 8 bytes held, 2 more are taken and 3 are refused.
    if (m_limit != 0 && data.size() > m_limit - m_target.size()) throw UntrustedByteLimitExceeded();
    m_target.append(data.AsChars(), data.size());
  }
  void ReceiveEnd() override {}

 private:
  std::string& m_target;
  std::uint64_t m_limit;
};

// A limit of 0 means none, which the compressing callers pass.
std::string ApplyWhole(ConstData data, ZlibFilter::ZlibAction action, std::uint64_t limit) {
  std::string result;
  LimitedStringReceiver collector(result, limit);
  ZlibDataMaker maker(action);
  StartReceiveAndEnd(maker(collector), data);
  return result;
}

}  // namespace

std::string Compress(ConstData data) { return ApplyWhole(data, ZlibFilter::kCompress, 0); }
std::string Decompress(ConstData data, std::uint64_t limit) {
  return ApplyWhole(data, ZlibFilter::kDecompress, limit);
}
std::string CompressGzip(ConstData data) { return ApplyWhole(data, ZlibFilter::kCompressGzip, 0); }
std::string DecompressGzip(ConstData data, std::uint64_t limit) {
  return ApplyWhole(data, ZlibFilter::kDecompressGzip, limit);
}

// ---------------------------------------------------------------------------------------------

ZlibDataMaker& ZlibDataMaker::operator()(DataReceiver& next) {
  m_next = &next;
  return *this;
}

void ZlibDataMaker::Start() {
  // Lets the maker be used again after a stream that ended or failed.
  m_filter.Reset();
  m_next->Start();
}

void ZlibDataMaker::Receive(ConstData data) { FilterInto(m_filter, data, *m_next); }

void ZlibDataMaker::ReceiveEnd() {
  // The remaining output must go out before the next receiver is ended; if the flush throws, that
  // receiver is not ended.
  FlushInto(m_filter, *m_next);
  m_next->ReceiveEnd();
}
