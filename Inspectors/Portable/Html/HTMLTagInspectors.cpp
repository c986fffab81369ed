/*
 * Writes HTML elements into byte buffers, returns them as html_rope values, and registers the
 * phrases that ask for them. Single elements all end in MakeTaggedHTML or MakeEmptyHTMLTag, which
 * check the name, check the total size and then append the pieces in order. The registration
 * templates give these two a fixed tag name, while the "html tag" functions take the name from the
 * expression. Lists take another path: a fold object keeps one growing buffer from Initialize
 * through its items to FirstFinal. On both paths string content is escaped and html content is
 * not.
 */
#include "Inspectors/Portable/Html/HTMLTagInspectors.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Core/Ascii/Ascii.h"
#include "Inspectors/Portable/Engine/EngineErrors.h"
#include "Inspectors/Portable/Engine/InspectorDefinitions.h"
#include "Inspectors/Portable/Engine/InspectorTuple.h"
#include "Inspectors/Portable/Engine/ValueSize.h"
#include "Inspectors/Portable/Html/HTMLAttributeList.h"
#include "Inspectors/Portable/Html/HTMLEscaping.h"

namespace {

// The empty name is refused here by its own test, so the outcome does not depend on how
// IsSafeMarkupName treats a name of no bytes. The list fold does not come through here, as its
// names are fixed template arguments.
void CheckName(ConstData name) {
  if (name.empty() || !IsSafeMarkupName(name)) throw NoSuchObject();
}

// Every piece of an element or a list is checked against the value bound: a list grows by its
// tags with every item, whatever the items hold.
void Append(AutoUString<UTF8>& out, ConstData bytes) { AppendToValue(out, bytes); }

// Lets literals such as "</" pass through the same bound check as byte data.
void Append(AutoUString<UTF8>& out, std::string_view text) { AppendToValue(out, ConstData(text)); }

// The opening tag without its closing ">" or "/>": "<name" and " attributes" when there are any.
void AppendOpening(AutoUString<UTF8>& out, ConstData name, ConstData attributes) {
  // With name "td" and attributes "class=a" this writes "<td class=a"; without attributes it
  // writes "<td". The caller must add the end of the tag.
  Append(out, "<");
  Append(out, name);
  if (!attributes.empty()) {
    Append(out, " ");
    Append(out, attributes);
  }
}

// Counts exactly what AppendOpening writes, so the two must change together. For "td" and
// "class=a" that is 1 for "<", 2 for the name, 1 for the space and 7 for the attributes, 11 in
// all.
std::uint64_t OpeningSize(ConstData name, ConstData attributes) {
  return 1 + name.size() + (attributes.empty() ? 0 : 1 + attributes.size());
}

// The size is checked before the buffer is made, so an element that is too large fails before any
// memory is asked for it. The buffer starts with no content, and the pieces are appended to it.
AutoUString<UTF8> Sized(std::uint64_t size) {
  CheckValueSize(size);
  return AutoUString<UTF8>(UTF8(), 0, size);
}

}  // namespace

// The terms of the size follow the order of the appends: opening, ">", content, "</", name, ">".
// For "b" without attributes around the 5 bytes of "hello" they are 2, 1, 5, 2, 1 and 1, which
// makes the 12 bytes of "<b>hello</b>". A piece added to the output needs its term in the sum as
// well.
html_rope MakeTaggedHTML(ConstData name, ConstData attributes, rope const& content) {
  // Checking the name first means that a bad name gives NoSuchObject even when the content is also
  // too large.
  CheckName(name);
  // A rope's length stops at the largest count rather than wrap, and the sum stops there too.
  AutoUString<UTF8> out =
      Sized(CheckedJoinedSize({OpeningSize(name, attributes), 1, content.Length(), 2, name.size(), 1}));
  AppendOpening(out, name, attributes);
  Append(out, ">");
  AppendMarkup(out, content);
  Append(out, "</");
  Append(out, name);
  Append(out, ">");
  // The buffer is already markup, so it is taken over with html_rope_of; AsHTML would escape the
  // tags just written.
  return html_rope_of(inspector_string(out));
}

// The 2 added to the opening is for "/>": "br" without attributes needs 3 + 2 = 5 bytes, "<br/>".
html_rope MakeEmptyHTMLTag(ConstData name, ConstData attributes) {
  CheckName(name);
  AutoUString<UTF8> out = Sized(OpeningSize(name, attributes) + 2);
  AppendOpening(out, name, attributes);
  Append(out, "/>");
  return html_rope_of(inspector_string(out));
}

