// The module phrases under a host whose library lookups the test supplies, and under contexts
// without them.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Inspectors/Portable/Contexts/InspectorLibraryContext.h"
#include "Inspectors/Portable/Modules/ModuleInspectors.h"
#include "tests/Inspectors/Portable/EvaluationTestSupport.h"

namespace module_inspectors_test {

using evaluation_test::Evaluate;

// Modules 0 and 1, named "alpha" and "beta".
std::string const kModules[] = {"alpha", "beta"};

// Compares whole names using the length passed, so the bytes need no terminator and "alph" does
// not match "alpha". The pointer returned refers to an element of the static array and stays valid
// for the whole run.
std::string const* FindModule(char const* bytes, unsigned length) {
  for (std::string const& module : kModules)
    if (module == std::string(bytes, length)) return &module;
  return nullptr;
}

// The index is unsigned, so one upper bound covers every bad value. Null for index 2 is the only
// sign this lookup gives that the list has ended.
std::string const* FindModuleByNumber(unsigned index) { return index < 2 ? &kModules[index] : nullptr; }

class LibraryContext : public InspectorContext, public InspectorLibraryContext {};
class BareContext : public InspectorContext {};

class TestTable : public VersionResourceTable {
 public:
  // Keeps an absent key apart from an empty value: "Comments" is found and reads as empty text,
  // while "Missing" gives no value and so does not exist.
  std::optional<std::string> GetResourceProperty(std::string_view key) const override {
    auto const found = entries.find(std::string(key));
    if (found == entries.end()) return std::nullopt;
    return found->second;
  }
  std::map<std::string, std::string> entries{
      {"ModuleName", "Agent Inspectors"}, {"ProductVersion", "11.0.2.7"}, {"Comments", ""}};
};

class ModuleInspectors : public ::testing::Test {
 protected:
  void SetUp() override {
    m_hosted.find = &FindModule;
    m_hosted.findByNumber = &FindModuleByNumber;
    InstallVersionResourceTable(&m_table);
  }
  // The installed pointer refers to a member of this fixture, so it is withdrawn before the
  // fixture and its table are destroyed.
  void TearDown() override { InstallVersionResourceTable(nullptr); }

  LibraryContext m_hosted;
  TestTable m_table;
};

TEST_F(ModuleInspectors, AHostsLookupsFindAndListItsModules) {
  struct Case {
    char const* question;
    char const* answer;
  };
  // Both modules answer "Agent Inspectors" because names come from the one installed table, not
  // from the texts the lookups match on.
  for (Case const& c : std::vector<Case>{
           {"number of modules", "2"},
           {"exists module \"alpha\"", "True"},
           {"exists module \"beta\"", "True"},
           {"exists module \"gamma\"", "False"},
           {"exists module \"alph\"", "False"},
           {"names of modules", "Agent Inspectors|Agent Inspectors"},
           {"name of module \"beta\"", "Agent Inspectors"},
           {"version of module \"alpha\" as string", "11.0.2.7"},
           {"version string \"Comments\" of module \"alpha\"", ""},
           {"exists version string \"Missing\" of module \"alpha\"", "False"},
       })
    EXPECT_EQ(Evaluate(m_hosted, c.question), c.answer) << c.question;
}

// The two contexts fail differently: the first has the library base but no lookup functions set,
// the second lacks that base altogether.
TEST_F(ModuleInspectors, WithoutLookupsTheModulePhrasesFail) {
  LibraryContext const empty;
  EXPECT_THROW(Evaluate(empty, "exists module \"x\""), InspectorLibraryContextError);
  EXPECT_THROW(Evaluate(empty, "number of modules"), InspectorLibraryContextError);
  BareContext const bare;
  EXPECT_THROW(Evaluate(bare, "exists module \"x\""), NoInspectorContext);
  EXPECT_THROW(Evaluate(bare, "number of modules"), NoInspectorContext);
}

TEST_F(ModuleInspectors, WithoutATableTheAttributesSaySo) {
  InstallVersionResourceTable(nullptr);
  try {
    Evaluate(m_hosted, "name of module \"alpha\"");
    // Reached only if the phrase returns; an exception of another class leaves the try block and
    // fails the test too.
    ADD_FAILURE() << "a name without a table";
  } catch (VersionResourceTableMissing const& error) {
    EXPECT_EQ(error.Message().AsStringView(), "The program's version-resource table is not installed.");
  }
}

}  // namespace module_inspectors_test
