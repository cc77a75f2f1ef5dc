#pragma once

// Reads QR codes from a picture file with ZXing.

#include <QCoroTask>
#include <QImage>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

namespace nolu {

class QrCodeReader {
public:
    // The texts of the QR codes found, in the reader's order; empty when the
    // picture holds none. Throws std::runtime_error when the file is not a
    // readable picture.
    static QStringList readFile(const QString &path);
    static QStringList readImage(const QImage &image);
};

// One picture file chosen by the user in the file dialog, where it lies;
// none when cancelled or when no file dialog is available.
QCoro::Task<std::optional<QString>> choosePictureFile();

} // namespace nolu
