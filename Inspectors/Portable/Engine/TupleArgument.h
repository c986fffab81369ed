#pragma once
// A tuple index or object as the engine hands it to a typed function: the engine's chain of
// TupleNodes, read member by member. Declare the function's parameter as
// `tuple_argument<inspector_string, html_rope> const&` and register it like any value class; its
// type name is the registry's tuple name, "( string, html )".

#include <cstddef>
#include <string>
#include <tuple>

#include "Inspectors/Portable/Engine/Immortal.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Engine/TupleText.h"
#include "Inspectors/Portable/Engine/TupleType.h"

template <typename... Members>
class tuple_argument {
  static_assert(sizeof...(Members) >= 2 && sizeof...(Members) <= 4,
                "the registry names tuples of 2 to 4 members");

 public:
  // Never made by inspectors: the engine's node is read in place.
  tuple_argument() = delete;
  tuple_argument(tuple_argument const&) = delete;
  tuple_argument& operator=(tuple_argument const&) = delete;

  template <std::size_t N>
  auto const& Item() const {
    using Member = std::tuple_element_t<N, std::tuple<Members...>>;
    return *static_cast<Member const*>(TupleItem(static_cast<std::uint32_t>(N), m_node));
  }

  static char const* TypeName() {
    static Immortal<std::string> name(MakeTupleTypeName(TypeNameOf<Members>()...));
    return name->c_str();
  }

 private:
  TupleNode m_node;
};
