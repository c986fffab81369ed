// Gather URLs and site tags: URLs come from mastheads and the site store, custom tags from
// settings that actions write. The input is the URL, a NUL byte and a tag. Whatever the bytes, a
// URL's tag holds no "/", a non-empty tag is of exactly one kind, a sister URL built with a
// valid tag has that tag and no query, and a custom site URL is the action site URL with the tag
// in place of "actionsite", the tag being one path component.

#include <string>

#include "Client/Sites/Tags/GatherURLInfo.h"
#include "Client/Sites/Tags/SiteTag.h"
#include "Core/Ascii/AsciiNumerals.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  fuzz::InputCursor input(data, size);
  std::string_view const rest = input.RestText();
  std::size_t const nul = rest.find('\0');
  std::string const text(rest.substr(0, nul));
  std::string_view const tag = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
  URL const url{UTF8Ref(text)};

  try {
    GatherURLInfo const info(url);
    std::string_view const own = info.SiteTag();
    fuzz::Check(own.find('/') == std::string_view::npos, "a tag is one component");
    int const kinds = int(info.IsActionSite()) + int(info.IsOperatorSite()) + int(info.IsMailboxSite()) +
                      int(info.IsCustomSite()) + int(info.IsExternalSite());
    fuzz::Check(kinds == (own.empty() ? 0 : 1), "a non-empty tag is of exactly one kind");
    fuzz::Check(!info.IsRepositorySite() || info.IsExternalSite(), "a repository site is external");
    try {
      std::uint32_t const number = info.OperatorSiteNumber();
      fuzz::Check(OperatorSiteTag(number).size() <= own.size(), "the number is read from the tag");
    } catch (NotANumeral const&) {
    } catch (NumeralTooLarge const&) {
    }
    if (ValidSiteTag(tag)) {
      URL const sister = info.BuildSisterURL(tag);
      GatherURLInfo const sisterInfo(sister);
      fuzz::Check(sisterInfo.SiteTag() == tag, "a sister URL ends in its tag");
      fuzz::Check(!sisterInfo.Info().HasQuery() && !sisterInfo.Info().HasFragment(), "no query or fragment");
    }
  } catch (URLPathNonAscii const&) {
  } catch (URLEncodedDataNonAscii const&) {
  }

  try {
    URL const custom = BuildCustomSiteGatherURL(url, tag);
    fuzz::Check(HasCustomSitePrefix(tag) && IsSinglePathComponent(tag), "only custom tags of one component");
    std::string_view const made = AsStringView(custom.UText());
    fuzz::Check(made.size() == text.size() - 10 + tag.size(), "the tag replaces \"actionsite\"");
    fuzz::Check(made.substr(0, text.size() - 10) == std::string_view(text).substr(0, text.size() - 10),
                "the action site URL is kept up to its last \"/\"");
    fuzz::Check(made.substr(text.size() - 10) == tag, "the tag is appended unchanged");
  } catch (BadActionsiteURL const&) {
  } catch (BadSiteTag const&) {
  }
  return 0;
}
