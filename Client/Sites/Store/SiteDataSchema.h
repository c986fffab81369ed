#pragma once
// The four tables of "SiteData.db". Older agents and the query tool read the same file, so
// the table and column names, their order and their constraints are a fixed format.

struct sqlite3;

// Creates the tables in one transaction when the file has no schema at all; a file with any
// schema is left as it is.
void CreateSiteDataSchema(sqlite3* database);
