#pragma once
// The element phrases: html and strings wrapped in HTML elements ("b of "x"", "td "class=a" of
// ...", "br", "unordered list of ...", "html tag ("span", ...)"). String content is escaped,
// html content goes in as it is, and attribute text given as a string is content's own markup,
// written unchanged. Element names that come from expressions ("html tag") are checked like
// attribute names (IsSafeMarkupName): a name that could end the tag gives no value.

#include "Core/Bytes.h"
#include "Inspectors/Portable/Html/HTMLRopeInspectors.h"

// <name attributes>content</name>, with no space when there are no attributes. No value
// (NoSuchObject) for an empty or unsafe name; DataOverflow when the element would be 4 GiB or
// longer.
html_rope MakeTaggedHTML(ConstData name, ConstData attributes, rope const& content);
// <name attributes/>, with the same rules.
html_rope MakeEmptyHTMLTag(ConstData name, ConstData attributes);
