/*
 * Each dialog method logs its arguments as a Call and then finishes without waiting, returning the
 * answer scripted for that kind of dialog. Answers are not used up: the same one comes back until
 * the test sets another.
 */
#include "support/fakes/FakeFileSelector.h"

namespace nolu::test {

QCoro::Task<std::optional<QString>> FakeFileSelector::openFile(QList<nolu::engine::FileTypeGroup> acceptedTypes,
                                                               QString initialDirectory, QString confirmButtonText)
{
    calls << Call{QStringLiteral("open"), acceptedTypes, initialDirectory, {}, confirmButtonText, {}};
    // Moving the member out would leave the next call with a different answer.
    co_return std::optional<QString>(openAnswer); // copies: GCC 12 moves from named members here
}

QCoro::Task<QStringList> FakeFileSelector::openFiles(QList<nolu::engine::FileTypeGroup> acceptedTypes,
                                                     QString initialDirectory, QString confirmButtonText)
{
    // The answer for several files is a separate member, so openAnswer has no effect here.
    calls << Call{QStringLiteral("openMany"), acceptedTypes, initialDirectory, {}, confirmButtonText, {}};
    co_return QStringList(openManyAnswer);
}

QCoro::Task<std::optional<QString>> FakeFileSelector::getSaveLocation(QList<nolu::engine::FileTypeGroup> acceptedTypes,
                                                                      QString initialDirectory, QString suggestedName,
                                                                      QString confirmButtonText, QString dialogTitle)
{
    // Only this dialog takes a suggested name and a title; the other kinds leave those fields
    // empty.
    calls << Call{QStringLiteral("save"), acceptedTypes, initialDirectory, suggestedName, confirmButtonText, dialogTitle};
    co_return std::optional<QString>(saveAnswer);
}

QCoro::Task<std::optional<QString>> FakeFileSelector::getDirectoryPath(QString initialDirectory,
                                                                       QString confirmButtonText)
{
    // Choosing a folder has no type filter, so acceptedTypes stays empty.
    calls << Call{QStringLiteral("directory"), {}, initialDirectory, {}, confirmButtonText, {}};
    co_return std::optional<QString>(directoryAnswer);
}

} // namespace nolu::test
