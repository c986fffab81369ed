#include "ClientUI/TakeAction.h"

#include <vector>

#include "ClientUI/ClientUISession.h"
#include "ClientUI/Stores/RequestHistory.h"

namespace {

ActionTaken Answer(std::uint64_t id, bool isCancel) {
  ActionTaken taken;
  taken.id = id;
  taken.isCancel = isCancel;
  taken.SetOriginator(UTF8Ref(kClientUIOriginator));
  return taken;
}

}  // namespace

void TakeActions(PipeWriter& writer, std::set<std::uint64_t> ids, ClientUISession& session) {
  std::vector<ActionTaken> answers;
  answers.reserve(ids.size());
  ActionRequestStore& actions = session.ActionRequests();
  for (std::uint64_t const id : ids) {
    UIText const title = actions.GetAction(id).title;
    session.Progress().CreateProgress(PendingProgressID(id), title, session.Translate("Administrative Action"), false);
    actions.RemoveAction(id);
    answers.push_back(Answer(id, false));
  }
  SendToClient(writer, answers);
  session.ProgressSignal();
}

void CancelActions(PipeWriter& writer, std::set<std::uint64_t> ids, ClientUISession& session) {
  std::vector<ActionTaken> answers;
  answers.reserve(ids.size());
  for (std::uint64_t const id : ids) {
    session.ActionRequests().RemoveAction(id);
    answers.push_back(Answer(id, true));
  }
  SendToClient(writer, answers);
}

void ForceRunActions(PipeWriter& writer, ClientUISession& session) {
  Instant const now = session.Now();
  std::set<std::uint64_t> due;
  for (auto const& [id, action] : session.ActionRequests().Actions())
    if (action.forceRun && !action.deadline.IsNull() && static_cast<Instant>(*action.deadline) < now) due.insert(id);
  if (!due.empty()) TakeActions(writer, std::move(due), session);
}
