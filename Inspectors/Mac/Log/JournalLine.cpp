/*
 * Turns one line of journal JSON into a log record with a small parser for just the shapes it
 * accepts. A cursor walks the line once, left to right; a reading that fails may already have
 * moved it, so the caller gives up on the line instead of trying another reading. Field values
 * stay text while the object is read, and process, number, date and level are worked out only
 * after the closing brace and the end of the line have been checked.
 */
#include "Inspectors/Mac/Log/JournalLine.h"

#include <cctype>
#include <charconv>
#include <cstddef>
#include <optional>
#include <string>

namespace {

// More fields than any journal entry carries: a line with more is not an entry.
constexpr int kMaxFields = 512;

class Reader {
 public:
  explicit Reader(std::string_view text) : m_text(text) {}

  void SkipSpace() {
    while (m_at < m_text.size() && (m_text[m_at] == ' ' || m_text[m_at] == '\t' || m_text[m_at] == '\r')) ++m_at;
  }
  // On a mismatch only the spaces before the character are consumed, so callers can try one
  // character and then another, as with "]" and then ",".
  bool Take(char c) {
    SkipSpace();
    if (m_at < m_text.size() && m_text[m_at] == c) {
      ++m_at;
      return true;
    }
    return false;
  }
  bool AtEnd() {
    SkipSpace();
    return m_at == m_text.size();
  }
  char Peek() {
    SkipSpace();
    return m_at < m_text.size() ? m_text[m_at] : '\0';
  }

  // A lead byte, then continuation bytes of six bits each: 0xE9 gives 0xC3 0xA9.
  static void AppendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
      out += char(code);
    } else if (code < 0x800) {
      out += char(0xC0 | (code >> 6));
      out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += char(0xE0 | (code >> 12));
      out += char(0x80 | ((code >> 6) & 0x3F));
      out += char(0x80 | (code & 0x3F));
    } else {
      out += char(0xF0 | (code >> 18));
      out += char(0x80 | ((code >> 12) & 0x3F));
      out += char(0x80 | ((code >> 6) & 0x3F));
      out += char(0x80 | (code & 0x3F));
    }
  }

  bool Hex4(std::uint32_t& value) {
    // m_at never passes the end of the text, so the subtraction cannot wrap around.
    if (m_text.size() - m_at < 4) return false;
    value = 0;
    for (int i = 0; i < 4; ++i) {
      char const c = m_text[m_at++];
      value <<= 4;
      if (c >= '0' && c <= '9') value |= std::uint32_t(c - '0');
      else if (c >= 'a' && c <= 'f') value |= std::uint32_t(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') value |= std::uint32_t(c - 'A' + 10);
      else return false;
    }
    return true;
  }

  bool String(std::string& out) {
    out.clear();
    if (!Take('"')) return false;
    while (m_at < m_text.size()) {
      // Plain characters are copied a run at a time: most values have no escape at all.
      std::size_t run = m_at;
      // A raw control character also stops the run and is refused below. Without the cast, bytes
      // of UTF-8 text would be negative where char is signed and would be taken for control
      // characters.
      while (run < m_text.size() && m_text[run] != '"' && m_text[run] != '\\' &&
             static_cast<unsigned char>(m_text[run]) >= 0x20)
        ++run;
      out.append(m_text.data() + m_at, run - m_at);
      m_at = run;
      if (m_at == m_text.size()) return false;
      char const c = m_text[m_at++];
      if (c == '"') return true;
      if (c != '\\') return false;
      if (m_at == m_text.size()) return false;
      char const e = m_text[m_at++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          std::uint32_t code = 0;
          if (!Hex4(code)) return false;
          if (code >= 0xD800 && code < 0xDC00 && m_text.substr(m_at, 2) == "\\u") {
            m_at += 2;
            std::uint32_t low = 0;
            if (!Hex4(low) || low < 0xDC00 || low >= 0xE000) return false;
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          } else if (code >= 0xD800 && code < 0xE000) {
            code = 0xFFFD;
          }
          AppendUtf8(out, code);
          break;
        }
        default: return false;
      }
    }
    return false;
  }

  // A number's text as written; the journal writes its integers unquoted in a few fields.
  bool Number(std::string& out) {
    SkipSpace();
    std::size_t const start = m_at;
    while (m_at < m_text.size() && (std::isdigit(static_cast<unsigned char>(m_text[m_at])) || m_text[m_at] == '-' ||
                                    m_text[m_at] == '+' || m_text[m_at] == '.' || m_text[m_at] == 'e' ||
                                    m_text[m_at] == 'E'))
      ++m_at;
    out.assign(m_text.substr(start, m_at - start));
    // An empty run fails, which is how the caller refuses nested objects, true and false. The
    // order of the characters is not checked: "1-2" passes here and is left to the integer
    // conversion.
    return m_at > start;
  }

  bool Word(std::string_view word) {
    SkipSpace();
    if (m_text.substr(m_at, word.size()) != word) return false;
    m_at += word.size();
    return true;
  }

  // A field whose data is not text: an array of byte values.
  bool Bytes(std::string& out) {
    out.clear();
    if (!Take('[')) return false;
    if (Take(']')) return true;
    for (;;) {
      std::string number;
      if (!Number(number)) return false;
      unsigned value = 0;
      auto const [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
      // The whole text must be one byte value: "-1", "1.5" and "256" fail, while [72,105] gives
      // "Hi".
      if (error != std::errc() || end != number.data() + number.size() || value > 255) return false;
      out += char(value);
      if (Take(']')) return true;
      if (!Take(',')) return false;
    }
  }

 private:
  std::string_view m_text;
  std::size_t m_at = 0;
};

