#pragma once

// The help screen's questions and its support address.

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace nolu {

class HelpController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantList faqs READ faqs CONSTANT)
    Q_PROPERTY(QString supportEmail READ supportEmail CONSTANT)
public:
    using QObject::QObject;
    // Six {"q", "a"} maps, in order.
    static QVariantList faqs();
    static QString supportEmail();
    // Copies the address and says so for 4 s.
    Q_INVOKABLE void copySupportEmail();
};

} // namespace nolu
