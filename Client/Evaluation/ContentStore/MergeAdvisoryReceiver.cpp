#include "Client/Evaluation/ContentStore/MergeAdvisoryReceiver.h"

#include "Client/Evaluation/ContentStore/NotationHolder.h"

MergeAdvisoryReceiver::MergeAdvisoryReceiver(NotationHolder& holder, AdviceList& list, MessageFile& file)
    : MergeContentReceiver(list, file, &holder) {}

void MergeAdvisoryReceiver::Commit() { m_holder->Commit(); }