// Converts only a text that is a number from end to end and fits T: "12a", "" and an overflowing
// value give nullopt.
template <typename T>
std::optional<T> IntegerOf(std::string const& text) {
  T value{};
  auto const [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Syslog priorities run from 0, the gravest, to 7, debug, so the scale is turned round: priority 3
// gives level 4, error. Notice and warning share level 3; a missing or unknown priority gives 0.
std::int64_t LevelOf(std::optional<int> priority) {
  if (!priority) return 0;
  switch (*priority) {
    case 7: return 1;
    case 6: return 2;
    case 5:
    case 4: return 3;
    case 3: return 4;
    case 0:
    case 1:
    case 2: return 5;
    default: return 0;
  }
}

}  // namespace

bool ParseJournalLine(std::string_view line, EntryLog& entry) {
  Reader reader(line);
  if (!reader.Take('{')) return false;
  std::optional<std::string> comm, identifier, timestamp, pid, priority;
  // Filled aside and moved out at the end, so a refused line leaves the caller's entry as it was.
  EntryLog parsed;
  std::string key, value;
  int fields = 0;
  if (!reader.Take('}')) {
    for (;;) {
      if (++fields > kMaxFields) return false;
      if (!reader.String(key) || !reader.Take(':')) return false;
      char const next = reader.Peek();
      bool present = true;
      if (next == '"') {
        if (!reader.String(value)) return false;
      } else if (next == '[') {
        if (!reader.Bytes(value)) return false;
      } else if (next == 'n') {
        if (!reader.Word("null")) return false;
        // A null counts as an absent field, so an earlier value under the same key stays.
        // Otherwise the later of two equal keys wins.
        present = false;
      } else {
        if (!reader.Number(value)) return false;
      }
      if (present) {
        if (key == "MESSAGE") parsed.composedMessage = value;
        else if (key == "_COMM") comm = value;
        else if (key == "SYSLOG_IDENTIFIER") identifier = value;
        else if (key == "__REALTIME_TIMESTAMP") timestamp = value;
        else if (key == "_PID") pid = value;
        else if (key == "PRIORITY") priority = value;
        else if (key == "_SYSTEMD_UNIT") parsed.subsystem = value;
        else if (key == "SYSLOG_FACILITY") parsed.category = value;
      }
      if (reader.Take('}')) break;
      if (!reader.Take(',')) return false;
    }
  }
  if (!reader.AtEnd()) return false;
  // The identifier stands in only when _COMM is absent; an empty _COMM is kept.
  parsed.process = comm ? *comm : identifier.value_or("");
  parsed.sender = identifier.value_or("");
  if (pid) parsed.processIdentifier = IntegerOf<std::int32_t>(*pid).value_or(0);
  if (timestamp) {
    // Microseconds since 1970 become seconds since 2001: 1700000000000000 gives 1700000000 -
    // 978307200 = 721692800. An unreadable timestamp leaves the date at 0.
    if (auto const micro = IntegerOf<std::uint64_t>(*timestamp))
      parsed.date = double(*micro) / 1e6 - kReferenceDateOffset;
  }
  parsed.level = LevelOf(priority ? IntegerOf<int>(*priority) : std::nullopt);
  entry = std::move(parsed);
  return true;
}
