/*
 * Gives the list models their shared default behaviour and relays filter sources to a refilter
 * signal. A concrete list overrides Text and the counts, and sorting, searching and tool tips
 * follow, since the defaults for those call the virtual Text. The const methods that change state
 * work on the mutable text cache, search table and dirty flag, which derived models share.
 */
#include "ClientUI/ListCtrlModel.h"

#include "ClientUI/ScopedTimer.h"
#include "ClientUI/TextOrder.h"

ListColor GetSysColor(int kind) {
  switch (kind) {
    case kGrayTextColor:
      return 0x88888888u;
    case kWindowBackgroundColor:
      return 0xFFFFFFFFu;
    // Window text comes through here too, so 0 is both its real colour and the answer for an
    // unknown kind.
    default:
      return 0;
  }
}

int DefaultTextWeight() { return 0; }
ListColor DefaultTextColor() { return GetSysColor(kWindowTextColor); }
ListColor DefaultBackColor() { return GetSysColor(kWindowBackgroundColor); }

ListCtrlModel::~ListCtrlModel() = default;

void ListCtrlModel::Changed() const {
  // The timer lives until the method returns, and slots run inside the emission, so the measured
  // time includes the work of every connected slot.
  ScopedTimer const timer("Changed");
  ChangedSignal();
}

void ListCtrlModel::ColumnsChanged(ListColumns const& columns) const {
  ScopedTimer const timer("ColumnsChanged");
  ColumnsChangedSignal(columns);
}

// The unnamed flag is ignored: the answer is the ascending order in both directions, so a caller
// that shows a descending list has to reverse it itself.
bool ListCtrlModel::Compare(unsigned column, unsigned rowA, unsigned rowB, bool) const {
  return Less(column, rowA, rowB);
}

bool ListCtrlModel::IsTopLevel(unsigned) const { return true; }
bool ListCtrlModel::IsLastChild(unsigned, unsigned) const { return false; }
bool ListCtrlModel::IsCollapsible(unsigned) const { return false; }
bool ListCtrlModel::IsCollapsed(unsigned) const { return false; }
void ListCtrlModel::Collapse(unsigned) {}
void ListCtrlModel::Expand(unsigned) {}

void ListCtrlModel::PrepareForCompare() const {
  // A filled cache is kept until a derived model empties it. With the default FillCache the cache
  // stays empty, so each call comes back here.
  if (m_textCache.empty()) FillCache();
}

// Rows of the table below the count keep their contents and new ones start empty; a count of 0
// makes HasOptimizedSearch false again.
void ListCtrlModel::InitializeOptimizedSearch(unsigned count) const { m_searchTable.resize(count); }
bool ListCtrlModel::HasOptimizedSearch() const { return !m_searchTable.empty(); }
NullOrConstRef<ListRowIdentities> ListCtrlModel::GetRowMap() const { return {}; }
NullOrConstRef<ListRowIdentities> ListCtrlModel::GetOldRowMap() const { return {}; }
// Nothing in this class raises the flag; a derived model does that.
bool ListCtrlModel::IsDirtySorted() const { return m_dirtySorted; }
void ListCtrlModel::ResetDirtySorted() const { m_dirtySorted = false; }
void ListCtrlModel::FillCache() const {}

ListText DefaultListCtrlModel::Title(unsigned) const { return {}; }
ListText DefaultListCtrlModel::Text(unsigned, unsigned) const { return {}; }
int DefaultListCtrlModel::TextWeight(unsigned, unsigned) const { return DefaultTextWeight(); }
ListColor DefaultListCtrlModel::TextColor(unsigned, unsigned) const { return DefaultTextColor(); }
ListColor DefaultListCtrlModel::BackColor(unsigned, unsigned) const { return DefaultBackColor(); }
int DefaultListCtrlModel::Image(unsigned) const { return 0; }
unsigned DefaultListCtrlModel::ImageWidth(unsigned) const { return 0; }
bool DefaultListCtrlModel::HasSpecialToolTip(unsigned, unsigned) const { return false; }
ListText DefaultListCtrlModel::ToolTipText(unsigned row, unsigned column) const { return Text(row, column); }
ListText DefaultListCtrlModel::HeaderToolTipText(unsigned) const { return {}; }
ListText DefaultListCtrlModel::EmptyListMessage() const { return {}; }

bool DefaultListCtrlModel::Less(unsigned column, unsigned rowA, unsigned rowB) const {
  return CompareUTF8Strings(Text(rowA, column), Text(rowB, column));
}

bool DefaultListCtrlModel::IContains(unsigned row, unsigned column, UStringRef<UTF8> const& text) const {
  return ContainsIgnoringCase(Text(row, column), text);
}

// Members are destroyed in reverse order, so both connections are cut before the signal they use
// goes away.
struct FilterBase::Relay {
  boost::signals2::signal<void()> signal;
  boost::signals2::scoped_connection fromSource;
  boost::signals2::scoped_connection toRefilter;
};

// The relays die before RefilterSignal, which is declared ahead of them, so no source can reach a
// destroyed filter signal.
FilterBase::~FilterBase() = default;

void FilterBase::RefilterOnSignalForSource(boost::signals2::signal<void()>& signal, void const* source) {
  // The key is the source's address, not the signal: a second signal registered under the same
  // source is not connected.
  if (m_sources.count(source) != 0) return;
  auto relay = std::make_shared<Relay>();
  Relay* const raw = relay.get();
  // The slot holds a plain pointer because a shared one would let the source's signal keep the
  // relay alive, and its scoped connection would then never disconnect.
  relay->fromSource = signal.connect([raw] { raw->signal(); });
  relay->toRefilter = relay->signal.connect([this] { RefilterSignal(); });
  m_sources.emplace(source, std::move(relay));
}

ListCtrlSelectionModel::~ListCtrlSelectionModel() = default;
