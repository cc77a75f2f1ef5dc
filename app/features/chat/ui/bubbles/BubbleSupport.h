#pragma once

// What the bubble components ask of C++ (QML singleton "Bubbles"): texts,
// sizes and colours from BubbleRules, and the actions on links and media.

#include <QColor>
#include <QCoroTask>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QVariantMap>

namespace nolu {

class BubbleSupport : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Bubbles)
    QML_SINGLETON
    // Colours the bubbles give meaning to.
    Q_PROPERTY(QColor missedColor READ missedColor CONSTANT)
    Q_PROPERTY(QColor readTickColor READ readTickColor CONSTANT)
    Q_PROPERTY(QColor voiceCircleTheirs READ voiceCircleTheirs CONSTANT)
public:
    explicit BubbleSupport(QObject *parent = nullptr);
    static BubbleSupport *create(QQmlEngine *, QJSEngine *);

    static QColor missedColor() { return QColor(0xFF, 0x52, 0x52); }
    static QColor readTickColor() { return QColor(0x34, 0xB7, 0xF1); }
    static QColor voiceCircleTheirs() { return QColor(0x00, 0x80, 0x69); }
    static QColor linkColor(bool isMe, bool isDark);

    Q_INVOKABLE QString formatTime(const QVariant &createdAt) const;
    // {isVideo, isMissed, isGroup, canJoin, canCallBack, title, status}
    Q_INVOKABLE QVariantMap callInfo(const QVariant &text, bool groupConversation) const;
    Q_INVOKABLE QString callStatusText(const QString &text, bool isMissed) const;
    // What a bubble draws of a message text, in one pass over its beginning
    // only: {text (the shown part), cut (a "Read more" follows), links,
    // html (the escaped paragraph with its links, when it has any),
    // firstLink}. Plain text needs no rich text.
    Q_INVOKABLE QVariantMap textView(const QString &text, bool isMe, bool isDark) const;
    // The bubbles' line height (1.35) on a plain-text TextEdit's document,
    // which has no property for it.
    Q_INVOKABLE void spaceLines(QObject *textDocument) const;
    Q_INVOKABLE bool hasLinks(const QString &text) const;
    Q_INVOKABLE QString firstLink(const QString &text) const;
    Q_INVOKABLE QString richText(const QString &text, bool isMe, bool isDark) const;
    Q_INVOKABLE QColor linkColorFor(bool isMe, bool isDark) const { return linkColor(isMe, isDark); }
    Q_INVOKABLE double bubbleMaxWidth(double windowWidth) const;
    Q_INVOKABLE double imageMaxSide(double windowWidth) const;
    Q_INVOKABLE QString mediaAddress(const QString &mediaId) const;
    // The reaction chips a bubble draws of `reactions` (the chips offered, as
    // the list model gives them) when the message has `total` reactions and a
    // row is `rowWidth` wide: {rows: [[chip...]...], more: N}, at most
    // bubbles::kChipRows rows with the "+N" chip last when reactions are left.
    Q_INVOKABLE QVariantMap reactionChips(const QVariantList &reactions, int total, double rowWidth,
                                          const QString &fontFamily) const;
    // {icon, tone}: tone is "read", "muted" or "error".
    Q_INVOKABLE QVariantMap statusSign(const QString &status) const;

    // A tapped link: the browser, else the in-app page screen while
    // `context` is still shown. Anything but an http(s) address does nothing.
    Q_INVOKABLE void openLink(QObject *context, const QString &link);
    Q_INVOKABLE void openImage(QObject *context, const QString &mediaId);
    Q_INVOKABLE void saveImage(QObject *context, const QString &mediaId);

    static QCoro::Task<bool> openLinkNow(QObject *context, QString link);
};

} // namespace nolu
