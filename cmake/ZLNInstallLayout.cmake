# The installed layout, relative to the installation prefix, which is the system root: "/" unless
# another is given (`cmake --install build --prefix /scratch` lays the same tree in a scratch root).
# Programs under "/opt/ZLNAgent" (an add-on package's place), the agent's state where its storage
# layout puts it ("/var/lib/Zelnor/ZLN Agent", made by the agent's own start-up), the unit, the
# launcher and the documents where Debian keeps them. Inside "/opt/ZLNAgent" the agent keeps its
# bundle layout because its own code reads it: its version from "Contents/Info.plist" and
# "Contents/version.plist", `yoq` and the control script from its program's folder, the user
# interface from "ZLNClientUI.app" there (Shared/Portable/Files/AgentInstallation.h).
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(CMAKE_INSTALL_PREFIX "/" CACHE PATH "The system root the agent is installed under" FORCE)
endif()

set(ZLN_INSTALL_AGENT_BUNDLE opt/ZLNAgent/ZLNAgent.app)
set(ZLN_INSTALL_AGENT_PROGRAMS ${ZLN_INSTALL_AGENT_BUNDLE}/Contents/MacOS)
set(ZLN_INSTALL_UI_BUNDLE ${ZLN_INSTALL_AGENT_PROGRAMS}/ZLNClientUI.app)
set(ZLN_INSTALL_USER_PROGRAMS usr/bin)
set(ZLN_INSTALL_DESKTOP_ENTRIES usr/share/applications)
set(ZLN_INSTALL_SYSTEMD_UNITS lib/systemd/system)
set(ZLN_INSTALL_DOCUMENTS usr/share/doc/zln-agent)

# zln_install_link(TARGET LINK) at install time: a symbolic link LINK (relative to the prefix, or
# to the staging folder a package is made in) that points at TARGET, an absolute system path, so
# that the link is right on the installed machine whatever folder the tree was laid in.
install(CODE [[
  function(zln_install_link target link)
    set(where "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${link}")
    get_filename_component(folder "${where}" DIRECTORY)
    file(MAKE_DIRECTORY "${folder}")
    file(CREATE_LINK "${target}" "${where}" SYMBOLIC)
    message(STATUS "Installing: ${where} -> ${target}")
  endfunction()
]])
