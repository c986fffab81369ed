#pragma once
// Loads a masthead file and tells whether the agent can use it: signed and authorised, of the
// masthead format version this agent reads, and naming a gather URL. Why a masthead is refused
// goes to the debug log; nothing is thrown.

class FileLocation;
class InspectorContext;
class Masthead;

// With `evaluateRelevance` the masthead's relevance clause is evaluated in the context (not
// owned; null evaluates without one); without it the masthead counts as relevant.
bool ParseMasthead(FileLocation const& location, Masthead& masthead, bool evaluateRelevance,
                   InspectorContext* context);
