#pragma once

// The quick reaction slots of one chat screen: the defaults until the stored
// list is read when the screen starts, then whatever the editor saves. The
// store's failures never surface: a failed read keeps the defaults, a failed
// write keeps the new slots for as long as the screen lives.

#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QStringList>

namespace nolu {

class QuickReactions : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QStringList emojis READ emojis NOTIFY emojisChanged)

public:
    static inline const QString kSettingsKey = QStringLiteral("nolu_quick_reactions");

    // Reads the stored slots at once.
    explicit QuickReactions(QObject *parent = nullptr);

    static QStringList defaults();
    // The editor's choice, in its fixed order.
    static QStringList choices();

    QStringList emojis() const { return m_emojis; }

    // Takes the stored list when one is stored and not empty.
    Q_INVOKABLE void load();
    // Makes `list` the slots, then stores it.
    Q_INVOKABLE void save(const QStringList &list);

Q_SIGNALS:
    void emojisChanged();

private:
    void set(const QStringList &list);
    QStringList m_emojis;
};

// The slot editor's working copy and selection; nothing reaches the slots
// until saveTo().
class QuickReactionsEditor : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QStringList emojis READ emojis NOTIFY changed)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY changed)
    Q_PROPERTY(QString selectionLabel READ selectionLabel NOTIFY changed)
    Q_PROPERTY(QStringList choices READ choices CONSTANT)

public:
    explicit QuickReactionsEditor(QObject *parent = nullptr) : QObject(parent) {}

    QStringList emojis() const { return m_working; }
    int selectedIndex() const { return m_index; }
    QString selectionLabel() const;
    QStringList choices() const { return QuickReactions::choices(); }

    // A fresh working copy of `current`, slot 1 selected.
    Q_INVOKABLE void begin(const QStringList &current);
    Q_INVOKABLE void selectSlot(int index);
    // Puts `emoji` into the selected slot and selects the next one (after the
    // last, the first).
    Q_INVOKABLE void pick(const QString &emoji);
    Q_INVOKABLE void resetDefaults();
    // Saves the working copy into `target` and tells the user.
    Q_INVOKABLE void saveTo(nolu::QuickReactions *target);

Q_SIGNALS:
    void changed();

private:
    QStringList m_working;
    int m_index = 0;
};

} // namespace nolu
