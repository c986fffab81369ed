#pragma once
// Translations of format strings. A format string (Strings/UFormat.h) is its own key: before a
// message is built the override context is asked whether a loaded translation replaces that
// exact string, and if so the replacement is expanded instead, with the arguments still bound by
// the key's placeholders.
//
// A translation file is UTF-8 lines, each a key, a tab and the replacement:
//   - a line ends at a carriage return or a line feed (so a CR LF pair leaves an empty line,
//     which is skipped); the last line needs no end;
//   - the key runs to the first tab, the replacement from after the last tab to the line's end;
//     whatever lies between them is ignored;
//   - a line without a tab, or with an empty key, is skipped; an empty replacement is valid.
// Keys and replacements therefore cannot hold tabs or line ends; there are no escapes.
//
// Ownership: a FormatFile owns its bytes and the set parsed from them, a FormatOverrideScope
// installs a set in a context for as long as it lives, and a FormatOverrideContainer keeps files
// and scopes alive. A context has no lock: sets are installed and removed before formatting
// starts on other threads, and only read afterwards.

#include <cstdint>
#include <utility>
#include <vector>

#include "Core/AutoPtr.h"
#include "Core/Bytes.h"
#include "Core/Exceptions/Exceptions.h"
#include "Core/List.h"
#include "Core/SharingPtr.h"
#include "Core/StringFamily/OwnedUString.h"
#include "Core/StringFamily/UStringRef.h"

// GetOverride of a key that the set lacks; callers ask HasOverride first.
class FormatOverrideNotFound : public DebuggableException {};

struct FormatOverridePair {
  UStringRef<UTF8> key;
  UStringRef<UTF8> replacement;
};

// The replacements of one translation, sorted by (key, replacement) bytewise, as views into bytes
// that someone else owns and that must outlive the set.
class FormatOverrideSet {
 public:
  // Copies the language name and parses the contents; malformed lines are skipped, not refused.
  FormatOverrideSet(UStringRef<UTF8> const& contents, UStringRef<UTF8> const& language);
  // Installed sets are linked by address.
  FormatOverrideSet(FormatOverrideSet const&) = delete;
  FormatOverrideSet& operator=(FormatOverrideSet const&) = delete;

  bool HasOverride(UStringRef<UTF8> const& key) const;
  // When a file holds a key twice, the replacement that sorts first wins. Throws
  // FormatOverrideNotFound.
  UStringRef<UTF8> GetOverride(UStringRef<UTF8> const& key) const;

  // Kept for the people who manage translations; lookups ignore it.
  UStringRef<UTF8> Language() const { return m_language.Ref(); }
  std::vector<FormatOverridePair> const& Pairs() const { return m_pairs; }

 private:
  // The first pair whose key is not less than the sought one, or null.
  FormatOverridePair const* Find(UStringRef<UTF8> const& key) const;

  AutoUString<UTF8> m_language;
  std::vector<FormatOverridePair> m_pairs;
};

// A translation's bytes and the set that points into them; shared through SharingPtr, never
// copied.
class FormatFile {
 public:
  // Copies the bytes. Contents longer than 4294967295 bytes throw RequiredValueWouldOverflow
  // before anything is copied.
  FormatFile(ConstData contents, UStringRef<UTF8> const& language);
  FormatFile(FormatFile const&) = delete;
  FormatFile& operator=(FormatFile const&) = delete;

  ConstData FileContents() const { return ConstData(m_contents.begin(), m_contents.end()); }
  FormatOverrideSet const& OverrideSet() const { return m_set; }

 private:
  SizedAutoArray<unsigned char> m_contents;
  FormatOverrideSet m_set;
};

// The installed sets, the most recently installed first. A context must outlive the scopes
// installed in it.
class FormatOverrideContext {
 public:
  using Node = ListLink<FormatOverrideSet const>;

  FormatOverrideContext() = default;
  FormatOverrideContext(FormatOverrideContext const&) = delete;
  FormatOverrideContext& operator=(FormatOverrideContext const&) = delete;
  virtual ~FormatOverrideContext();

  // Whether any installed set has the key.
  virtual bool HasOverride(UStringRef<UTF8> const& key) const;
  // The replacement from the first installed set that has the key, else the default text.
  virtual UStringRef<UTF8> Override(UStringRef<UTF8> const& key, UStringRef<UTF8> const& defaultText) const;
  // The replacement, else the key itself.
  virtual UStringRef<UTF8> Override(UStringRef<UTF8> const& key) const;
  // Puts the node's set in front of the others.
  virtual void AddLanguage(Node* node);
  virtual void RemoveLanguage(Node* node);
  virtual bool isCustom() const;
  // A new, empty plain context.
  virtual AutoPtr<FormatOverrideContext> CreateNewInstance() const;

 private:
  ListOf<FormatOverrideSet const> m_languages;
};

// The custom context while one is set, else the default one (made on first use, destroyed at
// exit).
FormatOverrideContext& GlobalFormatOverrideContext();
// Takes the new custom context (none clears it) and destroys the previous one, which must have
// no scopes left.
void SetCustomFormatOverrideContext(AutoPtr<FormatOverrideContext> context);
// The custom context, or null.
FormatOverrideContext* GetCustomFormatOverrideContext();

// Consults the set in the context while the scope lives. The set and the context must outlive
// the scope.
class FormatOverrideScope {
 public:
  FormatOverrideScope(FormatOverrideSet const& set, FormatOverrideContext& context);
  // A failure to remove the set ends the process: the context would keep pointing at a set that
  // is about to go.
  ~FormatOverrideScope();
  FormatOverrideScope(FormatOverrideScope const&) = delete;
  FormatOverrideScope& operator=(FormatOverrideScope const&) = delete;

 private:
  FormatOverrideContext::Node m_node;
  FormatOverrideContext* m_context;
};

// Keeps loaded translations and their scopes alive, in the order added.
class FormatOverrideContainer {
 public:
  FormatOverrideContainer() = default;
  FormatOverrideContainer(FormatOverrideContainer const&) = delete;
  FormatOverrideContainer& operator=(FormatOverrideContainer const&) = delete;
  ~FormatOverrideContainer() { Clear(); }

  void AddFormatOverride(SharingPtr<FormatFile> const& file, SharingPtr<FormatOverrideScope> const& scope);
  // Drops every pair, the newest first; a scope nobody else shares removes its set before a file
  // nobody else shares frees the bytes under it.
  void Clear() noexcept;
  std::uint64_t Count() const { return m_entries.size(); }

 private:
  std::vector<std::pair<SharingPtr<FormatFile>, SharingPtr<FormatOverrideScope>>> m_entries;
};