namespace {

// A tag name as a template argument: "b", "td", "a".
template <std::size_t N>
struct TagName {
  // The constructor is implicit so that a plain literal can stand as the template argument. N
  // includes the literal's terminating null, so "td" has N = 3 and Bytes gives 2 bytes.
  constexpr TagName(char const (&text)[N]) { std::copy_n(text, N, name); }  // NOLINT: written as a literal
  ConstData Bytes() const { return ConstData(name, N - 1); }
  // Public because C++ accepts a class type as a template parameter only when its members are
  // public.
  char name[N];
};

// An element with content: P of a string or of html, with or without attribute text.
template <TagName Tag>
class HTMLTagRegistration {
 public:
  // The phrase and the tag are separate: the registration named "anchor" writes "<a>". All four
  // forms share the phrase and differ only in their operand types, which decide whether the
  // content is escaped and whether attribute text is present.
  HTMLTagRegistration(char const* singular, char const* plural)
      : m_ofString(singular, plural, &OfString, DependsOnlyOnParameters),
        m_ofHTML(singular, plural, &OfHTML, DependsOnlyOnParameters),
        m_ofStringWithAttributes(singular, plural, &OfStringWithAttributes, DependsOnlyOnParameters),
        m_ofHTMLWithAttributes(singular, plural, &OfHTMLWithAttributes, DependsOnlyOnParameters) {}

 private:
  // Escaping first and then going on as html keeps one place that builds the element without
  // attributes.
  static html_rope OfString(inspector_string const& text) { return OfHTML(AsHTML(text)); }
  static html_rope OfHTML(html_rope const& markup) {
    return MakeTaggedHTML(Tag.Bytes(), ConstData(), markup);
  }
  // For example, td "class=a" of "x" gives "<td class=a>x</td>". Only the content is escaped; the
  // attribute text is passed on unchanged.
  static html_rope OfStringWithAttributes(inspector_string const& attributes, Of,
                                          inspector_string const& text) {
    return MakeTaggedHTML(Tag.Bytes(), attributes.Bytes(), AsHTML(text));
  }
  static html_rope OfHTMLWithAttributes(inspector_string const& attributes, Of, html_rope const& markup) {
    return MakeTaggedHTML(Tag.Bytes(), attributes.Bytes(), markup);
  }

  // Members are constructed in the order of their declaration, whatever the order of the
  // initializer list, so this order is the order of registration within one element.
  Property<inspector_string, html_rope> const m_ofString;
  Property<html_rope, html_rope> const m_ofHTML;
  PropertyByIndexOfObject<html_rope, inspector_string, inspector_string> const m_ofStringWithAttributes;
  PropertyByIndexOfObject<html_rope, inspector_string, html_rope> const m_ofHTMLWithAttributes;
};

// An element without content, a phrase of the world: "br", "hr "size=1"".
template <TagName Tag>
class EmptyHTMLTagRegistration {
 public:
  // With no content there is no object to take the phrase of, so the plain form and the form with
  // attribute text are both global properties.
  EmptyHTMLTagRegistration(char const* singular, char const* plural)
      : m_plain(singular, plural, &Plain, DependsOnlyOnParameters),
        m_withAttributes(singular, plural, &WithAttributes, DependsOnlyOnParameters) {}

 private:
  static html_rope Plain() { return MakeEmptyHTMLTag(Tag.Bytes(), ConstData()); }
  // For example, hr "size=1" gives "<hr size=1/>".
  static html_rope WithAttributes(inspector_string const& attributes) {
    return MakeEmptyHTMLTag(Tag.Bytes(), attributes.Bytes());
  }

  GlobalProperty<html_rope> const m_plain;
  NamedGlobalProperty<html_rope> const m_withAttributes;
};

// The state of one list fold: the list element with each item wrapped in the item tags in turn.
// The opening list tag, with the attribute text, is written when the first item comes, since
// only the items bring the argument; a list of no items is the bare pair of list tags.
template <TagName List, TagName FirstItem, TagName SecondItem>
class html_list_concatenation {
 public:
  // Every field that changes during a fold is reset here. A leftover m_started would drop the
  // opening tag of the next list, and a leftover m_secondItem would make a definition list begin
  // with "dd" after one with an odd number of items.
  void Initialize() {
    m_bytes = AutoUString<UTF8>();
    m_started = false;
    m_secondItem = false;
  }

