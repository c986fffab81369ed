#pragma once
// ActionHistoryIO: the agent's history of the actions it ran, in the SQLite database
// "ActionHistory.db": one row per action (and per multiple-action group), one per run with the
// run's state and line, one per run a user answered, and per user whether an offer is hidden.
// Every SQL statement the history needs is here; each operation prepares, binds, steps and
// releases its statement before it returns, and lets a database failure escape as
// SQLite::Error (callers decide whether a failed history write matters).
//
// Two objects exist, each with its own connection: the action manager's on the main thread and
// the UI channel's on the IO manager's thread. An object is never shared between threads; the
// two connections wait for each other's locks (the busy time-out is the longest the library
// allows), so neither ever fails with "database is locked".
//
// Opening, once per process until it succeeds, first checks the file ("pragma quick_check"). A
// damaged file or one that is no database is moved aside to "ActionHistory.db.bak" together
// with its journal files, the line "Action history is corrupted, backing up and resetting action
// history: {reason}" is logged, and an empty database takes its place. Any other failure of the
// check (a full disk, an I/O error) keeps the file and fails the opening, so good history is
// never thrown away for a passing fault.
//
// Files of schema versions 1 to 3 gain the columns they lack; any other version is taken as it
// is; the schema is then completed and the version set to 4, all in one transaction, so that two
// connections opening at once do not both alter the table.

#include <cstdint>
#include <optional>
#include <vector>

#include "Client/Actions/Records/ActionHistoryDetails.h"
#include "Client/Actions/Records/ActionHistoryItem.h"
#include "Core/NullOr.h"
#include "Core/StringFamily/UStringRef.h"
#include "Core/Time.h"
#include "Files/FileLocation.h"
#include "Formats/SQLite/SQLite.h"

class ActionHistoryLogger;

// The counts of an action's latest run: the run's number over the action's life and its count
// within its activation.
struct ActionHistoryRun {
  std::uint16_t totalActiveCount = 0;
  std::uint16_t activeCount = 0;
};

class ActionHistoryIO {
 public:
  static constexpr int kSchemaVersion = 4;

  // Opens (creating the file, readable by its owner only, when missing) and checks the database
  // at the location; the logger hears about a damaged file while this runs and is not kept.
  ActionHistoryIO(FileLocation const& location, ActionHistoryLogger& logger);
  ActionHistoryIO(ActionHistoryIO const&) = delete;
  ActionHistoryIO& operator=(ActionHistoryIO const&) = delete;
  ~ActionHistoryIO();

  // Replaces the action's row. The time is kept in whole seconds; the metadata comes before the
  // flags and the sub-action ids last, unlike the columns.
  void CreatePerActionData(std::uint64_t actionID, UStringRef<UTF8> const& issuerName, Instant issuedTime,
                           UStringRef<UTF8> const& actionName, UStringRef<UTF8> const& script,
                           UStringRef<UTF8> const& scriptType, UStringRef<UTF8> const& metaData,
                           bool hadUserInterface, bool trivial, bool isOffer, bool isGroup,
                           UStringRef<UTF8> const& subIDs);
  // Replaces the run's state row.
  void UpdatePerActionInstantiationState(std::uint64_t actionID, std::uint16_t totalActiveCount,
                                         std::uint16_t activeCount, Instant changeTime, std::uint16_t line,
                                         UStringRef<UTF8> const& state);
  // Replaces the run's answer row.
  void UpdatePerActionInstantiationUserResponse(std::uint64_t actionID, std::uint16_t totalActiveCount,
                                                ActionUserResponse response,
                                                UStringRef<UTF8> const& userName);

  // Appends (keeping what the vector holds) one item per run whose change time lies between the
  // two instants, both included, in whole seconds; in the database's order. An action without
  // runs gives nothing. A failure leaves the items appended so far.
  void ReadActionHistoryItems(Instant first, Instant last, std::vector<ActionHistoryItem>& items);
  // False when the action has no row. Otherwise fills the details of the run (a run without a
  // state or an answer reads 0 and empty text there) and answers true. A count above 65,535
  // stored in the file throws std::out_of_range "SQLite integer value out of range".
  bool ReadActionHistoryDetails(std::uint64_t actionID, std::uint16_t totalActiveCount,
                                ActionHistoryDetails& details);
  // The run of the highest number among the action's state rows of a run that began (a row
  // written while the action waited for its first run counts none); empty when there is none.
  // A count above 65,535 throws as above.
  std::optional<ActionHistoryRun> ReadLatestRun(std::uint64_t actionID);
  // In one transaction: every action issued before the cutoff (in whole seconds) loses its
  // answers, its runs and its row, however recently its runs changed.
  void PurgeActionHistoryItems(Instant cutoff);

  // Forgets the offer for every user.
  void DeleteOffer(std::uint64_t offerID);
  void UpdateOffer(std::uint64_t offerID, UStringRef<UTF8> const& userName, bool hidden);
  // Null when the user has no record of the offer.
  NullOr<bool> OfferIsHidden(std::uint64_t offerID, UStringRef<UTF8> const& userName);

  // The process checks the file again at the next opening, as a new process would. For tests.
  static void ForgetConsistencyCheck();

 private:
  SQLite::AutoDatabase m_database;
};
