#include "Client/Actions/Scripts/Messages/ActionData.h"

ActionData::ActionData() : parameters(std::make_unique<ActionParameterTable>()) {}

ActionData::~ActionData() = default;
