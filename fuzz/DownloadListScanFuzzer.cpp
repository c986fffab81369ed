// Action scripts read for their download list before they run: the syntax-only pass and an
// executing pass over the same script, conditions answering the bits of the control byte, the
// relevance of "add prefetch item" lines answering the rest of the line's text, and no file
// ever missing. The first byte also chooses the hash preference.
//
// Promises checked: the scan ends; it fails only with an action-script error; the list holds
// no more entries than the script has characters; every entry's name, given or taken from its
// URL, is a plain file name (no "/", no NUL, nothing beginning with "."); ordinal entries are
// numbered 1, 2, 3 in order; a complete list is one the scan read to its end.

#include <cstdint>
#include <string>

#include "Client/Actions/Scripts/Downloads/MirrorDownloadActionParser.h"
#include "Client/Actions/Scripts/UnknownCommandBehavior.h"
#include "Client/Downloads/DownloadList/DownloadList.h"
#include "Crypto/OpenSSL/OpenSSLInitialization.h"
#include "fuzz/FuzzInput.h"

namespace {

class ScriptedParser : public MirrorDownloadActionParser {
 public:
  explicit ScriptedParser(std::uint8_t answers) : m_answers(answers) {}
  bool EvaluateCondition(CopiedUString<UTF8> const&) override { return (m_answers >> (m_asked++ % 8)) & 1; }
  void EvaluateRelevanceAsString(UStringRef<UTF8> const& text, CopiedUString<UTF8>& result) override {
    result = CopiedUString<UTF8>(text);
  }
  bool NeedToDownloadFiles(DownloadList&, int) override { return false; }

 private:
  std::uint8_t m_answers;
  unsigned m_asked = 0;
};

void CheckEntries(DownloadList const& list, std::size_t scriptSize) {
  fuzz::Check(list.GetCount() <= scriptSize, "more entries than characters");
  std::uint32_t ordinal = 0;
  for (std::uint32_t i = 0; i < list.GetCount(); ++i) {
    DownloadFileInfo const& entry = list.GetDownloadFileInfo(i);
    std::string name;
    try {
      name = entry.GetName();
    } catch (UnsafeDownloadName const&) {
      fuzz::Check(false, "an entry whose URL names no safe file");
    }
    fuzz::Check(!name.empty() && name.front() != '.', "an empty or hidden name");
    fuzz::Check(name.find('/') == std::string::npos && name.find('\0') == std::string::npos,
                "a name that is a path");
    if (entry.OrdinalDownload()) fuzz::Check(entry.Ordinal() == ++ordinal, "ordinals out of order");
  }
}

void Scan(std::string const& script, std::uint8_t control, bool parseOnly) {
  ScriptedParser parser(control);
  DownloadList list;
  WinVersion version;
  bool saw = false;
  bool const preferStrongest = (control & 0x40) != 0;
  try {
    parser.BuildMirrorDownloadList(UTF8Ref(script), list, version, saw, 1, parseOnly,
                                   UnknownCommandBehavior::IgnoreCommands({"x", "//"}), 0, preferStrongest, "site");
  } catch (ActionSyntaxError const&) {
    // The action fails with the error's line.
    fuzz::Check(!list.complete, "a failed scan left its list complete");
  }
  CheckEntries(list, script.size());
  if (list.GetCount() != 0) fuzz::Check(saw, "entries without a download line");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  static bool const initialized = (InitializeOpenSSL(kFIPSOff, false), true);
  (void)initialized;
  if (fuzz::OverCap(size, 1 << 16)) return 0;
  fuzz::InputCursor input(data, size);
  std::uint8_t const control = input.TakeByte();
  std::string const script(input.RestText());
  Scan(script, control, true);
  Scan(script, control, false);
  return 0;
}
