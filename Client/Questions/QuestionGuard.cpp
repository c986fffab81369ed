#include "Client/Questions/QuestionGuard.h"

QuestionGuard::~QuestionGuard() = default;
