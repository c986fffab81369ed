#pragma once
// Where the installed agent's programs live, as system paths (resolved under the system root when
// used). On Linux the agent is installed under "/opt/ZLNAgent" as an add-on package; inside it the
// programs keep the bundle layout because the agent reads its own version from the bundle's
// "Contents/Info.plist" and "Contents/version.plist" beside its program, starts `yoq` from its
// program's folder and the user interface from "ZLNClientUI.app" in that folder. Its state is
// elsewhere (the storage layout, "/var/lib/Zelnor/ZLN Agent").

// The agent's bundle and the folder of its programs (the agent, `yoq`, the control script).
inline constexpr char kAgentBundleFolder[] = "/opt/ZLNAgent/ZLNAgent.app";
inline constexpr char kAgentProgramFolder[] = "/opt/ZLNAgent/ZLNAgent.app/Contents/MacOS";
// The control script through which the agent and its verbs stop, start and restart the daemon.
inline constexpr char kAgentControlScript[] = "/opt/ZLNAgent/ZLNAgent.app/Contents/MacOS/ZLNAgentControlPanel.sh";
// The installed agent's version file, which local programs of the compliance interface check.
inline constexpr char kAgentVersionFile[] = "/opt/ZLNAgent/ZLNAgent.app/Contents/version.plist";
