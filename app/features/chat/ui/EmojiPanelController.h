#pragma once

// The emoji panel's data: the categories of the emoji-picker plug-in behind a
// recents tab (up to 28, newest first, kept in the settings), the emoji of
// the chosen tab, and a search over the English names.

#include <QCoroTask>
#include <QObject>
#include <QQmlEngine>
#include <QStringList>
#include <QVariantList>

namespace nolu {

class SettingsAccess;

class EmojiPanelController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // [{name, icon}], the recents tab first.
    Q_PROPERTY(QVariantList categories READ categories NOTIFY categoriesChanged)
    Q_PROPERTY(int currentIndex READ currentIndex WRITE setCurrentIndex NOTIFY viewChanged)
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY viewChanged)
    Q_PROPERTY(QStringList emoji READ emoji NOTIFY viewChanged)
    Q_PROPERTY(QStringList recents READ recents NOTIFY viewChanged)

public:
    static constexpr int kMaxRecents = 28;
    static inline const QString kRecentsKey = QStringLiteral("nolu_emoji_recents");

    explicit EmojiPanelController(QObject *parent = nullptr);
    EmojiPanelController(SettingsAccess *settings, QObject *parent = nullptr);

    QVariantList categories() const;
    int currentIndex() const { return m_index; }
    void setCurrentIndex(int index);
    QString query() const { return m_query; }
    void setQuery(const QString &query);
    QStringList emoji() const;
    QStringList recents() const { return m_recents; }

    // A picked emoji goes to the front of the recents.
    Q_INVOKABLE void picked(const QString &emoji);

Q_SIGNALS:
    void categoriesChanged();
    void viewChanged();

private:
    struct Category {
        QString name;
        QString icon;
        QStringList emoji;
        QStringList names;
    };
    void loadTable();
    QCoro::Task<> loadRecents();

    SettingsAccess *m_settings = nullptr;
    QList<Category> m_categories;
    QStringList m_recents;
    int m_index = 0;
    QString m_query;
};

} // namespace nolu
