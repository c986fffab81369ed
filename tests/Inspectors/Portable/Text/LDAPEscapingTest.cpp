#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "Inspectors/Portable/Text/LDAPEscaping.h"
#include "tests/UStringText.h"

namespace ldap_escaping_test {

namespace {

UStringRef<UTF8> Ref(std::string_view text) {
  auto const* const begin = reinterpret_cast<unsigned char const*>(text.data());
  return UStringRef<UTF8>(begin, begin + text.size());
}

using zln_test::Text;

TEST(LDAPEscaping, SearchQueryEscapesTheSixFilterBytes) {
  EXPECT_EQ(Text(EscapeLDAPSearchQuery(Ref("a*(b)")).Ref()), "a\\2a\\28b\\29");
  EXPECT_EQ(Text(EscapeLDAPSearchQuery(Ref(std::string_view("\\/\0x", 4))).Ref()), "\\5c\\2f\\00x");
  EXPECT_EQ(Text(EscapeLDAPSearchQuery(Ref("é,=")).Ref()), "é,=");
}

TEST(LDAPEscaping, DistinguishedNameEscapesOnlyTheSlash) {
  EXPECT_EQ(Text(EscapeLDAPDistinguishedName(Ref("a/b")).Ref()), "a\\/b");
  EXPECT_EQ(Text(EscapeLDAPDistinguishedName(Ref("Smith, John+x")).Ref()), "Smith, John+x");
}

struct ComponentCase {
  std::string_view name;
  std::optional<std::string_view> value;
};

void PrintTo(ComponentCase const& c, std::ostream* out) { *out << c.name; }

class DistinguishedNameComponent : public testing::TestWithParam<ComponentCase> {};

TEST_P(DistinguishedNameComponent, DecodesTheFirstComponentFollowedByAnother) {
  CopiedUString<UTF8> out(Ref("unchanged"));
  bool const found = DecodeLDAPDistinguishedNameComponent(Ref(GetParam().name), out);
  ASSERT_EQ(found, GetParam().value.has_value());
  EXPECT_EQ(Text(out.Ref()), GetParam().value.value_or("unchanged"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DistinguishedNameComponent,
    testing::Values(ComponentCase{"CN=Smith\\, John,OU=Staff", "Smith, John"},
                    ComponentCase{"CN=Admins", std::nullopt}, ComponentCase{"", std::nullopt},
                    ComponentCase{"no sign, here", std::nullopt}, ComponentCase{"CN=a\\\\#b,DC=x", "a#b"},
                    ComponentCase{"C\\=N=v,DC=x", "v"},
                    ComponentCase{"CN=a\\2cb\\+c\\<\\>\\;\\\"\\=,DC=x", "a\\2cb+c<>;\"="},
                    ComponentCase{"CN=,DC=x", ""}));

}  // namespace

}  // namespace ldap_escaping_test
