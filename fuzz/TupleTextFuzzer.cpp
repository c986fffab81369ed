// Tuple text: type names and tuple strings, which nest with parentheses. A tuple string's members,
// built into a new string, must come back unchanged, and walking back must visit the members
// walked forward.

#include <string>
#include <vector>

#include "Inspectors/Portable/Engine/TupleText.h"
#include "fuzz/FuzzInput.h"

namespace {

// Tuple strings are walked member by member: the bound keeps a pathological text cheap.
constexpr std::size_t kMaxMembers = 4096;

std::vector<std::string> Members(ConstData whole) {
  std::vector<std::string> members;
  for (TupleStringIterator it = TupleStringBegin(whole), end = TupleStringEnd(whole); !(it == end); ++it) {
    members.push_back(fuzz::AsString(*it));
    fuzz::Check(members.size() <= kMaxMembers + 1, "a tuple string walk does not end");
  }
  return members;
}

void TupleStrings(ConstData text) {
  std::vector<std::string> members;
  try {
    members = Members(text);
  } catch (BadTupleString const&) {
    return;
  } catch (MismatchedParentheses const&) {
    return;
  }
  // Backwards from the end, the same members in reverse order.
  std::vector<std::string> backwards;
  TupleStringIterator const begin = TupleStringBegin(text);
  TupleStringIterator it = TupleStringEnd(text);
  while (!(it == begin)) {
    --it;
    backwards.push_back(fuzz::AsString(*it));
    fuzz::Check(backwards.size() <= members.size(), "walking back a tuple string finds more members");
  }
  fuzz::Check(std::vector<std::string>(backwards.rbegin(), backwards.rend()) == members,
              "walking back a tuple string finds other members");

  TupleStringBuilder builder;
  for (std::string const& member : members) builder.AppendMember(ConstData(std::string_view(member)));
  fuzz::Check(Members(builder.Text()) == members, "a built tuple string gives other members");
}

void TypeNames(ConstData text) {
  (void)IsAtomicTypeName(text);
  if (!IsStructuredTypeName(text)) return;
  try {
    StructuredTypeNameInfo const info(text);
    std::size_t count = 0;
    for (MemberTypeIterator it = TypeListBegin(info.members), end = TypeListEnd(info.members); !(it == end);
         ++it) {
      (void)IsAtomicTypeName(*it);
      (void)IsStructuredTypeName(*it);
      fuzz::Check(++count <= kMaxMembers, "a member type walk does not end");
    }
    for (MemberTypeIterator it = TypeListEnd(info.members), begin = TypeListBegin(info.members);
         !(it == begin); --it) {
      fuzz::Check(count-- > 0, "walking back a member type list finds more members");
    }
  } catch (BadStructuredTypeName const&) {
  } catch (BadTypeList const&) {
  } catch (MismatchedParentheses const&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  fuzz::InputCursor input(data, size);
  ConstData const text = input.Rest();
  try {
    (void)FindOutsideParentheses(text, ',');
    (void)ReverseFindOutsideParentheses(text, ',');
  } catch (MismatchedParentheses const&) {
  }
  TupleStrings(text);
  TypeNames(text);
  return 0;
}
