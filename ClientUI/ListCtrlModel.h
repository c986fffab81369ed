#pragma once
// The list framework every list of the UI is built on: the list model (rows and columns of
// texts with an order per column), the row identity map, the row filters and the selection,
// which follows items rather than rows so that it survives re-filtering and re-sorting. The
// column settings are in ListCtrlColumnSettingsModel.h, the sorting maps and the adapters a view
// reads through in SortingListCtrlMap.h.
//
// Rows and columns are zero-based indexes in the model's own order. Slots run synchronously in
// the emitting call, in connection order; a model's own selection slot is connected when the
// model is built, before any view's. Main thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <unordered_set>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "Core/NullOr.h"
#include "Core/StringFamily/OwnedUString.h"
#include "Core/StringFamily/UStringRef.h"
#include "ClientUI/ScopedTimer.h"

using ListColumns = std::unordered_set<unsigned>;
using ListRows = std::set<unsigned>;
using ListRowIdentities = std::vector<unsigned>;
using ListColor = std::uint32_t;
using ListText = AutoUString<UTF8>;

enum SysColorType : int { kWindowTextColor = 0, kGrayTextColor = 1, kWindowBackgroundColor = 2 };

// Window text 0, gray text 0x88888888, window background 0xFFFFFFFF; any other kind 0.
ListColor GetSysColor(int kind);
int DefaultTextWeight();
ListColor DefaultTextColor();
ListColor DefaultBackColor();

class ListCtrlModel {
 public:
  ListCtrlModel() = default;
  ListCtrlModel(ListCtrlModel const&) = delete;
  ListCtrlModel& operator=(ListCtrlModel const&) = delete;
  virtual ~ListCtrlModel();

  // The set or the order of the rows changed: every row index taken before is void.
  mutable boost::signals2::signal<void()> ChangedSignal;
  // The texts of these columns may have changed; the rows have not.
  mutable boost::signals2::signal<void(ListColumns const&)> ColumnsChangedSignal;

  // Emit the two signals, each timed into the "timing" log.
  void Changed() const;
  void ColumnsChanged(ListColumns const& columns) const;

  virtual unsigned RowCount() const = 0;
  virtual unsigned ColumnCount() const = 0;
  virtual ListText Title(unsigned column) const = 0;
  virtual ListText Text(unsigned row, unsigned column) const = 0;
  virtual int TextWeight(unsigned row, unsigned column) const = 0;
  virtual ListColor TextColor(unsigned row, unsigned column) const = 0;
  virtual ListColor BackColor(unsigned row, unsigned column) const = 0;
  virtual int Image(unsigned row) const = 0;
  virtual int CollapsedImage() const { return -1; }
  virtual int ExpandedImage() const { return -1; }
  virtual unsigned ImageWidth(unsigned row) const = 0;
  virtual bool HasSpecialToolTip(unsigned row, unsigned column) const = 0;
  virtual ListText ToolTipText(unsigned row, unsigned column) const = 0;
  virtual ListText HeaderToolTipText(unsigned column) const = 0;
  virtual ListText EmptyListMessage() const = 0;
  // Whether rowA comes before rowB when the column is sorted ascending.
  virtual bool Less(unsigned column, unsigned rowA, unsigned rowB) const = 0;
  // Less; the direction is only passed on.
  virtual bool Compare(unsigned column, unsigned rowA, unsigned rowB, bool ascending) const;
  // Whether the cell's text holds the text, letters compared without case.
  virtual bool IContains(unsigned row, unsigned column, UStringRef<UTF8> const& text) const = 0;
  // Every list of this system is flat: the tree operations keep these answers.
  virtual bool IsTopLevel(unsigned row) const;
  virtual bool IsLastChild(unsigned row, unsigned otherRow) const;
  virtual bool IsCollapsible(unsigned row) const;
  virtual bool IsCollapsed(unsigned row) const;
  virtual void Collapse(unsigned row);
  virtual void Expand(unsigned row);
  // FillCache when the text cache is empty.
  virtual void PrepareForCompare() const;
  virtual void InitializeOptimizedSearch(unsigned count) const;
  virtual bool HasOptimizedSearch() const;
  // A stable identity of the item of each model row, now and before the last Changed; a model
  // that gives both lets the row map keep items where they were on the screen.
  virtual NullOrConstRef<ListRowIdentities> GetRowMap() const;
  virtual NullOrConstRef<ListRowIdentities> GetOldRowMap() const;
  virtual bool IsDirtySorted() const;
  virtual void ResetDirtySorted() const;
  virtual void FillCache() const;

 protected:
  mutable std::vector<CopiedUString<UTF8>> m_textCache;
  mutable std::vector<std::vector<UStringRef<UTF8>>> m_searchTable;
  mutable bool m_dirtySorted = false;
};

// A model that answers every question with the empty default; the concrete lists derive from it.
class DefaultListCtrlModel : public ListCtrlModel {
 public:
  unsigned RowCount() const override { return 0; }
  unsigned ColumnCount() const override { return 0; }
  ListText Title(unsigned column) const override;
  ListText Text(unsigned row, unsigned column) const override;
  int TextWeight(unsigned row, unsigned column) const override;
  ListColor TextColor(unsigned row, unsigned column) const override;
  ListColor BackColor(unsigned row, unsigned column) const override;
  int Image(unsigned row) const override;
  unsigned ImageWidth(unsigned row) const override;
  bool HasSpecialToolTip(unsigned row, unsigned column) const override;
  ListText ToolTipText(unsigned row, unsigned column) const override;
  ListText HeaderToolTipText(unsigned column) const override;
  ListText EmptyListMessage() const override;
  // The two rows' texts of the column in the UI's text order.
  bool Less(unsigned column, unsigned rowA, unsigned rowB) const override;
  bool IContains(unsigned row, unsigned column, UStringRef<UTF8> const& text) const override;
};

