#include "Core/Streams/LineReceiver.h"

#include <bit>

#include "Core/Ascii/WordScan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

LineReceiver::~LineReceiver() = default;

constinit zln_detail::NeverDestroyed<IgnoreLineReceiver> zln_detail::gIgnoreLines;

void LineReceiver::ReceiveLine(ConstData text, Range<unsigned long long> lineBreak) {
  if (!text.empty()) Receive(text);
  ReceiveLineBreak(lineBreak);
}

bool LineReceiver::IgnoresRest() const { return false; }

std::size_t LineReceiver::ReceiveLines(ConstData, unsigned long long) { return 0; }

void IgnoreLineReceiver::Start(unsigned long long) {}
void IgnoreLineReceiver::Receive(ConstData) {}
void IgnoreLineReceiver::ReceiveLineBreak(Range<unsigned long long>) {}
void IgnoreLineReceiver::ReceiveEnd(unsigned long long) {}
void IgnoreLineReceiver::ReceiveLine(ConstData, Range<unsigned long long>) {}
bool IgnoreLineReceiver::IgnoresRest() const { return true; }

// --- LineMaker --------------------------------------------------------------------------------

namespace {

constexpr unsigned char kCR = '\r';
constexpr unsigned char kLF = '\n';

}  // namespace

// Lines are mostly tens of bytes long, so the scan looks at many bytes per step. In the portable
// step a byte equal to CR or LF becomes zero after the XOR, and the lowest zero byte of a word is
// found exactly (the carry of the test only marks bytes above it).
unsigned char const* FindLineBreak(unsigned char const* p, unsigned char const* end) {
#if defined(__SSE2__)
  // Sixteen bytes per step where the processor has the vector compare.
  __m128i const lf = _mm_set1_epi8(char(kLF)), cr = _mm_set1_epi8(char(kCR));
  // Two blocks per step first: most lines are longer than one, and the step's bookkeeping is
  // then shared.
  while (end - p >= 32) {
    __m128i const first = _mm_loadu_si128(reinterpret_cast<__m128i const*>(p));
    __m128i const second = _mm_loadu_si128(reinterpret_cast<__m128i const*>(p + 16));
    unsigned const found =
        unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(first, lf), _mm_cmpeq_epi8(first, cr)))) |
        unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(second, lf), _mm_cmpeq_epi8(second, cr))))
            << 16;
    if (found != 0) return p + std::countr_zero(found);
    p += 32;
  }
  while (end - p >= 16) {
    __m128i const bytes = _mm_loadu_si128(reinterpret_cast<__m128i const*>(p));
    int const found = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(bytes, lf), _mm_cmpeq_epi8(bytes, cr)));
    if (found != 0) return p + std::countr_zero(unsigned(found));
    p += 16;
  }
#endif
  constexpr std::uint64_t lfs = RepeatedByte(kLF), crs = RepeatedByte(kCR);
  while (end - p >= 8) {
    std::uint64_t const word = LoadWord8(p);
    std::uint64_t const marks = MatchingBytes(word, lfs) | MatchingBytes(word, crs);
    if (marks != 0) return p + FirstMarkedByte(marks);
    p += 8;
  }
  for (; p < end; ++p) {
    if (*p == kLF || *p == kCR) return p;
  }
  return end;
}

LineMaker& LineMaker::operator()(LineReceiver& target) {
  m_target = &target;
  return *this;
}

void LineMaker::Start() { Start(0); }

void LineMaker::Start(unsigned long long position) {
  m_pendingBreak = 0;
  m_atLineStart = true;
  m_position = position;
  m_target->Start(position);
}

void LineMaker::ReportBreak(unsigned length) {
  m_pendingBreak = 0;
  m_atLineStart = true;
  unsigned long long const start = m_position;
  m_position += length;
  m_target->ReceiveLineBreak(Range<unsigned long long>(start, m_position));
}

