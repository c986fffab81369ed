#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Inspectors/Portable/Engine/EngineContext.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/GuardType.h"
#include "Inspectors/Portable/Engine/InspectorBlacklist.h"
#include "Inspectors/Portable/Engine/InspectorRegistration.h"
#include "Inspectors/Portable/Engine/TypeRegistry.h"

namespace inspector_blacklist_test {

namespace {

// ---- Names and parsing

TEST(MakeInspectorBlacklistName, NamesPropertiesAndCasts) {
  struct Case {
    char const* phrase;
    char const* indexType;
    char const* objectType;
    char const* name;
  };
  for (Case const& c : {Case{"name", "", "file", "name of <file>"}, Case{"names", "", "", "names"},
                        Case{"line", "integer", "file", "line <integer> of <file>"},
                        Case{"character", "integer", "", "character <integer>"}}) {
    EXPECT_EQ(MakeInspectorBlacklistName(ConstData(std::string_view(c.phrase)),
                                         ConstData(std::string_view(c.indexType)),
                                         ConstData(std::string_view(c.objectType))),
              c.name);
  }
  EXPECT_EQ(MakeInspectorBlacklistName("integer"_cd, "string"_cd), "<integer> as string");
}

TEST(InspectorBlacklist, ParsesTrimmedLowerCasedNonEmptyPieces) {
  struct Case {
    char const* text;
    std::vector<std::string> names;
  };
  Case const cases[] = {
      {"", {}},
      {" ; ;;\t;\r\n", {}},
      {" NAME OF <FILE> ;; name of <folder>", {"name of <file>", "name of <folder>"}},
      {"names;names; NAMES ", {"names"}},
      // Only A to Z change case: the upper-case E with acute accent stays as it is.
      {"\xC3\x89T\xC3\x89", {"\xC3\x89t\xC3\x89"}},
      {"<integer> as  string", {"<integer> as  string"}},
  };
  for (Case const& c : cases) {
    InspectorBlacklist const blacklist(ConstData(std::string_view(c.text)));
    EXPECT_EQ(blacklist.Count(), c.names.size()) << c.text;
    for (std::string const& name : c.names) EXPECT_TRUE(blacklist.Contains(ConstData(name))) << c.text;
  }
}

TEST(InspectorBlacklist, MatchesNamesByteForByte) {
  InspectorBlacklist const blacklist("names of <file>; <INTEGER> as string; \xC3\x89T\xC3\x89"_cd);
  EXPECT_TRUE(blacklist.IsBlacklisted("names"_cd, ""_cd, "file"_cd));
  EXPECT_FALSE(blacklist.IsBlacklisted("name"_cd, ""_cd, "file"_cd));
  EXPECT_TRUE(blacklist.IsBlacklisted("integer"_cd, "string"_cd));
  EXPECT_FALSE(blacklist.IsBlacklisted("integer"_cd, "hexadecimal string"_cd));
  EXPECT_FALSE(blacklist.IsBlacklisted("\xC3\xA9t\xC3\xA9"_cd, ""_cd, ""_cd));
  EXPECT_FALSE(InspectorBlacklist(""_cd).IsBlacklisted("names"_cd, ""_cd, ""_cd));
}

// ---- Applied by the type registry

class CapturingLog : public InspectorBlacklistLog {
 public:
  void LogBlacklistedInspector(ConstData name) override { names.emplace_back(name.AsStringView()); }
  std::vector<std::string> names;
};

void DestroyNothing(void*) {}
bool NoValue(void*, void const*, void const*, void*, void const*) { return false; }
void NoConversion(void*, void const*, void const*) {}

// A registry of its own, with the file and folder names, a property of the world and a cast.
class BlacklistedRegistry : public testing::Test {
 protected:
  BlacklistedRegistry() {
    Register_Type(&m_types[0], sizeof m_types[0], "", 1, &DestroyNothing, nullptr, nullptr);
    Register_Type(&m_types[1], sizeof m_types[1], "file", 8, &DestroyNothing, nullptr, nullptr);
    Register_Type(&m_types[2], sizeof m_types[2], "folder", 8, &DestroyNothing, "file", nullptr);
    Register_Type(&m_types[3], sizeof m_types[3], "string", 8, &DestroyNothing, nullptr, nullptr);
    Register_Type(&m_types[4], sizeof m_types[4], "integer", 8, &DestroyNothing, nullptr, nullptr);
    Register_Type(&m_types[5], sizeof m_types[5], "undefined", 1, &DestroyNothing, nullptr, nullptr);
    Register_Property(&m_properties[0], sizeof m_properties[0], "name", "names", "", "file", "string",
                      &NoValue, nullptr, nullptr);
    Register_Property(&m_properties[1], sizeof m_properties[1], "name", "names", "", "folder", "string",
                      &NoValue, nullptr, nullptr);
    Register_Property(&m_properties[2], sizeof m_properties[2], "widget", "widgets", "", "", "string",
                      &NoValue, nullptr, nullptr);
    Register_Cast(&m_cast, sizeof m_cast, "string", "integer", "string", &NoConversion, nullptr, nullptr);
  }
  ~BlacklistedRegistry() override {
    Unregister_Cast(&m_cast);
    for (PropertyRegistrationBlock& block : m_properties) Unregister_Property(&block);
    for (TypeRegistrationBlock& block : m_types) Unregister_Type(&block);
  }

