#include "ClientUI/ListCtrlModel.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <limits>

#include "ClientUI/ScopedTimer.h"
#include "ClientUI/TextOrder.h"

ListColor GetSysColor(int kind) {
  switch (kind) {
    case kGrayTextColor:
      return 0x88888888u;
    case kWindowBackgroundColor:
      return 0xFFFFFFFFu;
    default:
      return 0;
  }
}

int DefaultTextWeight() { return 0; }
ListColor DefaultTextColor() { return GetSysColor(kWindowTextColor); }
ListColor DefaultBackColor() { return GetSysColor(kWindowBackgroundColor); }

ListCtrlModel::~ListCtrlModel() = default;

void ListCtrlModel::Changed() const {
  ScopedTimer const timer("Changed");
  ChangedSignal();
}

void ListCtrlModel::ColumnsChanged(ListColumns const& columns) const {
  ScopedTimer const timer("ColumnsChanged");
  ColumnsChangedSignal(columns);
}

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
  if (m_textCache.empty()) FillCache();
}

void ListCtrlModel::InitializeOptimizedSearch(unsigned count) const { m_searchTable.resize(count); }
bool ListCtrlModel::HasOptimizedSearch() const { return !m_searchTable.empty(); }
NullOrConstRef<ListRowIdentities> ListCtrlModel::GetRowMap() const { return {}; }
NullOrConstRef<ListRowIdentities> ListCtrlModel::GetOldRowMap() const { return {}; }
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

namespace {

// The text in UTF-16 under Unicode's default case folding; a byte sequence that is no UTF-8
// becomes U+FFFD.
std::vector<UChar> FoldedUnits(UStringRef<UTF8> const& text) {
  std::string_view const bytes = AsStringView(text);
  if (bytes.empty() || bytes.size() > std::size_t(std::numeric_limits<std::int32_t>::max() / 4)) return {};
  std::vector<UChar> units(bytes.size());
  std::int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(units.data(), std::int32_t(units.size()), &length, bytes.data(), std::int32_t(bytes.size()),
                       0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return {};
  // Folding may lengthen a text up to three times ("ß" folds to "ss").
  std::vector<UChar> folded(std::size_t(length) * 3 + 1);
  status = U_ZERO_ERROR;
  std::int32_t const foldedLength = u_strFoldCase(folded.data(), std::int32_t(folded.size()), units.data(), length,
                                                  U_FOLD_CASE_DEFAULT, &status);
  if (U_FAILURE(status)) return {};
  folded.resize(std::size_t(foldedLength));
  return folded;
}

}  // namespace

bool ContainsIgnoringCase(UStringRef<UTF8> const& text, UStringRef<UTF8> const& searched) {
  std::vector<UChar> const needle = FoldedUnits(searched);
  if (needle.empty()) return true;
  std::vector<UChar> const haystack = FoldedUnits(text);
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

struct FilterBase::Relay {
  boost::signals2::signal<void()> signal;
  boost::signals2::scoped_connection fromSource;
  boost::signals2::scoped_connection toRefilter;
};

FilterBase::~FilterBase() = default;

void FilterBase::RefilterOnSignalForSource(boost::signals2::signal<void()>& signal, void const* source) {
  if (m_sources.count(source) != 0) return;
  auto relay = std::make_shared<Relay>();
  Relay* const raw = relay.get();
  relay->fromSource = signal.connect([raw] { raw->signal(); });
  relay->toRefilter = relay->signal.connect([this] { RefilterSignal(); });
  m_sources.emplace(source, std::move(relay));
}

ListCtrlSelectionModel::~ListCtrlSelectionModel() = default;
