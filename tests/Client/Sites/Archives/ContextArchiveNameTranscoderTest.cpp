// Archive record names without the UTF-8 mark, read through an evaluation context's transcoding.

#include <gtest/gtest.h>

#include <string>

#include "Client/Sites/Archives/ArchiveEntryName.h"
#include "Client/Sites/Archives/ArchiveNameTranscoder.h"
#include "Inspectors/Portable/Contexts/InspectorTranscodeContext.h"
#include "Strings/CharacterSet.h"

namespace {

// Local text is Latin-1; a name holding 0xFF cannot be converted, and the output stays as the
// conversion left it.
class Latin1Context final : public InspectorTranscodeContext {
 public:
  bool RequiredForVkfAndUTF8() const override { return false; }
  CharacterSetResult VkfToUTF8(UStringRef<IANANamedTextEncoding> const&, AutoUString<UTF8>&) const override {
    return Failure();
  }
  CharacterSetResult UTF8ToVkf(UStringRef<UTF8> const&, AutoUString<IANANamedTextEncoding>&) const override {
    return Failure();
  }
  bool RequiredForLocalAndUTF8() const override { return required; }
  CharacterSetResult LocalToUTF8(UStringRef<IANANamedTextEncoding> const& text, AutoUString<UTF8>& output) const override {
    ++conversions;
    std::string utf8;
    for (unsigned char const c : std::string_view(reinterpret_cast<char const*>(text.begin()), text.SizeInUnits())) {
      if (c == 0xFF) return Failure();
      if (c < 0x80) {
        utf8 += char(c);
      } else {
        utf8 += char(0xC0 | (c >> 6));
        utf8 += char(0x80 | (c & 0x3F));
      }
    }
    output += UTF8Ref(utf8);
    return CharacterSetResult(ICUResult("LocalToUTF8"));
  }
  CharacterSetResult UTF8ToLocal(UStringRef<UTF8> const&, AutoUString<IANANamedTextEncoding>&) const override {
    return Failure();
  }
  void LogError(CharacterSetResult const&) const override {}

  bool required = true;
  mutable int conversions = 0;

 private:
  static CharacterSetResult Failure() { return CharacterSetResult(ICUResult(10, "LocalToUTF8")); }
};

std::string Name(std::optional<ArchiveEntryName> const& entry) {
  return entry ? std::string(AsStringView(entry->name.Ref())) : std::string("<none>");
}

TEST(ContextArchiveNameTranscoder, ConvertsLocalNamesOnlyWhenTheContextSaysTheyDiffer) {
  Latin1Context context;
  ContextArchiveNameTranscoder const transcoder(context);
  struct Case {
    char const* recordName;
    bool utf8;
    bool required;
    char const* name;
    int conversions;
  };
  for (Case const& c : {Case{"caf\xE9", false, true, "caf\xC3\xA9", 1},
                        Case{"caf\xC3\xA9", true, true, "caf\xC3\xA9", 0},
                        Case{"plain", false, false, "plain", 0},
                        // Not converted, and not UTF-8: no entry.
                        Case{"caf\xE9", false, false, "<none>", 0},
                        // A name the context cannot convert makes no entry.
                        Case{"bad\xFF", false, true, "<none>", 1}}) {
    SCOPED_TRACE(c.recordName);
    context.required = c.required;
    context.conversions = 0;
    EXPECT_EQ(transcoder.RequiredForLocalAndUTF8(), c.required);
    EXPECT_EQ(Name(ArchiveEntryNames::Make(c.recordName, c.utf8, false, &transcoder)), c.name);
    EXPECT_EQ(context.conversions, c.conversions);
  }
  EXPECT_EQ(transcoder.LocalToUTF8("bad\xFF"), "");
  EXPECT_EQ(transcoder.LocalToUTF8("\xE9t\xE9"), "\xC3\xA9t\xC3\xA9");
}

}  // namespace
