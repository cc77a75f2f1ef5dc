#pragma once

// Picking one still image for a profile photo: from a file (the gallery) or,
// where the machine has one, from a camera. The picked image is scaled down to
// fit the given box and stored as a JPEG in the app's temporary folder.
//
//   auto image = co_await imagePickerProvider().pick(ImageSource::Gallery);
//   if (image) api.uploadFile("/users/me/avatar", image->path, "avatar");
//
// QML reaches it through the ImagePickerService singleton below.

#include <QByteArray>
#include <QCoroQmlTask>
#include <QCoroTask>
#include <QImage>
#include <QObject>
#include <QQmlEngine>
#include <QSize>
#include <QString>

#include <optional>
#include <stdexcept>

namespace nolu {

enum class ImageSource {
    Camera,
    Gallery
};

struct PickedImage {
    QString path;     // the scaled JPEG on disk
    QString fileName; // its last path component
    QByteArray bytes; // the same JPEG in memory
    QSize size;
};

struct PickOptions {
    QSize maxSize{800, 800};
    int quality = 85;
};

// The user chose a file that is not an image we can read; what() is the
// text to show.
class UnreadableImage : public std::runtime_error {
public:
    UnreadableImage();
};

class ImagePicker {
public:
    virtual ~ImagePicker() = default;
    virtual bool hasCamera() const = 0;
    // None when the user cancels, the source is unavailable or the image
    // cannot be stored; throws UnreadableImage for a chosen file that is
    // not a readable image, so the screen can say so.
    virtual QCoro::Task<std::optional<PickedImage>> pick(ImageSource source, PickOptions options = {}) = 0;

    // Where the file dialog opens: the user's pictures folder, else home.
    static QString picturesFolder();

    // Scales `image` to fit `options.maxSize` (never up), encodes it as JPEG
    // at `options.quality` and writes it under the temporary folder; none when
    // the image is empty or cannot be written.
    static std::optional<PickedImage> storeScaled(const QImage &image, const PickOptions &options);
    static QString temporaryFolder();
};

// Files through the file dialog plug-in; a camera through the media kit (Qt
// Multimedia) when one is attached, reported unavailable otherwise.
class DesktopImagePicker : public ImagePicker {
public:
    bool hasCamera() const override;
    QCoro::Task<std::optional<PickedImage>> pick(ImageSource source, PickOptions options = {}) override;

private:
    QCoro::Task<std::optional<QImage>> fromGallery();
    QCoro::Task<std::optional<QImage>> fromCamera();
};

ImagePicker &imagePickerProvider();

// QML face of the picker: `pick(source)` resolves to {"path", "url",
// "fileName"} or null.
class ImagePickerService : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool cameraAvailable READ cameraAvailable CONSTANT)
public:
    enum Source {
        Camera = int(ImageSource::Camera),
        Gallery = int(ImageSource::Gallery)
    };
    Q_ENUM(Source)

    using QObject::QObject;
    bool cameraAvailable() const { return imagePickerProvider().hasCamera(); }
    Q_INVOKABLE QCoro::QmlTask pick(int source);

    static QVariant toVariant(const std::optional<PickedImage> &image);
};

} // namespace nolu
