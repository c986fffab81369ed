#pragma once
// The Progress page of the main window: the actions that run or ran here, and the choice of how
// much history the list shows (a pop-up of up to four choices, or a caption where the session
// allows no history), with the button that reopens the action request window. Main thread only.

#include <array>
#include <cstdint>
#include <limits>

#include <boost/signals2/trackable.hpp>

#include "ClientUI/MainWindow/TabItem.h"
#include "ClientUI/Models/ProgressListCtrlModel.h"

class MainDialogController;
class MainWindowHost;
class PipeWriter;
class ProgressStore;

class CProgressTab : public TabItem, public boost::signals2::trackable {
 public:
  // A choice's position before it was ever added.
  static constexpr std::int32_t kNeverAdded = std::numeric_limits<std::int32_t>::max();

  CProgressTab(ProgressStore& store, PipeWriter& writer, MainWindowHost& host, MainDialogController& controller);

  bool OnInitDialog();
  // Rebuilds the history choices for the current level and age (the technician's in technician
  // mode); the first choice is then selected.
  void InitializeCaptions();
  void OnTechnicianSignal(bool technician);
  void OnCbnSelchangeHistorydrop();
  void OnBnClickedViewpostponed();
  // The window closes: back to the first choice, the history asked for forgotten.
  void CloseToTray();

  ProgressListCtrlModel& Model() { return m_model; }
  PipeWriter& Writer() { return m_writer; }
  // The pop-up position of each history choice; kNeverAdded for one never added.
  std::array<std::int32_t, 4> const& ChoicePositions() const { return m_positions; }

 private:
  std::array<std::int32_t, 4> m_positions{kNeverAdded, kNeverAdded, kNeverAdded, kNeverAdded};
  ProgressListCtrlModel m_model;
  ProgressStore& m_store;
  PipeWriter& m_writer;
  MainWindowHost& m_host;
  MainDialogController& m_controller;
};
