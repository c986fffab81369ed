#include "Strings/FormatOverrides.h"

#include <algorithm>
#include <cstring>

#include "Core/Overflow.h"

namespace {

// char_traits<char> compares as unsigned char, so these orders are bytewise, a prefix first.
bool Less(UStringRef<UTF8> const& a, UStringRef<UTF8> const& b) { return AsStringView(a) < AsStringView(b); }
bool Equal(UStringRef<UTF8> const& a, UStringRef<UTF8> const& b) {
  return AsStringView(a) == AsStringView(b);
}

// One pass over the bytes; nothing is copied.
std::vector<FormatOverridePair> ParseTranslationLines(UStringRef<UTF8> const& contents) {
  std::vector<FormatOverridePair> pairs;
  unsigned char const* const end = contents.end();
  unsigned char const* lineStart = contents.begin();
  unsigned char const* firstTab = nullptr;
  unsigned char const* replacementStart = nullptr;
  auto endLine = [&](unsigned char const* lineEnd) {
    if (firstTab != nullptr && firstTab != lineStart)
      pairs.push_back(FormatOverridePair{UStringRef<UTF8>(lineStart, firstTab),
                                         UStringRef<UTF8>(replacementStart, lineEnd)});
    lineStart = lineEnd + 1;
    firstTab = nullptr;
  };
  for (unsigned char const* p = lineStart; p < end; ++p) {
    switch (*p) {
      case '\t':
        if (firstTab == nullptr) firstTab = p;
        replacementStart = p + 1;
        break;
      case '\r':
      case '\n':
        endLine(p);
        break;
      default:
        break;
    }
  }
  if (end > lineStart) endLine(end);
  std::sort(pairs.begin(), pairs.end(), [](FormatOverridePair const& a, FormatOverridePair const& b) {
    if (!Equal(a.key, b.key)) return Less(a.key, b.key);
    return Less(a.replacement, b.replacement);
  });
  return pairs;
}

SizedAutoArray<unsigned char> CopyContents(ConstData contents) {
  std::uint64_t const size = contents.size();
  if (size > 0xFFFFFFFFu) throw RequiredValueWouldOverflow();
  SizedAutoArray<unsigned char> copy = CreateArray<unsigned char>(std::size_t(size));
  if (size != 0) std::memcpy(copy.begin(), contents.begin(), std::size_t(size));
  return copy;
}

AutoPtr<FormatOverrideContext>& CustomContext() {
  static AutoPtr<FormatOverrideContext> custom;
  return custom;
}

}  // namespace

FormatOverrideSet::FormatOverrideSet(UStringRef<UTF8> const& contents, UStringRef<UTF8> const& language)
    : m_language(UTF8(), language.begin(), language.end()), m_pairs(ParseTranslationLines(contents)) {}

FormatOverridePair const* FormatOverrideSet::Find(UStringRef<UTF8> const& key) const {
  auto const found = std::lower_bound(
      m_pairs.begin(), m_pairs.end(), key,
      [](FormatOverridePair const& pair, UStringRef<UTF8> const& sought) { return Less(pair.key, sought); });
  return found == m_pairs.end() ? nullptr : &*found;
}

bool FormatOverrideSet::HasOverride(UStringRef<UTF8> const& key) const {
  FormatOverridePair const* const pair = Find(key);
  return pair != nullptr && Equal(pair->key, key);
}

UStringRef<UTF8> FormatOverrideSet::GetOverride(UStringRef<UTF8> const& key) const {
  FormatOverridePair const* const pair = Find(key);
  if (pair == nullptr || !Equal(pair->key, key)) throw FormatOverrideNotFound();
  return pair->replacement;
}

FormatFile::FormatFile(ConstData contents, UStringRef<UTF8> const& language)
    : m_contents(CopyContents(contents)),
      m_set(UStringRef<UTF8>(m_contents.begin(), m_contents.end()), language) {}

FormatOverrideContext::~FormatOverrideContext() = default;

bool FormatOverrideContext::HasOverride(UStringRef<UTF8> const& key) const {
  for (Node const* node = m_languages.First(); node != nullptr; node = node->NextLink())
    if (node->Item()->HasOverride(key)) return true;
  return false;
}

UStringRef<UTF8> FormatOverrideContext::Override(UStringRef<UTF8> const& key,
                                                 UStringRef<UTF8> const& defaultText) const {
  for (Node const* node = m_languages.First(); node != nullptr; node = node->NextLink()) {
    FormatOverrideSet const& set = *node->Item();
    if (set.HasOverride(key)) return set.GetOverride(key);
  }
  return defaultText;
}

UStringRef<UTF8> FormatOverrideContext::Override(UStringRef<UTF8> const& key) const {
  return Override(key, key);
}

void FormatOverrideContext::AddLanguage(Node* node) { m_languages.Add(node, BeforeStart); }

void FormatOverrideContext::RemoveLanguage(Node* node) {
  if (node->Owner() == &m_languages) m_languages.Remove(node);
}

bool FormatOverrideContext::isCustom() const { return false; }

AutoPtr<FormatOverrideContext> FormatOverrideContext::CreateNewInstance() const {
  return AutoPtr<FormatOverrideContext>(new FormatOverrideContext());
}

FormatOverrideContext& GlobalFormatOverrideContext() {
  if (FormatOverrideContext* const custom = CustomContext().get()) return *custom;
  static FormatOverrideContext defaultContext;
  return defaultContext;
}

void SetCustomFormatOverrideContext(AutoPtr<FormatOverrideContext> context) { CustomContext() = context; }

FormatOverrideContext* GetCustomFormatOverrideContext() { return CustomContext().get(); }

FormatOverrideScope::FormatOverrideScope(FormatOverrideSet const& set, FormatOverrideContext& context)
    : m_node(&set), m_context(&context) {
  m_context->AddLanguage(&m_node);
}

FormatOverrideScope::~FormatOverrideScope() { m_context->RemoveLanguage(&m_node); }

void FormatOverrideContainer::AddFormatOverride(SharingPtr<FormatFile> const& file,
                                                SharingPtr<FormatOverrideScope> const& scope) {
  m_entries.emplace_back(file, scope);
}

void FormatOverrideContainer::Clear() noexcept {
  std::vector<std::pair<SharingPtr<FormatFile>, SharingPtr<FormatOverrideScope>>> entries;
  entries.swap(m_entries);
  // A pair drops its scope before its file (members go in reverse order).
  while (!entries.empty()) entries.pop_back();
}
