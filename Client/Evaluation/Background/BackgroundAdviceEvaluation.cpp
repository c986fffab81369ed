#include "Client/Evaluation/Background/BackgroundAdviceEvaluation.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "Client/Evaluation/Background/EasyBackgroundReceiver.h"
#include "Client/Evaluation/Background/EvaluationLog.h"
#include "Client/Evaluation/Background/NewEvaluationContext.h"
#include "Client/Evaluation/Background/ResumeState.h"
#include "Client/Evaluation/ContentStore/AdviceList.h"
#include "Client/Evaluation/ContentStore/AdviceListMaker.h"
#include "Client/Evaluation/ContentStore/MessageFile.h"
#include "Client/Evaluation/ContentStore/MessageFileError.h"
#include "Client/Logging/ClientFileRetryLog.h"
#include "Client/Logging/DebugLog/EMsg.h"
#include "Client/Settings/Facade/OptionsManager.h"
#include "Client/Sites/FileList/OmittedFileList.h"
#include "Client/Sites/Store/Site.h"
#include "Files/FileName.h"
#include "Files/FileUtilities.h"
#include "Formats/MIME/Multipart.h"
#include "Formats/MIME/Parts/MessagePartMaker.h"
#include "Formats/MIME/StructuredFields.h"
#include "Formats/MIME/TextHeaderDecoder.h"
#include "Inspectors/Portable/Client/InspectorInterrupterPort.h"
#include "Inspectors/Portable/Client/TimingInspectorInterrupterPortHelper.h"

namespace {

// The failures of a file's own bytes: what the MIME reader raises on content that breaks its
// grammar.
bool BrokenContent(std::exception_ptr const& error) {
  try {
    std::rethrow_exception(error);
  } catch (InvalidMIMEData const&) {
    return true;
  } catch (MIMEPartContainsMultipartBoundary const&) {
    return true;
  } catch (MIMENestingTooDeep const&) {
    return true;
  } catch (TextHeaderDecoder::UnknownTransferEncodingTag const&) {
    return true;
  } catch (...) {
    return false;
  }
}

std::string NameOf(MessageFile const& file) { return std::string(AsStringView(file.Location().Name().Ref())); }

bool SameNameIgnoringCase(FileLocation const& a, MessageFile const& file) {
  if (a.Path().empty()) return false;
  std::string const x(AsStringView(a.Name().Ref()));
  std::string const y = NameOf(file);
  if (x.size() != y.size()) return false;
  for (std::size_t i = 0; i < x.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(x[i]) != lower(y[i])) return false;
  }
  return true;
}

// The dependency bits of the computer id are those of its own fingerprint. The guard's boolean
// form cannot take an integer, and a failed evaluation leaves the not-fingerprintable answer,
// whose third word (1) would name whichever dependency sorts first; so the guard's evaluator
// takes the bare expression, and anything short of a fingerprinted value counts as unknown.
std::uint32_t ComputeComputerIdBits() {
  GuardReceiver guard(AdviceListReceiver::context);
  guard.Reset();
  guard.evaluator.AddText(UTF8Ref("computer id"));
  guard.evaluator.EndText();
  InspectionFingerprint fingerprint = InspectionFingerprint::Empty();
  if (guard.evaluator.FirstValue(fingerprint) == nullptr || fingerprint.path == 0) return 0;
  return fingerprint.dependencyMask;
}

}  // namespace

