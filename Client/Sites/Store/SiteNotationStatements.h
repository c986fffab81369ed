#pragma once
// The statements on the rows of "NOTATION_FILE" that the site store prepares once on its
// shared connection and the notation files reuse. The site's save and load run them inside
// the site-store transaction, so the rows of one save commit or vanish together. Main thread
// only.

#include <string>

struct sqlite3;
struct sqlite3_stmt;

class SiteNotationStatements {
 public:
  // The texts are part of the store's format: the query tool prepares the same ones.
  static constexpr char const* kSelectNotationsCount =
      "SELECT COUNT(*) FROM NOTATION_FILE WHERE Site_Name = ? AND File_Id = ?";
  static constexpr char const* kSelectNotationsOrdered =
      "SELECT NotationBuffer FROM NOTATION_FILE WHERE Site_Name = ? AND File_Id = ? ORDER BY Sequence_Number";
  static constexpr char const* kSelectNotationsBySequence =
      "SELECT NotationBuffer FROM NOTATION_FILE WHERE Site_Name = ? AND File_Id = ? AND Sequence_Number = ?";
  static constexpr char const* kSelectNotationBufferAndSequence =
      "SELECT NotationBuffer, Sequence_Number FROM NOTATION_FILE WHERE Site_Name = ? AND File_Id = ? ORDER BY "
      "Sequence_Number";
  static constexpr char const* kDeleteNotations = "DELETE FROM NOTATION_FILE WHERE Site_Name = ? AND File_Id = ?";
  static constexpr char const* kInsertNotations =
      "INSERT INTO NOTATION_FILE ( Site_Name, File_Id, Sequence_Number, NotationBuffer ) values                    "
      "(         ?,       ?,               ?,              ? )";
  static constexpr char const* kUpdateNotation =
      "UPDATE NOTATION_FILE SET NotationBuffer = ? where File_Id = ? and Sequence_Number = ? and Site_Name = ?";

  SiteNotationStatements() = default;
  SiteNotationStatements(SiteNotationStatements const&) = delete;
  SiteNotationStatements& operator=(SiteNotationStatements const&) = delete;
  virtual ~SiteNotationStatements() = default;

  virtual sqlite3* Database() = 0;
  virtual sqlite3_stmt* GetSelectNotationsCountStmt() = 0;
  virtual sqlite3_stmt* GetSelectNotationsOrderedStmt() = 0;
  virtual sqlite3_stmt* GetSelectNotationsBySequenceStmt() = 0;
  virtual sqlite3_stmt* GetSelectNotationBufferAndSequenceStmt() = 0;
  virtual sqlite3_stmt* GetDeleteNotationsStmt() = 0;
  virtual sqlite3_stmt* GetInsertNotationsStmt() = 0;
};
