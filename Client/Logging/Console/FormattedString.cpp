/*
 * Formats into a heap buffer that grows until the text fits, then converts the result from the
 * local code page to UTF-8. MakeFormattedString only wraps its arguments for MakeFormattedStringV,
 * which holds the retry loop.
 */
#include "Client/Logging/Console/FormattedString.h"

#include <climits>
#include <cstdio>
#include <stdexcept>

#include "Strings/LocalEncoding.h"

namespace {

constexpr std::size_t kFirstBufferSize = 128;

thread_local unsigned long long attempts = 0;

}  // namespace

unsigned long long FormattingAttempts() { return attempts; }

int TryFormat(char* buffer, std::size_t size, char const* format, va_list arguments) {
  // vsnprintf returns the length of the whole text without its NUL, even when it cut the text, so
  // a length equal to size did not fit.
  int const length = std::vsnprintf(buffer, size, format, arguments);
  if (length < 0) return -2;
  if (static_cast<std::size_t>(length) >= size) return -1;
  return length;
}

void AllocBufferOfSize(std::size_t size, std::unique_ptr<char[]>& buffer, std::size_t& sizeHolder) {
  buffer.reset();
  buffer = std::make_unique<char[]>(size);
  sizeHolder = size;
}

AutoUString<UTF8> MakeFormattedStringV(char const* format, va_list arguments) {
  std::unique_ptr<char[]> buffer;
  std::size_t size = 0;
  AllocBufferOfSize(kFirstBufferSize, buffer, size);
  // The limit stays one byte short of the buffer: a text of limit - 1 bytes is known to be
  // whole, and one that reaches the limit may have been cut.
  std::size_t limit = size - 1;
  for (;;) {
    // Formatting uses up an argument list, so each attempt needs a fresh copy.
    va_list attempt;
    va_copy(attempt, arguments);
    ++attempts;
    int const length = TryFormat(buffer.get(), limit, format, attempt);
    va_end(attempt);
    if (length == -2) throw std::invalid_argument("the text could not be formatted (an encoding error)");
    if (length >= 0) return MacintoshPlatform::ToUTF8(UStringRef<Local8Bit>(buffer.get(), buffer.get() + length));
    if (size > static_cast<std::size_t>(INT_MAX))
      throw std::invalid_argument("the formatted text is too long");
    // The limits run 127, 256, 514 and so on: a text of 300 bytes takes three attempts.
    limit = 2 * size;
    AllocBufferOfSize(limit + 1, buffer, size);
  }
}

AutoUString<UTF8> MakeFormattedString(char const* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  // A va_list has no destructor, so va_end must be called on the throwing path too.
  try {
    AutoUString<UTF8> result = MakeFormattedStringV(format, arguments);
    va_end(arguments);
    return result;
  } catch (...) {
    va_end(arguments);
    throw;
  }
}
