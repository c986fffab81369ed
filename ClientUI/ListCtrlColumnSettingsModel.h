#pragma once
// What the user may change about a list's columns: visibility, width, display order, and the
// sort column and sub-sort column with their directions. The default model keeps them in memory
// only, each made from the overridable initial values on first use, so a model whose initial
// sort depends on its state fixes it when a view first asks. Changed is emitted only after a
// real change (Sort always changes something). Main thread only.

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "Core/NullOr.h"

class ListCtrlColumnSettingsModel {
 public:
  ListCtrlColumnSettingsModel() = default;
  ListCtrlColumnSettingsModel(ListCtrlColumnSettingsModel const&) = delete;
  ListCtrlColumnSettingsModel& operator=(ListCtrlColumnSettingsModel const&) = delete;
  virtual ~ListCtrlColumnSettingsModel();

  // After every change of the settings.
  boost::signals2::signal<void()> SettingsChangedSignal;

  virtual bool GetVisible(unsigned column) const = 0;
  virtual void SetVisible(unsigned column, bool visible) = 0;
  virtual unsigned GetWidth(unsigned column) const = 0;
  virtual void SetWidth(unsigned column, unsigned width) = 0;
  // Whether columnA is displayed before columnB.
  virtual bool CompareOrder(unsigned columnA, unsigned columnB) const = 0;
  // The columns in display order.
  virtual void SetOrder(std::vector<unsigned> const& columns) = 0;
  virtual NullOr<unsigned> GetSortColumn() const = 0;
  virtual NullOr<unsigned> GetSubSortColumn() const = 0;
  virtual bool GetSortAscending() const = 0;
  virtual bool GetSubSortAscending() const = 0;
  // The user asked to sort by the column (a click on its header).
  virtual void Sort(unsigned column) = 0;
  // Whether the user may show and hide columns.
  virtual bool AllowColumnToggling() const { return true; }
  // Whether the column may be offered in a column list.
  virtual bool Enabled(unsigned column) const;
};

class DefaultListCtrlColumnSettingsModel : public ListCtrlColumnSettingsModel {
 public:
  struct ColumnSettings {
    bool visible = true;
    std::uint32_t width = 0;
    std::int32_t order = -1;
  };
  struct SortSettings {
    NullOr<unsigned> sortColumn;
    NullOr<unsigned> subSortColumn;
    bool sortAscending = false;
    bool subSortAscending = false;
  };

  bool GetVisible(unsigned column) const override;
  // Hiding the sort column hands the sort to the sub-sort column, or without one back to the
  // initial sort; hiding the sub-sort column drops it. Showing a column leaves the sort alone.
  void SetVisible(unsigned column, bool visible) override;
  unsigned GetWidth(unsigned column) const override;
  void SetWidth(unsigned column, unsigned width) override;
  bool CompareOrder(unsigned columnA, unsigned columnB) const override;
  // The column at position i gets order i.
  void SetOrder(std::vector<unsigned> const& columns) override;
  NullOr<unsigned> GetSortColumn() const override;
  NullOr<unsigned> GetSubSortColumn() const override;
  bool GetSortAscending() const override;
  bool GetSubSortAscending() const override;
  // The sort column again inverts its direction; another column becomes the sort column,
  // ascending, with the old one the sub-sort column in its last direction; with no sort column
  // the column takes the direction as it is.
  void Sort(unsigned column) override;

  virtual bool InitialVisibility(unsigned column) const;
  virtual unsigned InitialWidth(unsigned column) const;
  virtual int InitialOrder(unsigned column) const;
  virtual NullOr<unsigned> InitialSortColumn() const;
  virtual NullOr<unsigned> InitialSubSortColumn() const;
  virtual bool InitialSortAscending() const;
  virtual bool InitialSubSortAscending() const;

  // Both make their record first.
  ColumnSettings& GetColumnSettings(unsigned column) const;
  SortSettings& GetSortSettings() const;
  // Sets the sort column and its direction; the sub-sort stays.
  void SetSort(unsigned column, bool ascending);

 protected:
  // Emits the settings' Changed signal, for a model whose answers changed on their own.
  void SettingsChanged() { SettingsChangedSignal(); }

 private:
  SortSettings InitialSortSettings() const;

  mutable std::map<unsigned, ColumnSettings> m_columns;
  mutable std::optional<SortSettings> m_sort;
};
