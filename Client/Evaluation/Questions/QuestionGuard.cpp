/*
 * Holds the interface's destructor, defined once here, outside the header.
 */
#include "Client/Evaluation/Questions/QuestionGuard.h"

QuestionGuard::~QuestionGuard() = default;
