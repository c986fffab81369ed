#include "Client/ActionScripts/Messages/ActionData.h"

ActionData::ActionData() : parameters(std::make_unique<ActionParameterTable>()) {}

ActionData::~ActionData() = default;
