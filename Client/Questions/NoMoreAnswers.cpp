#include "Client/Questions/NoMoreAnswers.h"

NoMoreAnswers::~NoMoreAnswers() = default;