// The item shown in each model row.
template <typename ID>
class ListCtrlMap {
 public:
  virtual ~ListCtrlMap() = default;
  virtual ID operator[](unsigned row) const = 0;
};

// The base of the row filters the concrete models apply when they build their rows.
class FilterBase {
 public:
  FilterBase() = default;
  FilterBase(FilterBase const&) = delete;
  FilterBase& operator=(FilterBase const&) = delete;
  virtual ~FilterBase();

  // Fired whenever the filter's answers may have changed.
  boost::signals2::signal<void()> RefilterSignal;

  // Every later emission of the signal fires the refilter signal; a source registered before is
  // left as it is.
  void RefilterOnSignalForSource(boost::signals2::signal<void()>& signal, void const* source);

 private:
  struct Relay;
  std::map<void const*, std::shared_ptr<Relay>> m_sources;
};

template <typename T>
class Filter : public FilterBase {
 public:
  // True when the item passes.
  virtual bool operator()(T const& item) const = 0;
};

class ListCtrlSelectionModel {
 public:
  ListCtrlSelectionModel() = default;
  ListCtrlSelectionModel(ListCtrlSelectionModel const&) = delete;
  ListCtrlSelectionModel& operator=(ListCtrlSelectionModel const&) = delete;
  virtual ~ListCtrlSelectionModel();

  // The rows whose state may have changed; an empty set: any row may have.
  boost::signals2::signal<void(ListRows const&)> SelectionChangedSignal;
  boost::signals2::signal<void(NullOr<unsigned> const&)> FocusChangedSignal;

  virtual bool IsSelected(unsigned row) const = 0;
  virtual void SetSelected(unsigned row, bool selected) = 0;
  virtual void SetSelected(ListRows const& rows, bool selected) = 0;
  virtual void SelectAll(bool selected) = 0;
  virtual bool IsFocus(unsigned row) const = 0;
  // None clears the focus.
  virtual void SetFocus(NullOr<unsigned> const& row) = 0;
  virtual NullOr<unsigned> GetFocus() = 0;
  virtual unsigned SelectionSize() const = 0;
};

// The selection as a set of items: a row is selected while its item is. Built from the map and
// the model of the same object; both outlive it.
template <typename ID, typename Order = std::less<ID>>
class DefaultListCtrlSelectionModel : public ListCtrlSelectionModel {
 public:
  DefaultListCtrlSelectionModel(ListCtrlMap<ID> const& map, ListCtrlModel const& model)
      : m_map(map), m_model(model), m_modelChanged(model.ChangedSignal.connect([this] { SlotModelChanged(); })) {}

  bool IsSelected(unsigned row) const override { return m_selected.count(m_map[row]) != 0; }
  void SetSelected(unsigned row, bool selected) override {
    if (IsSelected(row) == selected) return;
    SetSelected(ListRows{row}, selected);
  }
  // Emits SelectionChanged with the rows also when nothing changed.
  void SetSelected(ListRows const& rows, bool selected) override {
    for (unsigned const row : rows) {
      if (selected) {
        m_selected.insert(m_map[row]);
      } else {
        m_selected.erase(m_map[row]);
      }
    }
    SelectionChangedSignal(rows);
  }
  void SelectAll(bool selected) override {
    if (selected) {
      for (unsigned row = 0, count = m_model.RowCount(); row < count; ++row) m_selected.insert(m_map[row]);
    } else {
      if (m_selected.empty()) return;
      m_selected.clear();
    }
    SelectionChangedSignal(ListRows());
  }
  bool IsFocus(unsigned row) const override { return !m_focusRow.IsNull() && *m_focusRow == row; }
  void SetFocus(NullOr<unsigned> const& row) override {
    if (row == m_focusRow) return;
    m_focusRow = row;
    m_focusItem = row.IsNull() ? NullOr<ID>() : NullOr<ID>(m_map[*row]);
    FocusChangedSignal(row);
  }
  NullOr<unsigned> GetFocus() override { return m_focusRow; }
  unsigned SelectionSize() const override { return static_cast<unsigned>(m_selected.size()); }
  // The selected items in their order.
  std::set<ID, Order> const& SelectedItems() const { return m_selected; }

 private:
  // The rows changed: the selection keeps the items still listed, the focus follows its item to
  // its new row, both silently except that a selection that lost items is announced.
  void SlotModelChanged() {
    ScopedTimer const timer("SlotModelChanged");
    NullOr<ID> const oldFocus = m_focusItem;
    m_focusItem = NullOr<ID>();
    m_focusRow = NullOr<unsigned>();
    std::set<ID, Order> kept;
    for (unsigned row = 0, count = m_model.RowCount(); row < count; ++row) {
      ID const item = m_map[row];
      if (m_selected.count(item) != 0) kept.insert(item);
      if (!oldFocus.IsNull() && m_focusRow.IsNull() && !Order()(item, *oldFocus) && !Order()(*oldFocus, item)) {
        m_focusItem = NullOr<ID>(item);
        m_focusRow = NullOr<unsigned>(row);
      }
    }
    if (kept.size() == m_selected.size()) return;
    m_selected.swap(kept);
    SelectionChangedSignal(ListRows());
  }

  ListCtrlMap<ID> const& m_map;
  ListCtrlModel const& m_model;
  std::set<ID, Order> m_selected;
  NullOr<ID> m_focusItem;
  NullOr<unsigned> m_focusRow;
  boost::signals2::scoped_connection m_modelChanged;
};
