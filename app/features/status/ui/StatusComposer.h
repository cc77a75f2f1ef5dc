#pragma once

// The text status composer's state for one opening: background gradient,
// text size step, alignment, the text with its 700-character limit (user-
// perceived characters) and counter, and posting.

#include <QColor>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QVariantList>

#include "features/status/ui/StatusScreenController.h"

namespace nolu {


class StatusComposer : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(nolu::StatusScreenController *screen READ screen WRITE setScreen NOTIFY screenChanged)
    Q_PROPERTY(int gradientIndex READ gradientIndex WRITE selectGradient NOTIFY changed)
    Q_PROPERTY(QVariantList gradients READ gradients CONSTANT)
    Q_PROPERTY(QColor gradientFrom READ gradientFrom NOTIFY changed)
    Q_PROPERTY(QColor gradientTo READ gradientTo NOTIFY changed)
    Q_PROPERTY(QString sizeLabel READ sizeLabel NOTIFY changed)
    Q_PROPERTY(int fontSize READ fontSize NOTIFY changed)
    Q_PROPERTY(int alignment READ alignment NOTIFY changed)
    Q_PROPERTY(QString alignmentIcon READ alignmentIcon NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
    Q_PROPERTY(int count READ count NOTIFY textChanged)
    Q_PROPERTY(QString counterText READ counterText NOTIFY textChanged)
    Q_PROPERTY(bool counterRed READ counterRed NOTIFY textChanged)
    Q_PROPERTY(bool posting READ posting NOTIFY postingChanged)

public:
    static constexpr int kLimit = 700;
    static constexpr int kRedFrom = 651;

    explicit StatusComposer(QObject *parent = nullptr);

    StatusScreenController *screen() const { return m_screen; }
    void setScreen(StatusScreenController *screen);
    int gradientIndex() const { return m_gradient; }
    void selectGradient(int index);
    QVariantList gradients() const;
    QColor gradientFrom() const;
    QColor gradientTo() const;
    int sizeStep() const { return m_sizeStep; }
    QString sizeLabel() const;
    int fontSize() const;
    int alignment() const; // Qt::AlignHCenter, Qt::AlignLeft or Qt::AlignRight
    QString alignmentIcon() const;
    QString text() const { return m_text; }
    // UTF-16 code units, as the counter shows.
    int count() const { return int(m_text.size()); }
    QString counterText() const { return QStringLiteral("%1/%2").arg(count()).arg(kLimit); }
    bool counterRed() const { return count() >= kRedFrom; }
    bool posting() const { return m_posting; }

    Q_INVOKABLE void nextSize();
    Q_INVOKABLE void nextAlignment();
    // Takes the field's text; gives it back cut to the limit, which the field
    // then shows.
    Q_INVOKABLE QString setText(const QString &text);
    Q_INVOKABLE void post();
    QCoro::Task<> postTask();
    // The photo-library button.
    Q_INVOKABLE void pickPhoto();
    QCoro::Task<> pickPhotoTask();

    static int graphemeCount(const QString &text);
    static QString limitGraphemes(const QString &text, int limit);

Q_SIGNALS:
    void screenChanged();
    void changed();
    void textChanged();
    void postingChanged();
    // The composer closes (after a post, or to post a picked photo).
    void closeRequested();

private:
    QPointer<StatusScreenController> m_screen;
    int m_gradient = 0;
    int m_sizeStep = 1;
    int m_alignStep = 0; // centre, left, right
    QString m_text;
    bool m_posting = false;
};

} // namespace nolu
