#pragma once

#include <QColor>
#include <QObject>
#include <optional>

namespace nolu::engine {

// The system's accent colour, where the system has one.
class AccentColorPlugin : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    static constexpr const char *kRegistrationName = "accent_color";

    // No value when the system offers no accent colour.
    virtual std::optional<QColor> accentColor() const = 0;

Q_SIGNALS:
    void accentColorChanged();
};

} // namespace nolu::engine
