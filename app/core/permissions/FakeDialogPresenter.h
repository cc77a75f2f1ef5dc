#pragma once

#include "core/permissions/ChoiceDialog.h"

namespace nolu {

// Records the dialogs asked for and answers with a scripted button id.
class FakeDialogPresenter : public DialogPresenter {
public:
    QCoro::Task<QString> ask(QObject *context, DialogSpec spec) override
    {
        asked << spec;
        co_return QString(answer); // a copy: GCC 12 moves from a named member here
    }
    QString answer;
    QList<DialogSpec> asked;
};

} // namespace nolu
