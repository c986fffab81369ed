#include "Inspectors/Portable/FileSystem/FileLineInspectors.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/Fingerprinter.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Strings/StringOperations.h"

char const* file_line::TypeName() { return "file line"; }

Fingerprinter& operator<<(Fingerprinter& fingerprinter, file_line const& line) {
  return fingerprinter << static_cast<inspector_string const&>(line);
}

namespace {

Data LineBufferOf(unsigned char (&buffer)[kFileLineBufferSize]) { return Data(buffer, buffer + kFileLineBufferSize); }
Data ReadAheadOf(std::unique_ptr<unsigned char[]> const& store) {
  return Data(store.get(), store.get() + kLineReadAheadSize);
}

// A UTF-8 character is a lead byte and at most three bytes 10xxxxxx.
constexpr std::uint64_t kMaxContinuationBytes = 3;
bool IsContinuationByte(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The current line of the loop as a value, then past it. A walk passes its own string, which
// takes each line's text in turn and which the value shares. The engine lets each line go
// before it asks for the next, so the string is then alone and keeps its sharing count: the
// walk allocates per line only the room of a line too long to be held inline. A string
// somebody kept is left to them.
file_line Deliver(NumberedLineLoop& loop, std::int64_t index, std::shared_ptr<TextFile const> const& file,
                  SharedUString<UTF8>* walkText = nullptr) {
  std::uint64_t const begin = loop.Offset();
  std::uint64_t const end = begin + loop.Length();
  bool const hasBreak = loop.HasBreak();
  if (loop.IsASCIILine()) {
    // Its bytes are its text and its characters, which need no counting.
    ConstData const bytes = loop.LineBytes();
    UStringRef<UTF8> const line(bytes.begin(), bytes.end());
    if (walkText != nullptr) {
      *walkText = line;
      loop.Advance();
      return file_line(*walkText, bytes.size(), bytes.size(), index, begin, end, hasBreak, file);
    }
    SharedUString<UTF8> const text(line);
    loop.Advance();
    return file_line(text, bytes.size(), bytes.size(), index, begin, end, hasBreak, file);
  }
  AutoUString<UTF8> text = loop.Text();
  loop.Advance();
  return file_line(std::move(text), index, begin, end, hasBreak, file);
}

}  // namespace

std::int64_t countTotalLines(file const& value, bool locked) {
  std::shared_ptr<TextFile const> const opened = OpenTextFile(value.Location(), locked);
  unsigned char buffer[kFileLineBufferSize];
  auto const readAhead = std::make_unique_for_overwrite<unsigned char[]>(kLineReadAheadSize);
  NumberedLineLoop loop(*opened, LineBufferOf(buffer), ReadAheadOf(readAhead), 0, false, true);
  std::int64_t count = 0;
  for (; loop.AtLine(); loop.Advance()) ++count;
  return count;
}

file_line MakeNumberedLine(std::int64_t n, file const& value, bool locked, bool raw) {
  if (n < 1) throw NoSuchObject();
  std::shared_ptr<TextFile const> const opened = OpenTextFile(value.Location(), locked);
  unsigned char buffer[kFileLineBufferSize];
  NumberedLineLoop loop(*opened, LineBufferOf(buffer), 0, raw, true);
  for (std::int64_t passed = 1; passed < n; ++passed) {
    if (!loop.AtLine()) throw NoSuchObject();
    loop.Advance();
  }
  if (!loop.AtLine()) throw NoSuchObject();
  return Deliver(loop, n - 1, opened);
}

file_line NextLine(file_line const& line, bool raw) {
  unsigned char buffer[kFileLineBufferSize];
  NumberedLineLoop loop(*line.File(), LineBufferOf(buffer), line.End(), raw, line.HasBreak());
  if (!loop.AtLine()) throw NoSuchObject();
  return Deliver(loop, line.Index() + 1, line.File());
}

// Reads forward from a window before the line, which need not begin at a line start: the line
// that reaches the given line's first byte is the one before it. When the line before is longer
// than the window, only its part inside the window comes back.
file_line PreviousLine(file_line const& line, bool raw) {
  if (line.Index() <= 0) throw NoSuchObject();
  std::uint64_t const target = line.Begin();
  std::uint64_t const window = target >= kFileLineBufferSize ? target - kFileLineBufferSize : 0;
  unsigned char buffer[kFileLineBufferSize];
  std::optional<NumberedLineLoop> started;
  started.emplace(*line.File(), LineBufferOf(buffer), window, raw, true);
  // A window that opens inside a character of UTF-8 text would start the line with stray
  // continuation bytes, invalid text in a well-formed file: it opens at the next character.
  if (window != 0 && started->IsUTF8()) {
    ConstData const bytes = started->LineBytes();
    std::uint64_t skip = 0;
    while (skip < kMaxContinuationBytes && skip < bytes.size() && IsContinuationByte(bytes.begin()[skip]))
      ++skip;
    if (skip != 0) started.emplace(*line.File(), LineBufferOf(buffer), window + skip, raw, true);
  }
  NumberedLineLoop& loop = *started;
  // A piece cut just before its break is followed by a remnant, which the loop passes over; the
  // piece is then the line before, so it is kept until the next line shows where the walk is.
  struct Piece {
    AutoUString<UTF8> text;
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    bool kept = false;
  } piece;
  while (loop.AtLine()) {
    if (loop.Offset() >= target) {
      if (!piece.kept) break;
      return file_line(std::move(piece.text), line.Index() - 1, piece.begin, piece.end, false, line.File());
    }
    if (loop.Offset() + loop.Length() >= target) return Deliver(loop, line.Index() - 1, line.File());
    piece.kept = !loop.HasBreak();
    if (piece.kept) {
      piece.text = loop.Text();
      piece.begin = loop.Offset();
      piece.end = loop.Offset() + loop.Length();
    }
    loop.Advance();
  }
  // The file changed since the line was read.
  throw NoSuchObject();
}

// --- Iterations -------------------------------------------------------------------------------

void line_iterator::Starter(file const& value, bool locked, bool raw) {
  m_loop.reset();
  m_count = 0;
  m_ended = false;
  m_file = OpenTextFile(value.Location(), locked);
  // Iterations walk whole files: fewer, larger reads.
  if (!m_readAhead) m_readAhead = std::make_unique_for_overwrite<unsigned char[]>(kLineReadAheadSize);
  m_loop = std::make_unique<NumberedLineLoop>(*m_file, LineBufferOf(m_buffer), ReadAheadOf(m_readAhead), 0, raw, true);
}

void line_iterator::StarterLastLines(std::int64_t n, file const& value, bool raw) {
  std::int64_t const count = countTotalLines(value, false);
  Starter(value, false, raw);
  if (n <= 0) {
    m_ended = true;
    return;
  }
  for (std::int64_t skip = count > n ? count - n : 0; skip > 0; --skip) {
    if (!m_loop->AtLine()) {
      m_ended = true;
      return;
    }
    m_loop->Advance();
    ++m_count;
  }
}

bool line_iterator::Finished() const { return m_ended || m_loop == nullptr; }

file_line line_iterator::Step() {
  if (Finished() || !m_loop->AtLine()) {
    m_ended = true;
    throw NoSuchObject();
  }
  return Deliver(*m_loop, m_count++, m_file, &m_text);
}

std::uint64_t line_iterator::CountRest(std::uint64_t limit, Of, file const&) {
  std::uint64_t counted = 0;
  if (Finished()) return counted;
  NumberedLineLoop& loop = *m_loop;
  for (; counted < limit; ++counted) {
    if (!loop.AtLine()) {
      m_ended = true;
      break;
    }
    // Runs of plain lines go at once; the first line that is not plain comes through AtLine and
    // CheckText as before. A pass covers at most the line buffer and one read-ahead store, so
    // AtLine's interruption check still comes at least once a read.
    if (std::uint64_t const passed = loop.PassPlainLines(limit - counted); passed != 0) {
      counted += passed - 1;
      m_count += std::int64_t(passed);
      continue;
    }
    loop.CheckText();
    loop.Advance();
    ++m_count;
  }
  return counted;
}

file_line line_iterator::NextStartingWith(inspector_string const& prefix, Of, file const&) {
  for (;;) {
    file_line line = Step();
    if (StartsWith(line.Ref(), prefix.Ref())) return line;
  }
}

file_line line_iterator::NextContaining(inspector_string const& part, Of, file const&) {
  for (;;) {
    file_line line = Step();
    UStringRef<UTF8> const text = line.Ref();
    UStringRef<UTF8> const needle = part.Ref();
    if (Contains(UStringRef<Binary8Bit>(text.begin(), text.end()), UStringRef<Binary8Bit>(needle.begin(), needle.end())))
      return line;
  }
}

file_line line_iterator::NextFirstLines(integer const& n, Of, file const&) {
  if (m_count >= n.Value()) {
    m_ended = true;
    throw NoSuchObject();
  }
  return Step();
}

// --- Registrations ----------------------------------------------------------------------------

namespace {

integer LineNumber(file_line const& line) { return integer(line.Index() + 1); }
file_line PreviousStrictLine(file_line const& line) { return PreviousLine(line, false); }
file_line PreviousRawLine(file_line const& line) { return PreviousLine(line, true); }
file_line NextStrictLine(file_line const& line) { return NextLine(line, false); }
file_line NextRawLine(file_line const& line) { return NextLine(line, true); }

std::int64_t Number(unsigned long long n) {
  return n > static_cast<unsigned long long>(INT64_MAX) ? INT64_MAX : static_cast<std::int64_t>(n);
}
file_line NumberedLine(unsigned long long n, file const& value) { return MakeNumberedLine(Number(n), value, false, false); }
file_line NumberedRawLine(unsigned long long n, file const& value) { return MakeNumberedLine(Number(n), value, false, true); }
file_line NumberedLockedLine(unsigned long long n, file const& value) {
  return MakeNumberedLine(Number(n), value, true, false);
}
file_line NumberedLockedRawLine(unsigned long long n, file const& value) {
  return MakeNumberedLine(Number(n), value, true, true);
}
file_line FirstLine(file const& value) { return MakeNumberedLine(1, value, false, false); }
file_line FirstRawLine(file const& value) { return MakeNumberedLine(1, value, false, true); }
file_line LastLine(file const& value) { return MakeNumberedLine(countTotalLines(value, false), value, false, false); }
file_line LastRawLine(file const& value) { return MakeNumberedLine(countTotalLines(value, false), value, false, true); }

using It = line_iterator;
using AllLines = IteratedPropertyOfObject<It, file_line, file>;
using LinesByText = IteratedPropertyByIndexOfObject<It, file_line, inspector_string, file>;
using LinesByCount = IteratedPropertyByIndexOfObject<It, file_line, integer, file>;

// Registered in this order; unregistered in reverse at exit.
DerivedType<file_line, inspector_string, Fingerprintable> const fileLineType;
Property<file_line, integer> const lineNumber("line number", "line numbers", LineNumber, DependsOnlyOnParameters);
Property<file_line, integer> const rawlineNumber("rawline number", "rawline numbers", LineNumber,
                                                 DependsOnlyOnParameters);
Property<file_line, file_line> const previousLine("previous line", "previous lines", PreviousStrictLine, nullptr);
Property<file_line, file_line> const previousRawline("previous rawline", "previous rawlines", PreviousRawLine,
                                                     nullptr);
Property<file_line, file_line> const nextLine("next line", "next lines", NextStrictLine, nullptr);
Property<file_line, file_line> const nextRawline("next rawline", "next rawlines", NextRawLine, nullptr);
NumberedProperty<file, file_line> const numberedLine("line", "lines", NumberedLine, DependsOnlyOnParameters);
NumberedProperty<file, file_line> const numberedRawline("rawline", "rawlines", NumberedRawLine,
                                                        DependsOnlyOnParameters);
Property<file, file_line> const firstLine("first line", "first lines", FirstLine, nullptr);
Property<file, file_line> const lastLine("last line", "last lines", LastLine, nullptr);
Property<file, file_line> const firstRawline("first rawline", "first rawlines", FirstRawLine, nullptr);
Property<file, file_line> const lastRawline("last rawline", "last rawlines", LastRawLine, nullptr);
AllLines const lines("line", "lines", &It::Start, &It::Finished, &It::Next, &It::Next, &It::CountRest,
                     DependsOnlyOnParameters);
AllLines const rawlines("rawline", "rawlines", &It::UncheckedStart, &It::Finished, &It::Next, &It::Next,
                        &It::CountRest, DependsOnlyOnParameters);
LinesByText const linesStartingWith("line starting with", "lines starting with", &It::StartWithText, &It::Finished,
                                    &It::NextStartingWith, &It::NextStartingWith, DependsOnlyOnParameters);
LinesByText const rawlinesStartingWith("rawline starting with", "rawlines starting with",
                                       &It::UncheckedStartWithText, &It::Finished, &It::NextStartingWith,
                                       &It::NextStartingWith, DependsOnlyOnParameters);
LinesByText const linesContaining("line containing", "lines containing", &It::StartWithText, &It::Finished,
                                  &It::NextContaining, &It::NextContaining, DependsOnlyOnParameters);
LinesByText const rawlinesContaining("rawline containing", "rawlines containing", &It::UncheckedStartWithText,
                                     &It::Finished, &It::NextContaining, &It::NextContaining,
                                     DependsOnlyOnParameters);
NumberedProperty<file, file_line> const numberedLockedLine("locked line", "locked lines", NumberedLockedLine,
                                                           DependsOnlyOnParameters);
NumberedProperty<file, file_line> const numberedLockedRawline("locked rawline", "locked rawlines",
                                                              NumberedLockedRawLine, DependsOnlyOnParameters);
AllLines const lockedLines("locked line", "locked lines", &It::StartLocked, &It::Finished, &It::Next,
                           &It::Next, &It::CountRest, DependsOnlyOnParameters);
AllLines const lockedRawlines("locked rawline", "locked rawlines", &It::UncheckedStartLocked, &It::Finished,
                              &It::Next, &It::Next, &It::CountRest, DependsOnlyOnParameters);
LinesByText const lockedLinesStartingWith("locked line starting with", "locked lines starting with",
                                          &It::StartLockedWithText, &It::Finished, &It::NextStartingWith,
                                          &It::NextStartingWith, DependsOnlyOnParameters);
LinesByText const lockedRawlinesStartingWith("locked rawline starting with", "locked rawlines starting with",
                                             &It::UncheckedStartLockedWithText, &It::Finished,
                                             &It::NextStartingWith, &It::NextStartingWith, DependsOnlyOnParameters);
LinesByText const lockedLinesContaining("locked line containing", "locked lines containing",
                                        &It::StartLockedWithText, &It::Finished, &It::NextContaining,
                                        &It::NextContaining, DependsOnlyOnParameters);
LinesByText const lockedRawlinesContaining("locked rawline containing", "locked rawlines containing",
                                           &It::UncheckedStartLockedWithText, &It::Finished, &It::NextContaining,
                                           &It::NextContaining, DependsOnlyOnParameters);
LinesByCount const firstLines("first line", "first lines", &It::StartFirstLines, &It::Finished, &It::NextFirstLines,
                              &It::NextFirstLines, DependsOnlyOnParameters);
LinesByCount const firstRawlines("first rawline", "first rawlines", &It::UncheckedStartFirstLines, &It::Finished,
                                 &It::NextFirstLines, &It::NextFirstLines, DependsOnlyOnParameters);
LinesByCount const lastLines("last line", "last lines", &It::StartLastLines, &It::Finished, &It::NextLastLines,
                             &It::NextLastLines, DependsOnlyOnParameters);
LinesByCount const lastRawlines("last rawline", "last rawlines", &It::UncheckedStartLastLines, &It::Finished,
                                &It::NextLastLines, &It::NextLastLines, DependsOnlyOnParameters);

}  // namespace
