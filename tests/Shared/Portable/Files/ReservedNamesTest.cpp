#include <gtest/gtest.h>

#include <string>

#include "Files/ReservedNames.h"
#include "Strings/StringOperations.h"
#include "tests/UStringText.h"

namespace reserved_names_test {

namespace {

using zln_test::Text;

// Made before main, like the users of the names in other files: the names are there already.
std::string const gEarlyMarker = Text(cRESERVED_MARKER);

TEST(ReservedNamesTest, ValuesAreFixedBeforeAnyCodeRuns) { EXPECT_EQ(gEarlyMarker, "__"); }

TEST(ReservedNamesTest, Table) {
  struct Case {
    UStringRef<UTF8> name;
    char const* value;
  };
  Case const cases[] = {
      {cRESERVED_DIRECTORY_MODULE_STAGE, "__Stage"},
      {cRESERVED_FILENAME_ENGINE, "Evaluator.dylib"},
      {cRESERVED_AGENT_NAME, "ZLN Agent"},
      {cRESERVED_FILE_EXTENSION_APP_PACKAGE, ".app"},
      {cRESERVED_FILENAME_UIAPP, "ZLNClientUI"},
      {cRESERVED_UIIMAGE_FILENAME, "_clientui.icns"},
      {cRESERVED_CLIENT_KEYSTORAGE_CLIENTCUSTOMROOT_CERTIFICATE_LEGACY,
       "__ClientCustomRootCertificateLegacy.crt"},
      {cRESERVED_CLIENT_KEYSTORAGE_TOKEN, "__ClientToken"},
      {cRESERVED_DIRECTORY_DATA, "__ZLNData"},
      {cRESERVED_FAST_EVAL_FILENAME_REPORT, "__fasteval_report"},
      {cRESERVED_DIRECTORY_NOTATIONS, "Tmp"},
      {cRESERVED_DIRECTORY_GATHERING, "Get"},
      {cRESERVED_TECH_SUPPRT_SITE_NAME, "Zelnor"},
      {cRESERVED_FILENAME_SITE_METADATA, "__metadata"},
      {cRESERVED_CREATE_FILENAME, "__createfile"},
      {cRESERVED_EXCEPTION_PREFIX, "__ok"},
      {cRESERVED_DELETE_PREFIX, "__del"},
      {cRESERVED_EXTENSION_LONG, ".html"},
      {cRESERVED_FILE_EXTENSION_YOQ_FILE, ".yoq"},
      {cRESERVED_FILE_EXTENSION_SITE_DATA, ""},
      {cRESERVED_FILE_EXTENSION_PREFERENCES, ""},
      {cRESERVED_FILE_EXTENSION_PROFILE, ""},
  };
  for (Case const& c : cases) EXPECT_EQ(Text(c.name), c.value);
}

TEST(ReservedNamesTest, MastheadNames) {
  EXPECT_EQ(Text(cRESERVED_FILENAME_ACTION_MASTHEAD_BACKUP),
            Text(cRESERVED_FILENAME_ACTION_MASTHEAD) + ".bak1024");
  EXPECT_FALSE(cRESERVED_SITE_MASTHEAD == cRESERVED_SITE_ALTERNATE_MASTHEAD);
  EXPECT_TRUE(EqualIgnoringCase(cRESERVED_SITE_MASTHEAD, cRESERVED_SITE_ALTERNATE_MASTHEAD));
}

TEST(ReservedNamesTest, TypeOfExtension) {
  struct Case {
    char const* extension;
    std::int32_t code;
  };
  Case const cases[] = {
      {".VKF", AdviceFileTypes::Advice().Code()},        {".html", AdviceFileTypes::HTML().Code()},
      {".HTM", AdviceFileTypes::HTML().Code()},          {".vkm", AdviceFileTypes::Masthead().Code()},
      {".vkg", AdviceFileTypes::Pool().Code()},          {".Log", AdviceFileTypes::Log().Code()},
      {".bkg", AdviceFileTypes::BackLog().Code()},       {".dylib", AdviceFileTypes::Inspector().Code()},
      {".dat", AdviceFileTypes::Notation().Code()},      {".txt", AdviceFileTypes::Text().Code()},
      {".vkm.gz", AdviceFileTypes::Miscellany().Code()}, {"", AdviceFileTypes::Miscellany().Code()},
      {"vkf", AdviceFileTypes::Miscellany().Code()},
  };
  for (Case const& c : cases) {
    EXPECT_EQ(AdviceFileTypes::TypeOfExtension(UTF8Ref(c.extension)).Code(), c.code) << c.extension;
  }
}

TEST(ReservedNamesTest, ExtensionOfType) {
  EXPECT_EQ(Text(AdviceFileTypes::ExtensionOfType(AdviceFileTypes::HTML())), ".htm");
  EXPECT_EQ(Text(AdviceFileTypes::ExtensionOfType(AdviceFileTypes::Advice())), ".vkf");
  EXPECT_EQ(Text(AdviceFileTypes::ExtensionOfType(AdviceFileTypes::Site())), "");
  EXPECT_EQ(Text(AdviceFileTypes::ExtensionOfType(AdviceFileTypes::Miscellany())), "");
  EXPECT_EQ(Text(AdviceFileTypes::ExtensionOfType(ZelnorFileType(99))), "");
}

TEST(ReservedNamesTest, MiscellanyEqualsNothing) {
  EXPECT_FALSE(AdviceFileTypes::Miscellany() == AdviceFileTypes::Miscellany());
  EXPECT_TRUE(AdviceFileTypes::Miscellany() != AdviceFileTypes::Miscellany());
  EXPECT_FALSE(AdviceFileTypes::Miscellany() == AdviceFileTypes::Text());
  EXPECT_TRUE(AdviceFileTypes::Advice() == AdviceFileTypes::Advice());
  EXPECT_FALSE(AdviceFileTypes::Advice() != AdviceFileTypes::Advice());
  EXPECT_TRUE(AdviceFileTypes::Advice() != AdviceFileTypes::Pool());
}

}  // namespace

}  // namespace reserved_names_test
