// Reply header blocks and authentication challenges as a server or proxy sends them. The header
// handlers read the length, the status and named values out of any block; a captured value lies
// inside the block, begins a line's value and holds no line break or NUL. A challenge is answered
// only with the Basic or Bearer form, and its realm lies on one line of the challenge. Renaming
// header lines keeps every complete line and nothing after the last break.

#include <string>
#include <string_view>

#include "Network/HTTP/AuthenticationHandler.h"
#include "Network/HTTP/HeaderHandler.h"
#include "Network/HTTP/RequestText.h"
#include "fuzz/FuzzInput.h"

namespace {

// Splits the input into a mode byte, a name length, a header name and a text, then runs that one
// text through three independent checks: as a reply header block, as an authentication challenge
// and as header lines to rename. The name serves the first and third check, the mode bits only the
// second. Results are compared with plain string searches over the same text.
std::string_view View(UStringRef<UTF8> const& text) {
  return std::string_view(reinterpret_cast<char const*>(text.begin()), text.SizeInUnits());
}

// Compares addresses, not content, so a value copied elsewhere fails even if its bytes match. An
// empty value passes wherever it points.
bool Inside(UStringRef<UTF8> const& part, std::string_view whole) {
  if (part.empty()) return true;
  auto const* begin = reinterpret_cast<unsigned char const*>(whole.data());
  return part.begin() >= begin && part.end() <= begin + whole.size();
}

void CheckValue(UStringRef<UTF8> const& value) {
  // The explicit length 3 matters: the literal begins with a NUL, and without the length the set
  // would be empty and match nothing.
  fuzz::Check(View(value).find_first_of(std::string_view("\0\r\n", 3)) == std::string_view::npos,
              "a captured value holds a line break or NUL");
}

void CheckBlock(std::string_view block, std::string_view name) {
  ReplaceRequestHeaderHandler handler(UTF8Ref(""), UTF8Ref(name));
  handler.ProcessResponseHeader(UTF8Ref(block));
  fuzz::Check(!handler.lengthUnknown || handler.contentLength == 0, "an unknown length that is not 0");
  fuzz::Check(handler.sendBackChannel == (block.find("x-zln-sendbackchannel:") != std::string_view::npos),
              "the send-back request disagrees with the block");
  CheckValue(handler.capturedValue.Ref());
  CheckValue(handler.transientResult.Ref());
  UStringRef<UTF8> const value = HeaderValueAtLineStart(UTF8Ref(block), UTF8Ref(name));
  fuzz::Check(Inside(value, block), "a captured value lies outside the block");
  // The value the handler captured while processing the block and the one looked up directly must
  // agree, including when both are empty.
  fuzz::Check(View(value) == View(handler.capturedValue.Ref()), "the captured value differs from the lookup");
  if (!value.empty()) {
    fuzz::Check(name.empty() || block.find(name) != std::string_view::npos,
                "a value of a name not in the block");
  }
}

void CheckChallenge(std::string_view challenge, std::uint8_t mode) {
  // Each of the low five mode bits switches one choice here or in the call below. Mode 20 (16 +
  // 4), for example, supplies the token "tok" and reports status 407.
  AuthenticationHandler handler(UTF8Ref("pu"), UTF8Ref((mode & 1) ? "pp" : ""), UTF8Ref(""), UTF8Ref("su"),
                                UTF8Ref("sp"), UTF8Ref("proxy"), 8080, (mode & 2) != 0, false, IPV4ThenIPV6,
                                UTF8Ref((mode & 4) ? "tok" : ""));
  CopiedUString<UTF8> header;
  CopiedUString<UTF8> realm;
  bool const answered = handler.GetAuthorization(UTF8Ref("GET"), UTF8Ref(challenge), UTF8Ref("/"), header,
                                                 realm, (mode & 8) != 0, (mode & 16) ? 407 : 401);
  std::string_view const scheme = View(handler.ChosenScheme());
  if (answered) {
    // The token is either empty or "tok", so a Bearer answer can be compared whole, while a Basic
    // one is checked by its prefix only.
    fuzz::Check(View(header.Ref()).starts_with("Basic ") || View(header.Ref()) == "Bearer tok",
                "an answer of another form");
    fuzz::Check(scheme == "basic" || scheme == "bearer", "an answer without its scheme");
    fuzz::Check(View(realm.Ref()).find_first_of("\r\n") == std::string_view::npos, "a realm over two lines");
    fuzz::Check(challenge.find(View(realm.Ref())) != std::string_view::npos, "a realm not in the challenge");
  } else {
    fuzz::Check(header.empty() && realm.empty(), "outputs written without an answer");
    // A scheme may have been chosen even though no answer could be given, so its name is accepted
    // here too.
    fuzz::Check(scheme == "Not supported" || scheme == "basic" || scheme == "bearer", "an unknown scheme");
  }
  if (handler.BasicOffered()) {
    std::string lower(challenge);
    for (char& c : lower) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
    fuzz::Check(lower.find("basic") != std::string::npos, "Basic offered by a challenge without it");
  }
}

void CheckRenaming(std::string_view text, std::string_view name) {
  std::string const renamed = SubstituteHeaderNames(text, name, "x-renamed:");
  std::size_t complete = 0;
  for (std::size_t end = FindNextLineBreak(text.substr(complete)); end != kLineBreakNotFound;
       end = FindNextLineBreak(text.substr(complete))) {
    // The offset found is relative to the remaining text. Breaks at 3 and then at 2 move the count
    // to 4 and then to 7, just past the last break.
    complete += end + 1;
  }
  if (name == "x-renamed:") {
    fuzz::Check(renamed == text.substr(0, complete), "renaming to the same name changed the lines");
  }
  // The new name is 10 bytes long, so replacing a name of up to 10 bytes cannot shorten the text.
  // Longer names may shrink it and are exempt.
  fuzz::Check(renamed.size() >= complete || name.size() > 10, "lines were lost");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  fuzz::InputCursor input(data, size);
  std::uint8_t const mode = input.TakeByte();
  // Gives 0 to 23; Take shortens the name further when fewer bytes are left, which leaves the text
  // empty.
  std::size_t const nameLength = input.TakeByte() % 24u;
  std::string const name = fuzz::AsString(input.Take(nameLength));
  std::string_view const text = input.RestText();
  CheckBlock(text, name);
  CheckChallenge(text, mode);
  CheckRenaming(text, name);
  return 0;
}
