#include "Client/UIChannel/IOManager/Texts/IOManTexts.h"

namespace {

std::string TrimTrailingBlanks(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  return text;
}

// Group names are compared unit by unit; UTF-8 bytes widened one by one keep equal texts equal
// and different texts different.
std::u16string Widened(std::string const& text) {
  std::u16string wide;
  for (char c : text) wide.push_back(char16_t(static_cast<unsigned char>(c)));
  return wide;
}

bool CompareNames(std::u16string const& a, std::u16string const& b) { return a.size() == b.size() && a == b; }

std::vector<std::string> FilterItems(std::string const& filter) {
  std::vector<std::string> items;
  for (std::size_t start = 0;;) {
    std::size_t const comma = filter.find(',', start);
    items.push_back(TrimTrailingBlanks(filter.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
    if (comma == std::string::npos) return items;
    start = comma + 1;
  }
}

}  // namespace

bool MatchGroupFilter(std::string const& filter, std::vector<LocalGroupInfo> const& groups,
                      std::function<bool(std::u16string const&)> const& directoryMember) {
  if (filter.empty()) return true;
  std::vector<std::string> const items = FilterItems(filter);
  for (std::size_t i = 0; i < items.size(); ++i) {
    std::string const& item = items[i];
    if (item.empty()) return false;
    if (item.size() < 2 || item[1] != ':') continue;
    std::u16string const first = Widened(item.substr(2));
    if (item[0] == 'D' || item[0] == 'd') {
      if (i + 1 >= items.size() || items[i + 1].empty()) return false;
      std::u16string const second = Widened(items[++i]);
      if (directoryMember && directoryMember(second)) return true;
      for (LocalGroupInfo const& entry : groups)
        if (entry.domainMember && CompareNames(entry.groupName, first) && CompareNames(entry.secondName, second))
          return true;
    } else if (item[0] == 'L' || item[0] == 'l') {
      for (LocalGroupInfo const& entry : groups)
        if (entry.localMember && CompareNames(entry.groupName, first)) return true;
    }
  }
  return false;
}

std::string EscapedLogText(std::string const& text, std::size_t limit) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t at = 0; at < text.size(); ++at) {
    char const c = text[at];
    auto const byte = static_cast<unsigned char>(c);
    std::string piece;
    if (c == '\n')
      piece = "\\n";
    else if (c == '\r')
      piece = "\\r";
    else if (c == '\t')
      piece = "\\t";
    else if (c == '\\')
      piece = "\\\\";
    else if (byte < 0x20 || byte == 0x7F)
      piece = std::string("\\x") + kHex[byte >> 4] + kHex[byte & 15];
    else
      piece = std::string(1, c);
    if (out.size() + piece.size() > limit) {
      // A sequence cut short loses its lead byte and the continuation bytes kept so far.
      if ((byte & 0xC0) == 0x80) {
        std::size_t keep = out.size();
        while (keep > 0 && (static_cast<unsigned char>(out[keep - 1]) & 0xC0) == 0x80) --keep;
        if (keep > 0 && static_cast<unsigned char>(out[keep - 1]) >= 0xC0) --keep;
        out.resize(keep);
      }
      break;
    }
    out += piece;
  }
  return out;
}