  void ConcatenateText(Of, inspector_string const& item) {
    // Passing the empty m_none sends items without attributes down the same path as items with
    // them.
    ConcatenateTextWithAttributes(m_none, Of{}, item);
  }
  void ConcatenateTextWithAttributes(inspector_string const& attributes, Of, inspector_string const& item) {
    // The item is escaped straight into the list's buffer, between its item tags, with no
    // html_rope made for it.
    Item(attributes.Bytes(), [&] { AppendEscapedHTML(m_bytes, item.Bytes()); });
  }
  void ConcatenateHTML(Of, html_rope const& item) { ConcatenateHTMLWithAttributes(m_none, Of{}, item); }
  void ConcatenateHTMLWithAttributes(inspector_string const& attributes, Of, html_rope const& item) {
    Item(attributes.Bytes(), [&] { AppendMarkup(m_bytes, item); });
  }

  // Finishes the list by appending the closing tag to the shared buffer, so it belongs once at the
  // end of a fold. If no item came, the opening tag is still missing and is written now without
  // attributes, which gives "<ul></ul>" for an unordered list.
  html_rope FirstFinal() {
    if (!m_started) Open(ConstData());
    Append(m_bytes, "</");
    Append(m_bytes, List.Bytes());
    Append(m_bytes, ">");
    return html_rope_of(inspector_string(m_bytes));
  }
  // A fold has a single result, so asking for another one ends with NoSuchObject.
  html_rope NextFinal() { throw NoSuchObject(); }

 private:
  // Runs once in each fold: both callers test m_started first, and it is set here.
  void Open(ConstData attributes) {
    AppendOpening(m_bytes, List.Bytes(), attributes);
    Append(m_bytes, ">");
    m_started = true;
  }

  // Writes one item: opening item tag, content, closing item tag. The content comes from a
  // callback, so text and html items share the tags and the alternation. A definition list of "a"
  // and "b" becomes "<dl><dt>a</dt><dd>b</dd></dl>".
  template <typename WriteContent>
  void Item(ConstData attributes, WriteContent&& writeContent) {
    // Only the attributes that arrive with the first item are used; those passed with later items
    // are ignored.
    if (!m_started) Open(attributes);
    // The tag is chosen once and kept for both ends of the item, so they match.
    ConstData const tag = m_secondItem ? SecondItem.Bytes() : FirstItem.Bytes();
    Append(m_bytes, "<");
    Append(m_bytes, tag);
    Append(m_bytes, ">");
    writeContent();
    Append(m_bytes, "</");
    Append(m_bytes, tag);
    Append(m_bytes, ">");
    // Flips after the closing tag, ready for the next item. Where both item names are "li" the
    // flip has no visible effect.
    m_secondItem = !m_secondItem;
  }

  inspector_string const m_none;
  AutoUString<UTF8> m_bytes;
  bool m_started = false;
  bool m_secondItem = false;
};

template <TagName List, TagName FirstItem, TagName SecondItem>
class HTMLListConcatenationRegistration {
  using Fold = html_list_concatenation<List, FirstItem, SecondItem>;

 public:
  // The four aggregates share the start and the two final steps. They differ in the step that
  // takes an item, which follows from the item's type and from whether attribute text comes with
  // it.
  HTMLListConcatenationRegistration(char const* singular, char const* plural)
      : m_ofStrings(singular, plural, &Fold::Initialize, &Fold::ConcatenateText, &Fold::FirstFinal,
                    &Fold::NextFinal, DependsOnlyOnParameters),
        m_ofStringsWithAttributes(singular, plural, &Fold::Initialize, &Fold::ConcatenateTextWithAttributes,
                                  &Fold::FirstFinal, &Fold::NextFinal, DependsOnlyOnParameters),
        m_ofHTML(singular, plural, &Fold::Initialize, &Fold::ConcatenateHTML, &Fold::FirstFinal,
                 &Fold::NextFinal, DependsOnlyOnParameters),
        m_ofHTMLWithAttributes(singular, plural, &Fold::Initialize, &Fold::ConcatenateHTMLWithAttributes,
                               &Fold::FirstFinal, &Fold::NextFinal, DependsOnlyOnParameters) {}

