#pragma once
// Compile-time encoding tags. Every string of the system is tagged with the encoding of its
// code units; a tag fixes the unit type. The stateless tags are empty values: any two values
// of one tag are equal. The named encoding (a run-time IANA name) lives with the transcoders.

namespace zln_detail {
template <typename Self>
struct StatelessEncoding {
  friend constexpr bool operator==(Self, Self) { return true; }
};
}  // namespace zln_detail

struct UTF8 : zln_detail::StatelessEncoding<UTF8> {
  using Unit = unsigned char;
};

// UTF-16 in the machine's byte order.
struct UTF16 : zln_detail::StatelessEncoding<UTF16> {
  using Unit = char16_t;
};

// UTF-32 in the machine's byte order.
struct UTF32 : zln_detail::StatelessEncoding<UTF32> {
  using Unit = unsigned int;
};

// The process's local code page. On this platform it is UTF-8.
struct Local8Bit : zln_detail::StatelessEncoding<Local8Bit> {
  using Unit = char;
};

// Raw bytes without character meaning.
struct Binary8Bit : zln_detail::StatelessEncoding<Binary8Bit> {
  using Unit = unsigned char;
};

struct USAscii : zln_detail::StatelessEncoding<USAscii> {
  using Unit = unsigned char;
};

// ISO-8859-1.
struct Latin1 : zln_detail::StatelessEncoding<Latin1> {
  using Unit = unsigned char;
};
