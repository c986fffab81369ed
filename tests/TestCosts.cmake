# The CTest entries that take longest, with their seconds: CTest starts the costliest first, so
# that on a fresh build folder (which has no measured costs of its own yet) no long entry starts
# last and runs on alone at the end. Read when CTest lists the suites (cmake/ZLNSuiteTests.cmake)
# and by zln_apply_test_costs() for the tests a folder adds itself. The seconds are wall times
# measured with -j8 on an idle part of a 15-core machine; the list holds the entries of 10 s and
# more (a new long entry belongs here: put it in measured order, the names are CTest's).
set(ZLN_TEST_COSTS_TABLE
  AgentWholeRun 161
  Life.RelayFailover 122
  RoadFaults/KillDuring 100
  ClientUIProgramTests 81
  Faults/StandInBeside 71
  Life.Kills 70
  Life.ConsentAcrossRestarts 56
  Builders/BuilderTest 50
  YOQProgramTest 48
  ClientUIWindowsTests 48
  CompletionMessageRun 48
  AgentPeerSharingRun 35
  AgentLyingPeerRun 30
  ScreenRun 44
  RealAgentAndUI 39
  ActionLife.PreCacheStage 37
  ClientUIMainWindowTests 34
  Life.PeerFleet 43
  Life.RestartedAgent 33
  RoadFaults/DownloadHash 32
  RoadFaults/ForeignRelayCertificate 31
  RoadFaults/SigtermDuringGather 30
  Life.InterruptedRun 30
  Enrollment 29
  JobKill 28
  SiteSync 27
  TextFileInspectorsTest 26
  Versions/ReadyExchangeTest 24
  ClientUINoticesTests 22
  ManagerRoad 22
  Road.FromRegistrationToTheReport 21
  RelevantAfterItsRun 19
  ActionRequestRun 19
  LocalRelaySender 19
  LocalRelayWakeOnLan 17
  Life/NoStall 18
  ChildUISessionTest 18
  RelayDownMidGather 18
  Replies/FailedKeyExchange 17
  TamperedAction 17
  ClientUIPortableAppTest 16
  HttpRequestEngine 16
  ValueSizeTest 16
  PowerHistoryRun 18
  Fuzz.Relevance 16
  Life/LongBodies 15
  Life.ForgedPeerSources 15
  Life.SettingsReachReaders 14
  AgentFileModes 14
  Life.SelfRestart 13
  Fuzz.UIMessages 14
  Life/BrokenMessage 14
  ActionRun 14
  Cases/PeerAgentsElection 13
  UIWithAgentChannelTest 13
  ProcessUIMessageTest 13
  PeerAgentsSites 13
  Cases/SiteFileRequest 12
  ActionSignature 12
  ThrottledDownload 12
  Wakerly 12
  FileStaging 12
  FileLineLoop 11
  RequestDialogTest 11
  ChildUIRelayTest 11
  ClientUISessionTest 11
  ProgressStoreTest 11
)
