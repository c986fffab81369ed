#include "Client/Evaluation/Questions/NoMoreAnswers.h"

NoMoreAnswers::~NoMoreAnswers() = default;
