// The agent daemon ZLNAgent.

#include "Client/Daemon/AgentEntry.h"

int main(int argc, char** argv) { return AgentMain(argc, argv); }