 private:
  AggregatePropertyOfObject<Fold, html_rope, inspector_string> const m_ofStrings;
  AggregatePropertyByIndexOfObject<Fold, html_rope, inspector_string, inspector_string> const
      m_ofStringsWithAttributes;
  AggregatePropertyOfObject<Fold, html_rope, html_rope> const m_ofHTML;
  AggregatePropertyByIndexOfObject<Fold, html_rope, inspector_string, html_rope> const m_ofHTMLWithAttributes;
};

// "html tag": the name comes with the phrase. A string argument holds the name up to its first
// white-space byte and the attribute text after that byte; a tuple's first item is the name whole.

struct SplitTag {
  ConstData name;
  ConstData attributes;
};

// For "span class=a" the blank is at offset 4, so the name is "span" and the attributes are
// "class=a". Exactly one white-space byte is dropped; further ones stay at the front of the
// attributes. Text that begins with white space yields an empty name, which MakeTaggedHTML answers
// with NoSuchObject.
SplitTag SplitAtWhiteSpace(inspector_string const& argument) {
  ConstData const bytes = argument.Bytes();
  ByteSet const& white = Ascii::WhiteSpace();
  unsigned char const* const blank =
      std::find_if(bytes.begin(), bytes.end(), [&](unsigned char byte) { return white.Contains(byte); });
  // Without white space the whole argument is the name, as in html tag "span" of "x".
  if (blank == bytes.end()) return SplitTag{bytes, ConstData()};
  return SplitTag{ConstData(bytes.begin(), blank), ConstData(blank + 1, bytes.end())};
}

html_rope HTMLTagOfString(inspector_string const& argument, Of, inspector_string const& text) {
  SplitTag const tag = SplitAtWhiteSpace(argument);
  return MakeTaggedHTML(tag.name, tag.attributes, AsHTML(text));
}

html_rope HTMLTagOfHTML(inspector_string const& argument, Of, html_rope const& markup) {
  SplitTag const tag = SplitAtWhiteSpace(argument);
  return MakeTaggedHTML(tag.name, tag.attributes, markup);
}

using NameAndText = InspectorTuple2<inspector_string, inspector_string>;
using NameAndHTML = InspectorTuple2<inspector_string, html_rope>;
using NameAndAttributes = InspectorTuple2<inspector_string, html_attribute_list>;
using NameAttributesAndText = InspectorTuple3<inspector_string, html_attribute_list, inspector_string>;
using NameAttributesAndHTML = InspectorTuple3<inspector_string, html_attribute_list, html_rope>;

// The name is not split here, so white space in it is not taken as the start of attributes; the
// whole item goes to the name check.
html_rope HTMLTag0S(NameAndText const& tag) {
  return MakeTaggedHTML(tag.First().Bytes(), ConstData(), AsHTML(tag.Second()));
}

html_rope HTMLTag0H(NameAndHTML const& tag) {
  return MakeTaggedHTML(tag.First().Bytes(), ConstData(), tag.Second());
}

// The type of the second item decides the shape: an attribute list gives an element without
// content, while a string or html in the same place is the content.
html_rope HTMLTagNE(NameAndAttributes const& tag) {
  return MakeEmptyHTMLTag(tag.First().Bytes(), tag.Second().Bytes());
}

html_rope HTMLTagNS(NameAttributesAndText const& tag) {
  return MakeTaggedHTML(tag.First().Bytes(), tag.Second().Bytes(), AsHTML(tag.Third()));
}

html_rope HTMLTagNH(NameAttributesAndHTML const& tag) {
  return MakeTaggedHTML(tag.First().Bytes(), tag.Second().Bytes(), tag.Third());
}

// Registered in this order; unregistered in reverse at exit.
HTMLTagRegistration<"html"> const htmlElement("html", "htmls");
HTMLTagRegistration<"head"> const headElement("head", "heads");
HTMLTagRegistration<"title"> const titleElement("title", "titles");
HTMLTagRegistration<"meta"> const metaElement("meta", "metas");
HTMLTagRegistration<"body"> const bodyElement("body", "bodys");
HTMLTagRegistration<"div"> const divElement("div", "divs");
HTMLTagRegistration<"span"> const spanElement("span", "spans");
HTMLTagRegistration<"address"> const addressElement("address", "addresss");
HTMLTagRegistration<"h1"> const h1Element("h1", "h1s");
HTMLTagRegistration<"h2"> const h2Element("h2", "h2s");
HTMLTagRegistration<"h3"> const h3Element("h3", "h3s");
HTMLTagRegistration<"h4"> const h4Element("h4", "h4s");
HTMLTagRegistration<"h5"> const h5Element("h5", "h5s");
HTMLTagRegistration<"h6"> const h6Element("h6", "h6s");
HTMLTagRegistration<"em"> const emElement("em", "ems");
HTMLTagRegistration<"strong"> const strongElement("strong", "strongs");
HTMLTagRegistration<"dfn"> const dfnElement("dfn", "dfns");
HTMLTagRegistration<"code"> const codeElement("code", "codes");
HTMLTagRegistration<"samp"> const sampElement("samp", "samps");
HTMLTagRegistration<"kbd"> const kbdElement("kbd", "kbds");
HTMLTagRegistration<"var"> const varElement("var", "vars");
HTMLTagRegistration<"cite"> const citeElement("cite", "cites");
HTMLTagRegistration<"abbr"> const abbrElement("abbr", "abbrs");
HTMLTagRegistration<"acronym"> const acronymElement("acronym", "acronyms");
HTMLTagRegistration<"blockquote"> const blockquoteElement("blockquote", "blockquotes");
HTMLTagRegistration<"q"> const qElement("q", "qs");
HTMLTagRegistration<"sub"> const subElement("sub", "subs");
HTMLTagRegistration<"sup"> const supElement("sup", "sups");
HTMLTagRegistration<"p"> const pElement("p", "ps");
EmptyHTMLTagRegistration<"br"> const brElement("br", "brs");
HTMLTagRegistration<"pre"> const preElement("pre", "pres");
HTMLTagRegistration<"ins"> const insElement("ins", "inss");
HTMLTagRegistration<"del"> const delElement("del", "dels");
// These phrases wrap every item in "li" themselves, unlike "ul" and "ol" below, which put one list
// tag around content given to them whole.
HTMLListConcatenationRegistration<"ul", "li", "li"> const unorderedList("unordered list", "unordered lists");
HTMLListConcatenationRegistration<"ol", "li", "li"> const orderedList("ordered list", "ordered lists");
// The items alternate between "dt" and "dd", so terms and definitions are expected in turn.
HTMLListConcatenationRegistration<"dl", "dt", "dd"> const definitionList("definition list",
                                                                         "definition lists");
HTMLTagRegistration<"ul"> const ulElement("ul", "uls");
HTMLTagRegistration<"ol"> const olElement("ol", "ols");
HTMLTagRegistration<"li"> const liElement("li", "lis");
HTMLTagRegistration<"dt"> const dtElement("dt", "dts");
HTMLTagRegistration<"dd"> const ddElement("dd", "dds");
HTMLTagRegistration<"table"> const tableElement("table", "tables");
HTMLTagRegistration<"caption"> const captionElement("caption", "captions");
HTMLTagRegistration<"thead"> const theadElement("thead", "theads");
HTMLTagRegistration<"tfoot"> const tfootElement("tfoot", "tfoots");
HTMLTagRegistration<"tbody"> const tbodyElement("tbody", "tbodys");
HTMLTagRegistration<"colgroup"> const colgroupElement("colgroup", "colgroups");
HTMLTagRegistration<"col"> const colElement("col", "cols");
HTMLTagRegistration<"tr"> const trElement("tr", "trs");
HTMLTagRegistration<"th"> const thElement("th", "ths");
HTMLTagRegistration<"td"> const tdElement("td", "tds");
HTMLTagRegistration<"a"> const anchorElement("anchor", "anchors");
HTMLTagRegistration<"link"> const linkElement("link", "links");
HTMLTagRegistration<"base"> const baseElement("base", "bases");
HTMLTagRegistration<"tt"> const ttElement("tt", "tts");
HTMLTagRegistration<"i"> const italicElement("italic", "italics");
HTMLTagRegistration<"b"> const bElement("b", "bs");
HTMLTagRegistration<"big"> const bigElement("big", "bigs");
HTMLTagRegistration<"small"> const smallElement("small", "smalls");
EmptyHTMLTagRegistration<"hr"> const hrElement("hr", "hrs");

// The two forms with an object take name and attributes from one string. The tuple forms after
// them are properties of the world, since the tuple already holds everything the element needs.
PropertyByIndexOfObject<html_rope, inspector_string, inspector_string> const htmlTagOfString(
    "html tag", "html tags", HTMLTagOfString, DependsOnlyOnParameters);
PropertyByIndexOfObject<html_rope, inspector_string, html_rope> const htmlTagOfHTML("html tag", "html tags",
                                                                                    HTMLTagOfHTML,
                                                                                    DependsOnlyOnParameters);
PropertyByIndexOfWorld<html_rope, NameAndText> const htmlTag0S("html tag", "html tags", HTMLTag0S,
                                                               DependsOnlyOnParameters);
PropertyByIndexOfWorld<html_rope, NameAndHTML> const htmlTag0H("html tag", "html tags", HTMLTag0H,
                                                               DependsOnlyOnParameters);
PropertyByIndexOfWorld<html_rope, NameAndAttributes> const htmlTagNE("html tag", "html tags", HTMLTagNE,
                                                                     DependsOnlyOnParameters);
PropertyByIndexOfWorld<html_rope, NameAttributesAndText> const htmlTagNS("html tag", "html tags", HTMLTagNS,
                                                                         DependsOnlyOnParameters);
PropertyByIndexOfWorld<html_rope, NameAttributesAndHTML> const htmlTagNH("html tag", "html tags", HTMLTagNH,
                                                                         DependsOnlyOnParameters);

}  // namespace