void LineMaker::Receive(ConstData data) {
  unsigned char const* p = data.begin();
  unsigned char const* const end = data.end();
  while (p != end) {
    if (m_pendingBreak != 0) {
      bool const crlf = m_pendingBreak == kCR && *p == kLF;
      ReportBreak(crlf ? 2 : 1);
      if (crlf && ++p == end) return;
    }
    if (m_atLineStart) {
      std::size_t const taken = m_target->ReceiveLines(ConstData(p, end), m_position);
      if (taken != 0) {
        m_position += taken;
        p += taken;
        if (p == end) return;
      }
    }
    unsigned char const* const lineBreak = FindLineBreak(p, end);
    // A break with a byte after it in this piece, which shows the break's length, goes with its
    // line's text in one call. A break byte ending the piece waits for the next piece, as it
    // always has.
    if (lineBreak != end && lineBreak + 1 != end) {
      unsigned const length = *lineBreak == kCR && lineBreak[1] == kLF ? 2 : 1;
      unsigned long long const start = m_position + std::uint64_t(lineBreak - p);
      m_position = start + length;
      m_target->ReceiveLine(ConstData(p, lineBreak), Range<unsigned long long>(start, m_position));
      m_atLineStart = true;
      p = lineBreak + length;
      continue;
    }
    if (lineBreak != p) {
      m_position += std::uint64_t(lineBreak - p);
      m_atLineStart = false;
      m_target->Receive(ConstData(p, lineBreak));
    }
    if (lineBreak == end) return;
    m_pendingBreak = *lineBreak;
    p = lineBreak + 1;
  }
}

void LineMaker::ReceiveEnd() {
  if (m_pendingBreak != 0) ReportBreak(1);
  m_target->ReceiveEnd(m_position);
}

// --- LineFlattener, LineAppender --------------------------------------------------------------

LineFlattener& LineFlattener::operator()(ConstData separator, DataReceiver& target) {
  m_separator = separator;
  m_target = &target;
  return *this;
}

void LineFlattener::Start(unsigned long long) { m_target->Start(); }
void LineFlattener::Receive(ConstData text) { m_target->Receive(text); }
void LineFlattener::ReceiveLineBreak(Range<unsigned long long>) { m_target->Receive(m_separator); }
void LineFlattener::ReceiveEnd(unsigned long long) {
  DataReceiver* const target = m_target;
  m_target = nullptr;
  target->ReceiveEnd();
}

LineAppender& LineAppender::operator()(LineReceiver& target) {
  m_target = &target;
  return *this;
}

void LineAppender::Start(unsigned long long) {}
void LineAppender::Receive(ConstData text) { m_target->Receive(text); }
void LineAppender::ReceiveLineBreak(Range<unsigned long long>) {
  m_target->ReceiveLineBreak(Range<unsigned long long>(0, 0));
}
void LineAppender::ReceiveEnd(unsigned long long) {}

// --- LineListMaker ----------------------------------------------------------------------------

LineListMaker& LineListMaker::operator()(std::vector<CopiedUString<UTF8>>& list) {
  m_list = &list;
  return *this;
}

void LineListMaker::Start(unsigned long long) {
  m_list->clear();
  m_line.clear();
}

void LineListMaker::Receive(ConstData text) { m_line += UStringRef<UTF8>(text.begin(), text.end()); }

void LineListMaker::Receive(UStringRef<UTF8> const& text) { m_line += text; }

void LineListMaker::ReceiveLineBreak(Range<unsigned long long>) {
  m_list->emplace_back(m_line.Ref());
  // Emptied in place, so that the storage serves the next line.
  m_line.erase(0);
}

void LineListMaker::ReceiveEnd(unsigned long long) {
  m_list->emplace_back(m_line.Ref());
  m_line.clear();
}

// --- LineBufferer, LineClockRangeMaker --------------------------------------------------------

namespace {
// Copies unchanged, as many bytes as fit.
DataFilter& PlainCopy() {
  static DataFilter copy;
  return copy;
}
}  // namespace

LineBufferer::LineBufferer(Data storage, ConstData breakReplacement)
    : LineBufferer(storage, breakReplacement, PlainCopy()) {}

LineBufferer::LineBufferer(Data storage, ConstData breakReplacement, DataFilter& filter)
    : m_buffer(storage), m_breakReplacement(breakReplacement), m_filter(&filter) {}

void LineBufferer::Start(unsigned long long) { m_buffer.Rewind(); }

void LineBufferer::Receive(ConstData text) {
  ConstBuffer input(text);
  while (!input.AtEnd() && !m_buffer.Full()) {
    std::uint64_t const consumed = input.ConsumedLength(), filled = m_buffer.FilledLength();
    (*m_filter)(input, m_buffer);
    // A filter that holds back output may take input without producing; one that neither takes
    // nor produces has nothing more to give for this text.
    if (input.ConsumedLength() == consumed && m_buffer.FilledLength() == filled) break;
  }
}

void LineBufferer::ReceiveLineBreak(Range<unsigned long long>) { m_buffer << m_breakReplacement; }

void LineClockRangeMaker::Start(unsigned long long position) {
  *m_target = Range<unsigned long long>(position, position);
}

void LineClockRangeMaker::ReceiveEnd(unsigned long long position) { m_target->SetEnd(position); }
