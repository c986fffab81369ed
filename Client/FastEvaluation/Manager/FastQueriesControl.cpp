/*
 * Reads the borrowed manager's busy count; without a manager nothing is outstanding.
 */
#include "Client/FastEvaluation/Manager/FastQueriesControl.h"

#include "Client/FastEvaluation/Manager/FastEvaluationManager.h"

bool FastQueriesControl::HasOutstandingQueries() { return m_manager && m_manager->BusyCount() > 0; }
