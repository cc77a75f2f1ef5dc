#pragma once

#include <QColor>
#include <QObject>
#include <QQmlEngine>
#include <QSize>
#include <QUrl>

#include <functional>

namespace nolu {

// What the avatar and protected image components ask of C++: initials and
// their colours, address rules, provider sources and the token generation.
class ImageSupport : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Images)
    QML_SINGLETON
    // A JS number to QML, which has no 64-bit integer type.
    Q_PROPERTY(double tokenGeneration READ tokenGeneration NOTIFY tokenChanged)
    Q_PROPERTY(bool hasToken READ hasToken NOTIFY tokenChanged)
    Q_PROPERTY(double failureGeneration READ failureGeneration NOTIFY failuresChanged)
public:
    // Installs the protected image provider in `engine` (when given).
    explicit ImageSupport(QQmlEngine *engine, QObject *parent = nullptr);
    static ImageSupport *create(QQmlEngine *engine, QJSEngine *);

    quint64 tokenGeneration() const;
    bool hasToken() const;
    quint64 failureGeneration() const;

    Q_INVOKABLE QString initials(const QString &name) const;
    Q_INVOKABLE QColor initialsColor(const QString &name) const;
    Q_INVOKABLE QString letter(const QString &name) const;
    // The address of a picture, or empty when `image` names none (not http...).
    Q_INVOKABLE QString pictureAddress(const QString &image) const;
    // The address of an image: the media address of an id, else the text itself.
    Q_INVOKABLE QString networkAddress(const QString &image) const;
    // `generation` is tokenGeneration, passed so bindings follow it.
    Q_INVOKABLE QString source(const QString &address, const QString &shape, int radius, const QString &fit,
                               quint64 generation) const;
    // An image's `sourceSize` (a QSize, where Qt.size makes a QSizeF), rounded
    // the way QML converts one to the other.
    Q_INVOKABLE QSize pixelSize(double width, double height) const { return QSizeF(width, height).toSize(); }
    // Why the download of `address` failed this session, or empty; views do
    // not ask for it again until retry(). `generation` is failureGeneration.
    Q_INVOKABLE QString failureOf(const QString &address, quint64 generation) const;
    // The person's Retry: the next view of `address` fetches it again.
    Q_INVOKABLE void retry(const QString &address) const;
    // The media cache's file for `address` as a file URL, or an empty URL.
    Q_INVOKABLE QUrl cachedFile(const QString &address) const;
    Q_INVOKABLE void showPhoto(QObject *context, const QString &title, const QString &address,
                               const QString &tag = QString()) const;

    // The photo viewer that showPhoto opens, installed by the screen that owns it at start-up.
    using PhotoOpener = std::function<void(QObject *context, const QString &title, const QString &address,
                                           const QString &tag)>;
    static void setPhotoOpener(PhotoOpener opener);

Q_SIGNALS:
    void tokenChanged();
    void failuresChanged();
};

} // namespace nolu
