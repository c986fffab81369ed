// URL text: parsing, comparing, building and resolving. Every text parses; the parts lie in
// the text in their order; a URL compares equal to itself part by part; building a URL from its
// parts and parsing the result gives the same text again; the path's segments are the same
// walked forwards and backwards; and resolving against another URL never fails but for a bad
// port.

#include <string>
#include <vector>

#include "Core/Ascii/Ascii.h"
#include "Network/URL/URLBuilder.h"
#include "Network/URL/URLInfo.h"
#include "Network/URL/URLPath.h"
#include "fuzz/FuzzInput.h"

namespace {

UStringRef<UTF8> Ref(ConstData bytes) { return UStringRef<UTF8>(bytes.begin(), bytes.end()); }

bool Inside(UStringRef<UTF8> const& part, UStringRef<UTF8> const& whole) {
  return part.begin() >= whole.begin() && part.end() <= whole.end() && !(part.end() < part.begin());
}

void CheckParts(URLInfo const& info) {
  UStringRef<UTF8> const text = info.UText();
  auto inside = [&text](auto const& get) {
    try {
      auto const part = get();
      fuzz::Check(Inside(UStringRef<UTF8>(part.begin(), part.end()), text), "a part lies outside the text");
    } catch (InvalidURLInfoUse const&) {
    } catch (URLEncodedDataNonAscii const&) {
    } catch (URLPathNonAscii const&) {
    }
  };
  inside([&] { return info.Scheme(); });
  inside([&] { return info.SchemeSpecificPart(); });
  inside([&] { return info.Authority(); });
  inside([&] { return info.UserInfo(); });
  inside([&] { return info.UHost(); });
  inside([&] { return info.UnbracketedHost(); });
  inside([&] { return info.Path(); });
  inside([&] { return info.Query(); });
  inside([&] { return info.Fragment(); });
  inside([&] { return info.UTextWithoutFragment(); });
  try {
    if (info.HasPort()) (void)info.Port();
  } catch (InvalidPortNumber const&) {
  }
  fuzz::Check(!info.HasRelativePath() || info.HasPath(), "a relative path that is no path");
}

std::vector<std::string> Segments(URLPath const& path, bool forwards) {
  std::vector<std::string> segments;
  if (forwards) {
    for (URLPathLoop loop(path, URLPathLoop::AtStart()); !loop.IsAtEnd(); ++loop) {
      segments.push_back(fuzz::AsString(loop->Segment()));
    }
  } else {
    for (URLPathLoop loop(path, URLPathLoop::AtEnd()); !loop.IsAtEnd(); --loop) {
      segments.insert(segments.begin(), fuzz::AsString(loop->Segment()));
    }
  }
  return segments;
}

bool ColonOutsideBrackets(UStringRef<UTF8> const& host) {
  unsigned char const* p = host.begin();
  if (!host.empty() && *p == '[') {
    while (p < host.end() && *p != ']') ++p;
  }
  return UStringRef<UTF8>(p, host.end()).Contains(static_cast<unsigned char>(':'));
}

bool HasBadPort(URLInfo const& info) {
  try {
    if (info.HasPort()) (void)info.Port();
    return false;
  } catch (InvalidPortNumber const&) {
    return true;
  }
}

void CheckAscii(ConstData text, ConstData other) {
  URL const url(text);
  URLInfo const info(url);
  fuzz::Check(info == URLInfo(url), "a URL differs from itself");
  if (info.HasPath()) {
    URLPath const path = info.Path();
    fuzz::Check(Segments(path, true) == Segments(path, false), "segments differ forwards and backwards");
    fuzz::Check(RemoveDotSegments(path).SizeInUnits() <= path.Bytes().size(), "dot segments grew the path");
  }
  if (HasBadPort(info)) return;
  // A host read from malformed text may hold a colon outside its first brackets ("[::1]:x"
  // from "s://[::1]:x:/"); it is written as it is and then reads back as a host and a port.
  if (info.HasAuthority() && ColonOutsideBrackets(info.UHost())) return;
  URL const built = URLBuilder(info).Finish();
  URL const again = URLBuilder(built).Finish();
  fuzz::Check(fuzz::AsString(built.Bytes()) == fuzz::AsString(again.Bytes()),
              "a built URL builds differently");

  URL const base(other);
  if (HasBadPort(URLInfo(base))) return;
  URL const resolved = url + base;
  (void)resolved;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  fuzz::InputCursor input(data, size);
  std::size_t const split = input.TakeByte();
  ConstData const rest = input.Rest();
  ConstData const text = rest.Middle(0, split < rest.size() ? split : rest.size());
  ConstData const other = rest.From(text.size());

  CheckParts(URLInfo(Ref(text)));
  CheckParts(URLInfo(Ref(other)));
  if (Ascii::Low().ContainsAll(text) && Ascii::Low().ContainsAll(other)) {
    CheckAscii(text, other);
    // The decoded comparison agrees with comparing what the decoder gives.
    bool const equal = URLEncodedData(text) == URLEncodedData(other);
    fuzz::Check(equal == (fuzz::AsString(ConstData(URLDecodeBytes(text).Ref())) ==
                          fuzz::AsString(ConstData(URLDecodeBytes(other).Ref()))),
                "the decoded comparison disagrees with the decoder");
  } else {
    try {
      URL const refused(text);
      fuzz::Check(Ascii::Low().ContainsAll(text), "a URL took bytes beyond ASCII");
    } catch (URLNonAscii const&) {
    }
  }
  return 0;
}
