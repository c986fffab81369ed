// The agent daemon ZLNAgent.

#include "Client/ClientMain/Daemon/AgentEntry.h"

int main(int argc, char** argv) { return AgentMain(argc, argv); }
