#pragma once
// The text of a message header on the child-worker pipes:
//   "<" name { " " attribute "=" '"' value '"' } "/>"
// at most 256 bytes in all. Names are an ASCII letter followed by letters, digits or "_".
// Values are escaped on the way out ("%" as "%25", '"' as "%22", ">" as "%3E") and unescaped on
// the way in, so that any text a value holds (an error text from the system, a file name) cannot
// end the value or the header early.
//
// The writer fills a caller's fixed buffer and never allocates: a freshly forked child of a
// threaded process formats its error message with it before it can exec.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ChildWorker {

// The longest header, its enclosing "<" and ">" included.
constexpr std::size_t kMaxHeaderLength = 256;
// The longest block of raw data that follows a header.
constexpr std::size_t kMaxDataBlock = 65536;

bool IsValidName(char const* begin, char const* end);

// Truth values are "true" or "false".
char const* TruthText(bool value);
// False when the text is neither truth value.
bool ReadTruth(std::string const& text, bool& value);

// The decimal reading of a whole value; false when it is not all digits or exceeds 32 bits.
bool stringToUint32(std::string const& text, std::uint32_t& value);

class HeaderWriter {
 public:
  HeaderWriter(char* buffer, std::size_t capacity)
      : m_begin(buffer), m_cursor(buffer), m_end(buffer + capacity) {}

  void Begin(char const* name, std::size_t length);
  void Attribute(char const* name, std::size_t nameLength, char const* value, std::size_t valueLength);
  // The value cut to what fits before the header's end: for the last attribute of a message
  // whose text may be long (an error's description).
  void TruncatedAttribute(char const* name, std::size_t nameLength, char const* value,
                          std::size_t valueLength);
  // Closes the header; the length of its text, or 0 when a name was invalid or it did not fit.
  std::size_t Finish();

  bool BadName() const { return m_badName; }

 private:
  bool Put(char c);
  bool PutName(char const* name, std::size_t length);
  std::size_t EscapedLength(char c) const;
  void PutEscaped(char c);

  char* m_begin;
  char* m_cursor;
  char* m_end;
  bool m_badName = false;
  bool m_overflow = false;
};

struct ParsedHeader {
  std::string name;
  std::vector<std::pair<std::string, std::string>> attributes;
};

// Parses the text between "<" and "/>". False when the text is not a well-formed header.
bool ParseHeaderText(char const* begin, char const* end, ParsedHeader& header);

}  // namespace ChildWorker
