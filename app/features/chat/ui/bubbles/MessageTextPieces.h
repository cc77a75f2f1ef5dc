#pragma once

// The whole of a long message text for the full-text view, as pieces of a
// couple of thousand characters: the view lays out only the pieces in sight,
// so a text of any length opens and scrolls at once.

#include <QAbstractListModel>
#include <QList>
#include <QQmlEngine>
#include <QString>

namespace nolu {

class MessageTextPieces : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool dark READ dark WRITE setDark NOTIFY darkChanged)
    Q_PROPERTY(int length READ length NOTIFY textChanged)
public:
    enum Role {
        PieceRole = Qt::UserRole + 1,
        HtmlRole,
        HasLinksRole
    };

    explicit MessageTextPieces(QObject *parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString &text);
    bool dark() const { return m_dark; }
    void setDark(bool dark);
    int length() const { return int(m_text.size()); }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    static constexpr qsizetype kPieceChars = 2000;

Q_SIGNALS:
    void textChanged();
    void darkChanged();

private:
    QString piece(int row) const;

    QString m_text;
    QList<qsizetype> m_starts;
    bool m_dark = false;
};

} // namespace nolu