  // As the agent sets it at start-up: validated once without a log, then with it.
  void SetBlacklist(char const* text) {
    m_context.GetTypeRegistry().SetBlacklist(ConstData(std::string_view(text)), &log);
  }

  GuardType const& Type(char const* name) { return *m_context.GetTypeRegistry().MutableLookup(name); }
  GuardType const& World() { return *m_context.GetTypeRegistry().WorldType(); }

  // The name InspectorBlacklisted carries for the phrase of the type, or "" when not forbidden.
  std::string Forbidden(char const* phrase, char const* type) {
    try {
      Type(type).Property(ConstData(std::string_view(phrase)), World());
      return "";
    } catch (InspectorBlacklisted const& e) {
      return std::string(e.Name().AsStringView());
    }
  }

  CapturingLog log;

 private:
  EngineContext m_context;
  EngineContextMaintainer m_maintainer{&m_context};
  TypeRegistrationBlock m_types[6]{};
  PropertyRegistrationBlock m_properties[3]{};
  CastRegistrationBlock m_cast{};
};

TEST_F(BlacklistedRegistry, ForbidsExactlyTheListedProperties) {
  SetBlacklist(" NAME OF <FILE> ;; name of <folder>");
  EXPECT_EQ(log.names, (std::vector<std::string>{"name of <file>", "names of <file>", "name of <folder>",
                                                 "names of <folder>"}));
  EXPECT_EQ(Forbidden("name", "file"), "name of <file>");
  EXPECT_EQ(Forbidden("names", "folder"), "names of <folder>");
  EXPECT_EQ(Forbidden("widget", ""), "");
  EXPECT_NO_THROW(Type("integer").Cast("string"_cd));
}

TEST_F(BlacklistedRegistry, ThePluralEntryForbidsTheSingularTooAndLogsItFirst) {
  SetBlacklist("names of <file>");
  EXPECT_EQ(log.names, (std::vector<std::string>{"name of <file>", "names of <file>"}));
  EXPECT_EQ(Forbidden("name", "file"), "name of <file>");
  // The folder's own property is not forbidden, and it is nearer than the file's.
  EXPECT_EQ(Forbidden("name", "folder"), "");
}

TEST_F(BlacklistedRegistry, APropertyOfTheWorldIsNamedByItsPhraseAlone) {
  SetBlacklist("widgets");
  EXPECT_EQ(log.names, (std::vector<std::string>{"widget", "widgets"}));
  EXPECT_EQ(Forbidden("widget", ""), "widget");
  EXPECT_EQ(Forbidden("names", "file"), "");
}

TEST_F(BlacklistedRegistry, ACastIsForbiddenOnlyByItsExactName) {
  SetBlacklist("<integer> as  string");
  EXPECT_TRUE(log.names.empty());
  EXPECT_NO_THROW(Type("integer").Cast("string"_cd));

  SetBlacklist("<INTEGER> AS STRING");
  EXPECT_EQ(log.names, (std::vector<std::string>{"<integer> as string"}));
  try {
    Type("integer").Cast("string"_cd);
    ADD_FAILURE() << "no InspectorBlacklisted";
  } catch (InspectorBlacklisted const& e) {
    EXPECT_EQ(e.Name(), "<integer> as string"_cd);
  }
}

TEST_F(BlacklistedRegistry, AnEmptyListForbidsAndLogsNothing) {
  for (char const* text : {"", " ; ;; "}) {
    SetBlacklist(text);
    EXPECT_TRUE(log.names.empty()) << text;
    EXPECT_EQ(Forbidden("name", "file"), "") << text;
    EXPECT_NO_THROW(Type("integer").Cast("string"_cd));
  }
}

}  // namespace

}  // namespace inspector_blacklist_test
