#pragma once

#include "engine/PluginRegistry.h"
#include "engine/plugins/FileSelectorPlugin.h"

namespace nolu::test {

// Answers the file dialogs with scripted paths and records what was asked.
class FakeFileSelector : public nolu::engine::FileSelectorPlugin {
    Q_OBJECT
public:
    using FileSelectorPlugin::FileSelectorPlugin;

    // One logged dialog request. Fields that a kind of dialog has no argument for stay empty.
    struct Call {
        QString kind; // "open", "openMany", "save", "directory"
        QList<nolu::engine::FileTypeGroup> acceptedTypes;
        QString initialDirectory;
        QString suggestedName;
        QString confirmButtonText;
        QString title;
    };

    QCoro::Task<std::optional<QString>> openFile(QList<nolu::engine::FileTypeGroup> acceptedTypes,
                                                 QString initialDirectory, QString confirmButtonText) override;
    QCoro::Task<QStringList> openFiles(QList<nolu::engine::FileTypeGroup> acceptedTypes, QString initialDirectory,
                                       QString confirmButtonText) override;
    QCoro::Task<std::optional<QString>> getSaveLocation(QList<nolu::engine::FileTypeGroup> acceptedTypes,
                                                        QString initialDirectory, QString suggestedName,
                                                        QString confirmButtonText, QString dialogTitle) override;
    QCoro::Task<std::optional<QString>> getDirectoryPath(QString initialDirectory, QString confirmButtonText) override;

    // The answers; none means the user cancelled.
    std::optional<QString> openAnswer;
    // Not optional like the others, so a cancelled dialog is an empty list.
    QStringList openManyAnswer;
    std::optional<QString> saveAnswer;
    std::optional<QString> directoryAnswer;
    QList<Call> calls;
};

// The app's file dialogs answered by `fake` once use() is called; the
// plug-in registered before comes back when this goes.
class FileSelectorStandIn {
public:
    explicit FileSelectorStandIn(FakeFileSelector &fake)
        : m_fake(fake), m_real(nolu::engine::PluginRegistry::instance().get<QObject>(name()))
    {
    }
    // With nothing registered at the start, m_real is null and the name is unregistered again.
    // This runs even if use() was never called.
    ~FileSelectorStandIn()
    {
        if (m_real)
            nolu::engine::PluginRegistry::instance().registerPlugin(name(), m_real);
        else
            nolu::engine::PluginRegistry::instance().unregisterPlugin(name());
    }
    FileSelectorStandIn(const FileSelectorStandIn &) = delete;
    FileSelectorStandIn &operator=(const FileSelectorStandIn &) = delete;
    void use() { nolu::engine::PluginRegistry::instance().registerPlugin(name(), &m_fake); }

private:
    static QString name() { return QLatin1String(nolu::engine::FileSelectorPlugin::kRegistrationName); }
    FakeFileSelector &m_fake;
    // Not owned; it must still exist when the destructor registers it again.
    QObject *m_real;
};

} // namespace nolu::test