bool BackgroundAdviceEvaluation::InsideFolder(FileLocation const& file, FileLocation const& folder) {
  std::error_code error;
  std::filesystem::path const target =
      std::filesystem::weakly_canonical(std::filesystem::path(std::string(AsStringView(file.Path()))), error);
  if (error) return false;
  std::filesystem::path const root =
      std::filesystem::weakly_canonical(std::filesystem::path(std::string(AsStringView(folder.Path()))), error);
  if (error || root.empty()) return false;
  auto const relative = target.lexically_relative(root);
  return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

BackgroundAdviceEvaluation::BackgroundAdviceEvaluation(AdviceList& list, EasyBackgroundReceiver& receiver,
                                                       AdviceListMaker& main, AdviceListMaker& merge, Data buffer,
                                                       ResumeState& resume, Stopwatch::Clock clock)
    : m_list(list),
      m_receiver(receiver),
      m_main(main),
      m_merge(merge),
      m_buffer(buffer),
      m_resume(resume),
      m_clock(clock),
      m_background(clock),
      m_fingerprintAge(clock) {
  m_background.Start();
}

BackgroundAdviceEvaluation::~BackgroundAdviceEvaluation() { ReleaseAll(); }

std::uint32_t BackgroundAdviceEvaluation::GetComputerIDFPBits() {
  if (m_computerIdBitsValue == 0) {
    try {
      m_computerIdBitsValue = ComputeComputerIdBits();
    } catch (...) {
      m_computerIdBitsValue = 0;
    }
  }
  return m_computerIdBitsValue;
}

void BackgroundAdviceEvaluation::NextFile() {
  if (m_files.Unfinished()) ++m_files;
  m_resume.ClearOffsets();
}

void BackgroundAdviceEvaluation::CloseIfOpen() {
  if (m_fileOpen) FileClose();
}

void BackgroundAdviceEvaluation::ReadSome(TimeInterval slice) {
  if (m_stopCount != 0) return;
  // Answers are reused, and check words made, on the dependency states as this slice first
  // reads them.
  m_receiver.FollowPublishedContext();
  m_receiver.ForgetDependencyStates();
  Stopwatch sliceWatch(m_clock);
  sliceWatch.Start();
  if (m_atFirstSite) {
    // Starting a pass costs one slice.
    m_atFirstSite = false;
    CheckFingerprintsExpired();
    m_site = Site::m_list;
    StartSiteLoop();
    return;
  }
  if (m_mode == kNone && !StartFileLoop()) return;
  InspectorInterrupterPort* const port = InspectorInterrupterPort::Of(AdviceListReceiver::context);

  while (m_site != nullptr) {
    while (m_files.Unfinished()) {
      try {
        if (FinishDataLoop()) return NonTargeted();
        while (ChunksWaiting()) {
          Stopwatch chunkWatch(m_clock);
          chunkWatch.Start();
          if (port != nullptr) port->ResetInterruptionTimer();
          AdvanceDataLoop();
          if (port != nullptr) {
            std::int64_t const worked = (chunkWatch.ElapsedTime() - port->SleepTime()).Microseconds();
            m_fileTimer += worked;
            if (m_site != nullptr) m_site->Statistics().totalEvaluationTime += worked;
          }
          if (FinishDataLoop()) return NonTargeted();
          if (m_site == nullptr || !m_files.Unfinished()) return;
          if (sliceWatch.ElapsedTime() > slice) {
            // A merged file is evaluated next, from the next slice.
            if (m_mode == kMerging || m_merged || ChunksWaiting()) return;
            if (SetUnprocessedFile()) m_atFirstSite = true;
            NextFile();
            m_mode = kNone;
            return;
          }
        }
        // The file's data is used up.
        if (m_merged) {
          m_merged = false;
          m_mode = kNone;
          if (!StartFileLoop()) return;
        } else {
          if (SetUnprocessedFile()) m_atFirstSite = true;
          NextFile();
          if (m_atFirstSite) return;
          m_mode = kNone;
          if (!StartFileLoop()) return;
        }
      } catch (ControlAction const&) {
        // The position is recorded and the file closed before the command is handled.
        Stop();
        Start();
        throw;
      } catch (SkipMessageFile const&) {
        MessageFile* const file = m_files.Current();
        if (m_fileOpen && file != nullptr) {
          if (m_mode == kEvaluating) {
            if (m_receiver.GetEligible()) {
              try {
                if (SideLineOrNonTargeted(*file)) return NonTargeted();
              } catch (...) {
              }
            }
            file->SetEvaluationPeriod(EasyBackgroundReceiver::GetNextEvaluationTimeInterval0(),
                                      EasyBackgroundReceiver::GetNextEvaluationTimeInterval1(), m_now);
            try {
              file->FileInSync();
            } catch (...) {
            }
          }
          FileClose();
        }
        bool const restart = SetUnprocessedFile();
        if (restart) m_atFirstSite = true;
        NextFile();
        m_mode = kNone;
        if (!restart && !m_atFirstSite) StartFileLoop();
        return;
      } catch (MessageFileError const&) {
        MessageFile* const file = m_files.Current();
        if (file != nullptr) {
          EvaluationLog::OfFile(*file, "BackgroundAdviceEvaluation::ReadSome doing problematic of " + NameOf(*file));
          CloseIfOpen();
          m_list.Problematic(*file, true);
        }
        NextFile();
        m_mode = kNone;
        StartFileLoop();
        return;
      } catch (...) {
        // A file whose content does not read (a message that breaks the MIME grammar where it
        // ends) costs that file alone, never the evaluation of the others; any other failure
        // stays the evaluation's.
        if (!BrokenContent(std::current_exception())) throw;
        MessageFile* const file = m_files.Current();
        if (file != nullptr) {
          EvaluationLog::OfFile(*file, "BackgroundAdviceEvaluation set aside " + NameOf(*file) + ": " +
                                           DescribeStoreError(std::current_exception()));
          CloseIfOpen();
          m_list.Problematic(*file, true);
        }
        NextFile();
        m_mode = kNone;
        return;
      }
    }
    EMsg::EvaluationFinishedSite(m_site->Name());
    ++m_site->Statistics().numberOfEvaluations;
    m_site = m_site->Next();
    if (!StartSiteLoop()) return;
  }
  m_atFirstSite = true;
}

void BackgroundAdviceEvaluation::NonTargeted() {
  MessageFile* const file = m_files.Current();
  Site* const site = m_site;
  FileClose();
  if (SetUnprocessedFile()) m_atFirstSite = true;
  NextFile();
  AddNonTargetedFile(file, site);
}

bool BackgroundAdviceEvaluation::StartSiteLoop() {
  if (Site::m_sumOfEvaluateUnprocessMessageFileCount != 0) {
    while (m_site != nullptr && !(m_site->Evaluate() && m_site->UnprocessedFileCount() != 0)) m_site = m_site->Next();
  } else {
    ResumePoint& point = m_resume.Active();
    if (point.site != nullptr && m_site != nullptr) {
      Site* met = nullptr;
      for (Site* site = Site::m_list; site != nullptr; site = site->Next()) {
        if (site == point.site) {
          met = site;
          break;
        }
        EMsg::EvaluationResumeSkipSite(site->Name());
      }
      if (met == nullptr) {
        EMsg::EvaluationResumeNoSite();
        point.site = nullptr;
        point.file = nullptr;
      } else if (met->Evaluate()) {
        m_site = met;
        EMsg::EvaluationResumeAtSite(met->Name());
        point.site = nullptr;
      } else {
        EMsg::EvaluationResumeSiteNotMarked(met->Name());
      }
    }
  }
  while (m_site != nullptr && !m_site->Evaluate()) m_site = m_site->Next();
  if (m_site == nullptr) return true;
  m_files.Start(m_site);
  m_resume.ClearOffsets();
  return StartFileLoop();
}

bool BackgroundAdviceEvaluation::StartFileLoop() {
  m_resume.resumeOffset = 0;
  if (m_site == nullptr) return true;
  try {
    if (Site::m_sumOfEvaluateUnprocessMessageFileCount == 0) {
      ResumePoint& point = m_resume.Active();
      if (point.file != nullptr && point.site == nullptr) {
        bool met = false;
        for (; m_files.Unfinished(); NextFile()) {
          if (m_files.Current() == point.file) {
            met = true;
            break;
          }
          EMsg::EvaluationResumeSkipFile(NameOf(*m_files.Current()));
        }
        MessageFile* const file = m_files.Current();
        if (met && SameNameIgnoringCase(point.location, *file) && point.modified == file->ModificationTime() &&
            !file->FileChanged() && !file->Missing()) {
          point.file = nullptr;
          m_resume.resumeOffset = point.offset;
          EMsg::EvaluationResumeAtFile(NameOf(*file));
        } else {
          EMsg::EvaluationResumeNoFile();
          m_files.Start(m_site);
          point.file = nullptr;
        }
      }
    }
    while (m_files.Unfinished()) {
      MessageFile* const file = m_files.Current();
      if (file->SideLined()) {
        bool unchanged = false;
        if (MacintoshPlatform::OptionsManager::GetEnableSideLineOptimization()) {
          NewEvaluationContext const context(m_list, m_site->Entry(), AdviceList::kNoEvaluation, true);
          unchanged = file->GetSideLinedState().SeemsUnchanged(AdviceListReceiver::context);
        }
        if (unchanged) {
          file->SetUnprocessed(false);
          NextFile();
          continue;
        }
        file->SetFileMissing(true);
        EMsg::EvaluationUnSideLinedFile(file->Location());
        file->SetSideLined(false);
        file->GetSideLinedState().Clear();
      }
      if (Site::m_sumOfEvaluateUnprocessMessageFileCount != 0 && !file->Unprocessed()) {
        NextFile();
        continue;
      }
      if (file->Unprocessed()) {
        file->SetUnprocessedPasses(file->UnprocessedPasses() + 1);
        // A file that keeps failing is taken as unprocessed at most this often.
        if (file->UnprocessedPasses() >= 4) file->SetUnprocessed(false);
      }
      break;
    }
    if (!m_files.Unfinished()) return true;
    MessageFile& file = *m_files.Current();
    m_merged = false;
    bool const openedNow = file.Open();
    m_fileOpen = true;
    m_resume.currentOffset = 0;
    m_chunks.emplace(m_buffer);
    // A file opened just now is read to the length its open found; one kept open is asked.
    if (openedNow)
      m_chunks->Start(file.Path(), 0, file.Path().LengthAtOpen());
    else
      m_chunks->Start(file.Path(), 0);
    bool const changed = file.FileChanged();
    if (changed || file.Missing()) {
      if (changed && !file.Missing()) {
        EvaluationLog::OfFile(file, "BackgroundAdviceEvaluation::StartFileLoop noticed changes to " + NameOf(file));
        m_list.Problematic(file, true);
      }
      file.ResetEvaluationPeriod();
      m_merge.StartFile(file);
      m_mode = kMerging;
      file.SetFileMissing(false);
      return true;
    }
    if (file.Reevaluate()) {
      file.ResetEvaluationPeriod();
      file.SetReevaluate(false);
    }
    m_now = BackgroundTime();
    EasyBackgroundReceiver::ResetEvaluationTimes(file.LastEvaluation(), m_now, file.SpreadOffset());
    TimeInterval const due = EasyBackgroundReceiver::Periods().Change() < file.LastEvaluation()
                                 ? file.EvaluationPeriod1()
                                 : file.EvaluationPeriod0();
    if (!file.Unprocessed() && !EasyBackgroundReceiver::TimeToEvaluate(due)) {
      CloseIfOpen();
      NextFile();
      m_mode = kNone;
      return false;
    }
    if (EMsg::GetLogDetail() >= 2000) {
      m_fileTimer = 0;
      EMsg::EvaluationFileTime(file.Unprocessed() ? "Evaluate unprocessed file" : "Evaluate file",
                               m_site->Name() + "/" + NameOf(file));
    }
    m_main.StartFile(file);
    m_mode = kEvaluating;
    file.SetFileMissing(false);
    return true;
  } catch (...) {
    MessageFile* const file = m_files.Current();
    CloseIfOpen();
    if (file != nullptr) {
      EvaluationLog::OfFile(*file, "BackgroundAdviceEvaluation::StartFileLoop exception on " + NameOf(*file) + ": " +
                                       DescribeStoreError(std::current_exception()));
      m_list.Problematic(*file, true);
    }
    NextFile();
    m_mode = kNone;
    return false;
  }
}

void BackgroundAdviceEvaluation::AdvanceDataLoop() {
  AdviceListMaker& maker = m_mode == kMerging ? m_merge : m_main;
  maker.Input().Receive(m_chunks->Chunk());
  try {
    ++*m_chunks;
  } catch (...) {
    EvaluationLog::Client("MFE: Turning " + DescribeStoreError(std::current_exception()) +
                          " into MessageFileError in AdvanceDataLoop");
    throw MessageFileError(m_files.Current());
  }
}

bool BackgroundAdviceEvaluation::FinishDataLoop() {
  if (ChunksWaiting() || !m_fileOpen || m_mode == kNone) return false;
  MessageFile& file = *m_files.Current();
  if (m_mode == kMerging) {
    m_merge.End();
    m_list.SetChanged(true);
    m_merged = true;
    file.FileInSync();
  } else {
    m_main.End();
    m_merged = false;
    if (m_receiver.GetEligible() && SideLineOrNonTargeted(file)) return true;
    file.SetEvaluationPeriod(EasyBackgroundReceiver::GetNextEvaluationTimeInterval0(),
                             EasyBackgroundReceiver::GetNextEvaluationTimeInterval1(), m_now);
    // The file was evaluated only because its length and time matched the recorded ones when
    // it was opened, so they stay recorded: one that changed while it was read is merged on its
    // next turn, where taking its state now would pass the change over for good.
  }
  FileClose();
  return false;
}

bool BackgroundAdviceEvaluation::SideLineOrNonTargeted(MessageFile& file) {
  SideLinedState const& state = m_receiver.SideLineState();
  // A computer id that could not be read matches nothing: a file is deleted only for a
  // fingerprint that rests on the computer id.
  if (state.Count() == 1 && m_site != nullptr && m_site->Type().IsAction()) {
    std::uint32_t const bits = GetComputerIDFPBits();
    if (bits != 0 && state.GetInspectionFingerprint(0).dependencyMask == bits) return true;
  }
  try {
    file.GetSideLinedState() = state;
    file.SetSideLined(true);
    EvaluationLog::OfFile(file, "BackgroundAdviceEvaluation::FinishDataLoop side line file " + NameOf(file));
    m_list.Problematic(file, true);
    EMsg::EvaluationSideLinedFile(file.Location());
  } catch (...) {
  }
  return false;
}

void BackgroundAdviceEvaluation::AddNonTargetedFile(MessageFile* file, Site* site) {
  if (file != nullptr && site != nullptr) {
    std::string const name = NameOf(*file);
    EvaluationLog::OfSite(site, "BackgroundAdviceEvaluation NonTargetedFile optimization of " + name);
    site->OmittedFiles().AddOmittedFile(file->Location().Name());
    m_list.Problematic(*file, true);
    file->RealClose();
    // Only a file of an action site that lies in the site's own folder is deleted from disk.
    if (site->Type().IsAction() && InsideFolder(file->Location(), site->SiteFolder())) {
      try {
        ForceNonexistenceWithRetry(file->Location(), ClientFileRetryLog::The());
      } catch (...) {
        EvaluationLog::OfSite(site, "BackgroundAdviceEvaluation could not delete " + name);
      }
    } else {
      EvaluationLog::OfSite(site, "BackgroundAdviceEvaluation kept " + name + ", which lies outside the site's folder");
    }
    site->DeleteMessageFile(file);
  }
  m_resume.ClearOffsets();
  m_mode = kNone;
  StartFileLoop();
}

void BackgroundAdviceEvaluation::FileClose() {
  MessageFile* const file = m_files.Current();
  if (m_mode == kEvaluating && EMsg::GetLogDetail() >= 2000 && file != nullptr && m_site != nullptr)
    EMsg::EvaluationFileTime("Complete file", m_site->Name() + "/" + NameOf(*file) + ": " +
                                                  std::to_string(m_fileTimer) + " microseconds");
  if (m_fileOpen && file != nullptr) file->Close();
  m_fileOpen = false;
  m_chunks.reset();
  m_main.ReleaseAll();
  m_merge.ReleaseAll();
  m_mode = kNone;
}

bool BackgroundAdviceEvaluation::SetUnprocessedFile() {
  MessageFile* const file = m_files.Current();
  if (file == nullptr) return false;
  bool const before = Site::m_sumOfEvaluateUnprocessMessageFileCount != 0;
  file->SetUnprocessed(false);
  if (!before || Site::m_sumOfEvaluateUnprocessMessageFileCount != 0) return false;
  if (!m_resume.processingAction) return m_resume.allSites.site != nullptr;
  if (m_resume.actionSites.site != nullptr) {
    m_resume.actionResumePending = true;
    return true;
  }
  return false;
}

void BackgroundAdviceEvaluation::CheckFingerprintsExpired() {
  if (!m_fingerprintAgeStarted) {
    m_fingerprintAgeStarted = true;
    m_fingerprintAge.Start();
    return;
  }
  if (m_fingerprintAge.ElapsedTime() > kFingerprintExpiry) {
    m_list.InvalidateFingerprints();
    m_fingerprintAge.Reset();
    m_fingerprintAge.Start();
  }
}

void BackgroundAdviceEvaluation::Stop() {
  if (m_stoppedHere)
    ReleaseAll();
  else
    StoppingHere();
  ++m_stopCount;
}

void BackgroundAdviceEvaluation::Start() {
  if (m_stopCount > 0 && --m_stopCount == 0) m_stoppedHere = false;
}

void BackgroundAdviceEvaluation::StoppingHere() {
  m_stoppedHere = true;
  ResumePoint& point = m_resume.Active();
  MessageFile* const file = m_files.Current();
  if (m_site != nullptr && point.site == nullptr) {
    point.site = m_site;
    point.file = file;
    if (file != nullptr) {
      // Stopped again before reaching an earlier resume offset in this file: the earlier point
      // still holds.
      bool const keep = m_resume.resumeOffset != 0 && !SameNameIgnoringCase(point.location, *file) &&
                        point.modified == file->ModificationTime();
      if (!keep) {
        point.location = file->Location();
        point.modified = file->ModificationTime();
        point.offset = m_resume.currentOffset;
      }
    }
    EMsg::EvaluationSuspend(m_site->Name(), file != nullptr ? NameOf(*file) : std::string(), point.offset,
                            m_resume.processingAction);
  }
  if (m_mode == kMerging && file != nullptr) {
    EvaluationLog::OfFile(*file, "BackgroundAdviceEvaluation::Stop file merge " + NameOf(*file));
    m_merge.ReleaseAll();
    m_mode = kNone;
    m_list.Problematic(*file, true);
  }
  ReleaseAll();
}

void BackgroundAdviceEvaluation::ReleaseAll() {
  CloseIfOpen();
  m_main.ReleaseAll();
  m_merge.ReleaseAll();
  m_receiver.ClearCaches(true);
  m_files = MessageFileLoop();
  m_site = nullptr;
  m_resume.ClearOffsets();
  m_mode = kNone;
  m_merged = false;
  m_atFirstSite = true;
}

void BackgroundAdviceEvaluation::ResetResumeState() {
  EMsg::ResetResumeState();
  m_resume.ClearOffsets();
  m_resume.actionSites.Reset();
  m_resume.allSites.Reset();
}
