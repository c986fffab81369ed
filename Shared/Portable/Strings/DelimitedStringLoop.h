#pragma once
// A walk over the items of a delimited list ("a;b;*"): the rest of the text is kept with
// leading and trailing ASCII white space removed, the current item is the text up to the next
// delimiter with trailing spaces removed, and a step past the last item leaves the loop empty.

#include <string>
#include <string_view>

class DelimitedStringLoop {
 public:
  // The text, trimmed, or the default when nothing is left of it.
  void Start(std::string_view text, char delimiter, std::string_view defaultText);
  // Moves past the next delimiter (to the end when there is none) and trims again.
  void Next();
  std::string Current() const;
  bool Empty() const { return m_rest.empty(); }
  std::string const& Rest() const { return m_rest; }

 private:
  std::string m_rest;
  char m_delimiter = ';';
};
