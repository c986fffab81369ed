#pragma once
// The walker of background evaluation: every call of ReadSome continues where the last one
// stopped, over every site marked for evaluation and every message file in it, and feeds the
// current file chunk by chunk to the message reader until the slice is used up. It skips files
// not yet due, side-lines files whose messages cannot become relevant while their fingerprints
// stand, deletes action-site files that only target other computers, merges files that changed
// on disk, and records where it was when it is stopped, so that the next pass resumes at the
// same site, file and message. Main thread only.

#include <cstdint>
#include <optional>

#include "Client/Evaluation/ContentStore/MessageFileLoop.h"
#include "Core/Bytes.h"
#include "Core/Stopwatch.h"
#include "Core/Time.h"
#include "Files/FileIO.h"
#include "Files/FileLocation.h"

class AdviceList;
class AdviceListMaker;
class EasyBackgroundReceiver;
class MessageFile;
class Site;
struct ResumeState;

class BackgroundAdviceEvaluation {
 public:
  static constexpr TimeInterval kFingerprintExpiry = TimeInterval(86'400'000'000);

  // The clock paces the slices and dates the files' evaluations; the background time runs from
  // construction.
  BackgroundAdviceEvaluation(AdviceList& list, EasyBackgroundReceiver& receiver, AdviceListMaker& main,
                             AdviceListMaker& merge, Data buffer, ResumeState& resume, Stopwatch::Clock clock);
  BackgroundAdviceEvaluation(BackgroundAdviceEvaluation const&) = delete;
  BackgroundAdviceEvaluation& operator=(BackgroundAdviceEvaluation const&) = delete;
  ~BackgroundAdviceEvaluation();

  // One slice. ControlAction (a command or message waits) passes on after the position was
  // recorded.
  void ReadSome(TimeInterval slice);
  // Stops are counted; the first records the resume point and releases everything.
  void Stop();
  void Start();
  void ResetResumeState();

  bool MergeInProgress() const { return m_mode == kMerging; }
  bool Stopped() const { return m_stopCount != 0; }
  bool AtFirstSite() const { return m_atFirstSite; }
  Site* CurrentSite() const { return m_site; }
  MessageFile* CurrentFile() const { return m_files.Current(); }
  bool CalledByIdle() const { return m_calledByIdle; }
  void SetCalledByIdle(bool value) { m_calledByIdle = value; }
  TimeInterval BackgroundTime() const { return m_background.ElapsedTime(); }

  // The third word of the fingerprint of "computer id" in the receiver's context, computed
  // once; 0 while it cannot be computed.
  std::uint32_t GetComputerIDFPBits();

  // The file lies inside the folder once links and ".." are resolved; false when either cannot
  // be resolved.
  static bool InsideFolder(FileLocation const& file, FileLocation const& folder);

 private:
  enum Mode { kEvaluating = 0, kMerging = 1, kNone = 2 };

  bool StartSiteLoop();
  bool StartFileLoop();
  void AdvanceDataLoop();
  // True when the file only targets other computers and is to be deleted.
  bool FinishDataLoop();
  bool SideLineOrNonTargeted(MessageFile& file);
  void AddNonTargetedFile(MessageFile* file, Site* site);
  void NonTargeted();
  void FileClose();
  bool SetUnprocessedFile();
  void CheckFingerprintsExpired();
  void StoppingHere();
  void ReleaseAll();
  void NextFile();
  bool ChunksWaiting() const { return m_chunks.has_value() && m_chunks->Unfinished(); }
  void CloseIfOpen();

  AdviceList& m_list;
  EasyBackgroundReceiver& m_receiver;
  AdviceListMaker& m_main;
  AdviceListMaker& m_merge;
  Data m_buffer;
  ResumeState& m_resume;
  Stopwatch::Clock m_clock;
  Stopwatch m_background;
  Stopwatch m_fingerprintAge;
  bool m_fingerprintAgeStarted = false;

  Site* m_site = nullptr;
  MessageFileLoop m_files;
  bool m_fileOpen = false;
  std::optional<FileReadingLoop> m_chunks;
  std::int32_t m_stopCount = 0;
  bool m_stoppedHere = false;
  bool m_calledByIdle = false;
  bool m_atFirstSite = true;
  // The file whose data ran out was merged, and is now to be evaluated.
  bool m_merged = false;
  TimeInterval m_now;
  Mode m_mode = kNone;
  std::int64_t m_fileTimer = 0;
  std::uint32_t m_computerIdBitsValue = 0;
};
