#include "Client/Logging/Usage/MeasureLogRecords.h"

#include "Core/Ascii/Ascii.h"
#include "Core/Ascii/AsciiNumerals.h"

namespace MeasureLogRecords {
namespace {

bool ReadNumber(std::string_view field, std::uint32_t& value) {
  return !field.empty() && TryReadAsciiDecimalNumeral(ConstData(field), value) == ReadNumeralResult::Read &&
         field[0] != '+' && field[0] != '-';
}

void AppendNumber(std::string& out, std::uint64_t value) { out += std::to_string(value); }

std::string Sanitised(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c == '\r' || c == '\n') c = '?';
  return out;
}

}  // namespace

std::uint32_t Seconds(Instant const& when) {
  return static_cast<std::uint32_t>(when.Microseconds() / TimeInterval::kMicrosecondsPerSecond);
}

Instant FromSeconds(std::uint32_t seconds) { return Instant(std::int64_t(seconds) * TimeInterval::kMicrosecondsPerSecond); }

std::string AppLine(char kind, Instant const& when, std::uint32_t count, Instant const& modified,
                    std::string_view text1, std::string_view text2) {
  std::string const first = Sanitised(text1);
  std::string second = Sanitised(text2);
  auto build = [&] {
    std::string line{kind, ' '};
    AppendNumber(line, Seconds(when));
    line += ',';
    AppendNumber(line, count);
    line += ',';
    AppendNumber(line, Seconds(modified));
    line += ',';
    AppendNumber(line, first.size());
    line += ',';
    line += first;
    line += ',';
    AppendNumber(line, second.size());
    line += ',';
    line += second;
    line += "\r\n";
    return line;
  };
  std::string line = build();
  if (line.size() <= kAppLineBytes) return line;
  std::size_t const slash = second.find_last_of("/\\");
  if (slash != std::string::npos) second.erase(0, slash + 1);
  line = build();
  return line.size() <= kAppLineBytes ? line : std::string();
}

std::string MarkerLine(Instant const& when, std::uint32_t reportNumber) {
  std::string line = "> ";
  AppendNumber(line, Seconds(when));
  line += ',';
  AppendNumber(line, reportNumber);
  line += "\r\n";
  return line;
}

std::string FinishLine(Instant const& when) {
  std::string line = "F ";
  AppendNumber(line, Seconds(when));
  line += ",0\r\n";
  return line;
}

Line Split(std::string_view text) {
  Line line;
  if (text.size() < 2 || text[1] != ' ') return line;
  switch (text[0]) {
    case 'S': line.kind = Kind::Start; break;
    case 'E': line.kind = Kind::End; break;
    case '>': line.kind = Kind::Marker; break;
    case 'F': line.kind = Kind::Finish; break;
    default: return line;
  }
  std::string_view const body = text.substr(2);
  std::size_t const comma = body.find(',');
  std::string_view const time = body.substr(0, comma);
  if (!ReadNumber(time, line.time)) line.time = 0;
  if (comma != std::string_view::npos) line.rest = body.substr(comma + 1);
  return line;
}

std::optional<std::uint32_t> MarkerNumber(std::string_view rest) {
  std::uint32_t number = 0;
  if (!ReadNumber(rest, number)) return std::nullopt;
  return number;
}

bool ParseRecord(std::string_view rest, std::string_view name, AppFields& fields) {
  if (rest.size() <= name.size()) return false;
  std::string_view const ending = rest.substr(rest.size() - name.size());
  if (!Ascii::EqualIgnoringCase(ConstData(ending), ConstData(name))) return false;
  char const before = rest[rest.size() - name.size() - 1];
  if (before != ',' && before != '/' && before != '\\') return false;

  auto nextField = [&](std::string_view& field) {
    std::size_t const comma = rest.find(',');
    if (comma == std::string_view::npos) return false;
    field = rest.substr(0, comma);
    rest.remove_prefix(comma + 1);
    return true;
  };
  std::string_view field;
  if (!nextField(field) || !ReadNumber(field, fields.count)) return false;
  if (!nextField(field) || !ReadNumber(field, fields.modified)) return false;
  // The first length whose text is followed by "," is text 1's; text 2 follows it.
  for (;;) {
    if (!nextField(field)) return false;
    std::uint32_t length = 0;
    if (!ReadNumber(field, length)) continue;
    if (length < rest.size() && rest[length] == ',') {
      fields.text1 = rest.substr(0, length);
      rest.remove_prefix(std::size_t(length) + 1);
      break;
    }
  }
  std::uint32_t length = 0;
  if (!nextField(field) || !ReadNumber(field, length)) return false;
  fields.text2 = rest.substr(0, length);
  return true;
}

}  // namespace MeasureLogRecords
