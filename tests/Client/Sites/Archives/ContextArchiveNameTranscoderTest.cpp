// Archive record names without the UTF-8 mark, read through an evaluation context's transcoding.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Client/Sites/Archives/ArchiveEntryName.h"
#include "Client/Sites/Archives/ArchiveNameTranscoder.h"
#include "tests/Client/Sites/Archives/Latin1NamesContext.h"

namespace {

std::string Name(std::optional<ArchiveEntryName> const& entry) {
  return entry ? std::string(AsStringView(entry->name.Ref())) : std::string("<none>");
}

TEST(ContextArchiveNameTranscoder, ConvertsLocalNamesOnlyWhenTheContextSaysTheyDiffer) {
  zln_test::Latin1NamesContext context;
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
                        // A name the context cannot convert makes no entry, whatever it wrote.
                        Case{"bad\xFF", false, true, "<none>", 1}}) {
    SCOPED_TRACE(c.recordName);
    context.localDiffers = c.required;
    context.converted.clear();
    EXPECT_EQ(transcoder.RequiredForLocalAndUTF8(), c.required);
    EXPECT_EQ(Name(ArchiveEntryNames::Make(c.recordName, c.utf8, false, &transcoder)), c.name);
    EXPECT_EQ(int(context.converted.size()), c.conversions);
  }
  // Every error code above 0 is a failure, the first one too.
  for (int const code : {1, 10}) {
    context.failureCode = code;
    EXPECT_EQ(transcoder.LocalToUTF8("bad\xFF"), "") << code;
  }
  EXPECT_EQ(transcoder.LocalToUTF8("\xE9t\xE9"), "\xC3\xA9t\xC3\xA9");
}

}  // namespace
