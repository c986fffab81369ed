/*
 * Gives fixed strings to the helpers that turn directory names, host names and configuration text
 * into domains, account names and search terms, and compares the exact results. The tests share no
 * state and need neither a directory nor a file. Tests with a table print the input on failure,
 * which identifies the row.
 */
#include <gtest/gtest.h>

#include "Inspectors/Mac/ActiveDirectory/DirectoryText.h"

namespace directory_text_test {

// The DC parts are joined with dots in their order, whatever the case of the key, and other parts
// are ignored. Without a DC part the domain is empty.
TEST(DirectoryTextTest, DomainFromCategory) {
  struct Case {
    char const* category;
    char const* domain;
  } const cases[] = {
      {"CN=Computer,CN=Schema,CN=Configuration,DC=corp,DC=example,DC=com", "corp.example.com"},
      {"CN=Person,CN=Schema,dc=corp,dc=example", "corp.example"},
      // A single domain component names the domain on its own.
      {"CN=Computer,CN=Schema,CN=Configuration,DC=corp", "corp"},
      {"DC=corp", "corp"},
      {"CN=Computer,CN=Schema", ""},
      {"", ""},
      // The component keeps its letters as written.
      {"CN=x,DC=Corp,DC=Example", "Corp.Example"},
  };
  for (Case const& c : cases) EXPECT_EQ(DomainFromCategory(c.category), c.domain) << c.category;
}

// An empty domain gives an empty base, not a lone "DC=".
TEST(DirectoryTextTest, SearchBaseOfDomain) {
  EXPECT_EQ(SearchBaseOfDomain("corp.example.com"), "DC=corp,DC=example,DC=com");
  EXPECT_EQ(SearchBaseOfDomain("corp"), "DC=corp");
  EXPECT_EQ(SearchBaseOfDomain(""), "");
}

// The name is cut at the first dot, lowercased, limited to 15 characters and ended with "$". The
// 19 letters A to S therefore stop at "o", while a name of exactly 15 is kept whole.
TEST(DirectoryTextTest, AccountNameOfHost) {
  EXPECT_EQ(AccountNameOfHost("Office-Mac"), "office-mac$");
  EXPECT_EQ(AccountNameOfHost("Office-Mac.corp.example.com"), "office-mac$");
  EXPECT_EQ(AccountNameOfHost("ABCDEFGHIJKLMNOPQRS"), "abcdefghijklmno$");
  EXPECT_EQ(AccountNameOfHost("ABCDEFGHIJKLMNO"), "abcdefghijklmno$");
}

TEST(DirectoryTextTest, EscapeFilterValue) {
  EXPECT_EQ(EscapeFilterValue("*)(cn=*"), "\\2a\\29\\28cn=\\2a");
  EXPECT_EQ(EscapeFilterValue("a\\b"), "a\\5cb");
  // The length is given because a string made from the literal alone would end at the zero byte.
  EXPECT_EQ(EscapeFilterValue(std::string("a\0b", 3)), "a\\00b");
  EXPECT_EQ(EscapeFilterValue("alice"), "alice");
}

// An escaped comma or plus belongs to the value, a bare one ends it, and a backslash with two hex
// digits is one character. A missing "=", an empty key or a trailing backslash is refused.
TEST(DirectoryTextTest, FirstComponentValue) {
  struct Case {
    char const* dn;
    bool ok;
    char const* value;
  } const cases[] = {
      {"CN=Sales\\, EU,OU=Groups,DC=corp", true, "Sales, EU"},
      {"CN=A,OU=Groups", true, "A"},
      {"CN=Tab\\09Name,DC=x", true, "Tab\tName"},
      {"CN=plus\\+sign+OU=x", true, "plus+sign"},
      {"no component", false, ""},
      {"=x", false, ""},
      {"CN=dangling\\", false, ""},
  };
  for (Case const& c : cases) {
    std::string value;
    EXPECT_EQ(FirstComponentValue(c.dn, value), c.ok) << c.dn;
    // The value is compared only on success; what a failed call leaves in it is not laid down.
    if (c.ok) EXPECT_EQ(value, c.value) << c.dn;
  }
}

TEST(DirectoryTextTest, ReadDirectoryBinding) {
  DirectoryBinding const sssd = ReadDirectoryBinding(
      "[sssd]\ndomains = corp.example.com\n\n[domain/corp.example.com]\n id_provider = ad \n", "");
  EXPECT_TRUE(sssd.bound);
  EXPECT_EQ(sssd.domain, "corp.example.com");
  // No workgroup is given, so the short name is the domain's first label in capitals.
  EXPECT_EQ(sssd.netbiosName, "CORP");
  EXPECT_EQ(DirectoryNodeName(sssd), "/Active Directory/CORP/corp.example.com");

  DirectoryBinding const named = ReadDirectoryBinding(
      "[domain/CORP]\nid_provider = AD\nad_domain = Corp.Example.com\n", "[global]\nworkgroup = corpnet\n");
  // ad_domain takes precedence over the section's name and is lowercased; the workgroup from the
  // second text supplies the short name.
  EXPECT_EQ(named.domain, "corp.example.com");
  EXPECT_EQ(named.netbiosName, "CORPNET");

  DirectoryBinding const smb = ReadDirectoryBinding(
      "", "[global]\n  security = ADS\n  realm = CORP.EXAMPLE.COM\n  workgroup = CORP\n");
  EXPECT_TRUE(smb.bound);
  EXPECT_EQ(smb.domain, "corp.example.com");

  struct Unbound {
    char const* sssd;
    char const* smb;
  } const unbound[] = {
      {"", ""},
      {"[domain/local]\nid_provider = files\n", ""},
      {"# [domain/x]\n# id_provider = ad\n", ""},
      {"[sssd]\nid_provider = ad\n", ""},
      {"", "[global]\nsecurity = user\n"},
      {"", "[homes]\nsecurity = ads\n"},
  };
  // The rows fail for different reasons: another provider, commented lines, or the right value
  // under the wrong section, such as "ads" outside [global].
  for (Unbound const& c : unbound) EXPECT_FALSE(ReadDirectoryBinding(c.sssd, c.smb).bound) << c.sssd << c.smb;
}

TEST(DirectoryTextTest, SplitLoginName) {
  std::string name, domain;
  SplitLoginName("alice@corp.example.com", name, domain);
  EXPECT_EQ(name, "alice");
  EXPECT_EQ(domain, "corp.example.com");
  // The variables still hold alice's values, so the empty domain shows that the old one is
  // cleared.
  SplitLoginName("bob", name, domain);
  EXPECT_EQ(name, "bob");
  EXPECT_EQ(domain, "");
}

TEST(DirectoryTextTest, EscapeMarkup) {
  EXPECT_EQ(EscapeMarkup("</Groups><Group>"), "&lt;/Groups&gt;&lt;Group&gt;");
  EXPECT_EQ(EscapeMarkup("a&b"), "a&amp;b");
  // Quotes stay as they are, which is enough for text between tags but not for attribute values.
  EXPECT_EQ(EscapeMarkup("plain \"text\""), "plain \"text\"");
}

}  // namespace directory_text_test
