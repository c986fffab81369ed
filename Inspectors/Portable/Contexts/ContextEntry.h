#pragma once
// How inspectors call an entry of a pointer table: a host may offer a table and fill only part
// of it, so an empty entry fails with the table's own error instead of crashing.

#include <utility>

template <class Error, class Function, class... Arguments>
decltype(auto) CallContextEntry(Function function, Arguments&&... arguments) {
  if (!function) throw Error();
  return function(std::forward<Arguments>(arguments)...);
}
