#pragma once

// The app shell as a QML item: builds its state from the shared providers
// when the QML is complete and starts the share service after the first frame.

#include "app/NoluAppState.h"

#include <QQuickItem>
#include <memory>

namespace nolu {

class NoluApp : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString locale READ locale CONSTANT)
public:
    explicit NoluApp(QQuickItem *parent = nullptr);
    ~NoluApp() override;

    QString title() const { return QStringLiteral("NOLU"); }
    QString locale() const { return QStringLiteral("en_US"); }
    NoluAppState *state() const { return m_state.get(); }

protected:
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData &data) override;

private:
    void watchFirstFrame();
    std::unique_ptr<NoluAppState> m_state;
    QMetaObject::Connection m_frame;
    bool m_firstFrameSeen = false;
};

} // namespace nolu
