// What the UI reads of the agent's texts: an action's state text (":key=value:" segments) and a
// translation of a UI text, which comes from a file the agent hands over. The first byte picks
// which. A state text either fails with the numeral errors or gives a state the short-status
// decision knows; a translation always formats, whatever it holds.

#include <cstdint>
#include <string>

#include "ClientUI/ActionResults.h"
#include "ClientUI/LocalizedText.h"
#include "Core/Ascii/AsciiNumerals.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  fuzz::InputCursor input(data, size);
  std::uint8_t const mode = input.TakeByte();
  if (fuzz::OverCap(input.Left(), 4096)) return 0;
  if (mode % 2 == 0) {
    try {
      ActionResultTag const tag(input.Rest(), false);
      int const state = tag.GetState();
      fuzz::Check(state >= -17 && state <= 40, "a parsed state is a known code");
      ActionResult const result(tag);
      fuzz::Check(!(result < result), "a result is not less than itself");
      ActionResultShortStatus::ShortStatus const status =
          GetActionResultShortStatus(result, NullOr<std::uint32_t>(std::uint32_t(mode)));
      fuzz::Check(status <= ActionResultShortStatus::NoStatus, "a short status is in range");
      fuzz::Check(ActionResultShortStatus::ToShortStatus(UTF8Ref(ActionResultShortStatus::ToText(status))) == status,
                  "a short status reads back from its name");
      fuzz::Check(status != ActionResultShortStatus::NoStatus, "every parsed state has a status");
    } catch (NotANumeral const&) {
    } catch (NumeralTooLarge const&) {
    }
    return 0;
  }
  // Any translation formats: unknown names stay as written, an unclosed brace falls back.
  std::string const translation(input.RestText());
  AutoUString<UTF8> const text = FormatTranslated("Between {start} and {end}{_tab}({number})", UTF8Ref(translation),
                                                  {UTF8Ref("S"), UTF8Ref("E"), UTF8Ref("7")});
  fuzz::Check(text.SizeInUnits() <= translation.size() * 3 + 64, "the text is bounded by the translation");
  return 0;
}
