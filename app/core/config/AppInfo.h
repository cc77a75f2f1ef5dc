#pragma once

// The product's name and version as the build carries them, for screens
// (the welcome pane's pill, the window's icon): one value everywhere.

#include <QObject>
#include <QQmlEngine>
#include <QString>

namespace nolu {

class AppInfo : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString versionName READ versionName CONSTANT)
    Q_PROPERTY(QString buildNumber READ buildNumber CONSTANT)
    Q_PROPERTY(QString productName READ productName CONSTANT)
    Q_PROPERTY(QString iconSource READ iconSource CONSTANT)
public:
    using QObject::QObject;
    // "0.0.46" of the build's "0.0.46+46".
    static QString versionName();
    static QString buildNumber();
    static QString productName();
    // The application icon in the module's resources.
    static QString iconSource() { return QStringLiteral("qrc:/assets/icons/icon.svg"); }
};

} // namespace nolu
