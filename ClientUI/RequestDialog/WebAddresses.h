#pragma once
// The web addresses of a description that the action request window marks as links: each "http"
// followed by "://" or "s://" starts one, which runs to the first blank or line break after it or
// to the end of the text. Only such addresses are links; anything else in the text stays text.

#include <cstddef>
#include <string_view>
#include <vector>

struct WebAddressRange {
  // Byte offsets into the UTF-8 text, [begin, end).
  std::size_t begin;
  std::size_t end;
  bool operator==(WebAddressRange const&) const = default;
};

std::vector<WebAddressRange> FindWebAddresses(std::string_view text);

// Whether the address may be handed to the system opener: "http" and "https" only.
bool OpensAsWebAddress(std::string_view address);
