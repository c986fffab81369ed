#pragma once
// printf-style formatting into UTF-8. The format must be a literal the compiler can check
// against the arguments: a format taken from outside input could read or write what it names.

#include <cstdarg>
#include <cstddef>
#include <memory>

#include "Core/StringFamily/UString.h"

// The format and the arguments are in the local 8-bit code page. Throws
// std::invalid_argument when the C library cannot format them (an encoding error, or a result
// beyond the largest int).
AutoUString<UTF8> MakeFormattedString(char const* format, ...) __attribute__((format(printf, 1, 2)));
AutoUString<UTF8> MakeFormattedStringV(char const* format, va_list arguments)
    __attribute__((format(printf, 1, 0)));

// How many times MakeFormattedString has formatted on the calling thread (each larger buffer is
// one more time).
unsigned long long FormattingAttempts();

// The length vsnprintf reports when the text fits the buffer (below size); -1 when it does not
// fit; -2 when the C library fails, which no larger buffer mends. The argument list is used as
// it is: pass a copy per attempt.
int TryFormat(char* buffer, std::size_t size, char const* format, va_list arguments)
    __attribute__((format(printf, 3, 0)));

// Replaces the buffer with one of the new size and records the size.
void AllocBufferOfSize(std::size_t size, std::unique_ptr<char[]>& buffer, std::size_t& sizeHolder);
