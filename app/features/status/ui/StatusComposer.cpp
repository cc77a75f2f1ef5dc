/*
 * Keeps the choices made while a text status is written, then sends it. Text enters through
 * setText, which cuts it to the limit by user-perceived characters; size and alignment shape the
 * display, while a post carries just the trimmed text and the gradient. Posting borrows the API
 * client of the screen, and a picked photo is handed to that screen for upload, so both need
 * setScreen first. The coroutines can outlive this object and recheck QPointers after waiting.
 */
#include "features/status/ui/StatusComposer.h"

#include "core/async/Async.h"
#include "core/ui/SnackBarHost.h"
#include "features/status/data/StatusApi.h"
#include "features/status/ui/StatusScreenController.h"

#include <QTextBoundaryFinder>

#include <array>

namespace nolu {

namespace {
struct SizeStep {
    const char *label;
    int pixels;
};
constexpr std::array<SizeStep, 4> kSizes{{{"S", 18}, {"M", 24}, {"L", 32}, {"XL", 44}}};
// The order must match the cases in alignmentIcon, since m_alignStep indexes both.
constexpr std::array<int, 3> kAlignments{Qt::AlignHCenter, Qt::AlignLeft, Qt::AlignRight};
const QColor kPostFailedBackground(0xFFEA0038U);
} // namespace

StatusComposer::StatusComposer(QObject *parent) : QObject(parent) {}

void StatusComposer::setScreen(StatusScreenController *screen)
{
    if (screen == m_screen)
        return;
    m_screen = screen;
    Q_EMIT screenChanged();
}

void StatusComposer::selectGradient(int index)
{
    // This range check lets the colour getters and postTask use m_gradient unchecked.
    if (index < 0 || index >= int(status_gradients::all().size()) || index == m_gradient)
        return;
    m_gradient = index;
    Q_EMIT changed();
}

QVariantList StatusComposer::gradients() const
{
    QVariantList list;
    for (const auto &g : status_gradients::all())
        list << QVariantMap{{QStringLiteral("from"), g.from}, {QStringLiteral("to"), g.to}};
    return list;
}

QColor StatusComposer::gradientFrom() const
{
    return status_gradients::all()[m_gradient].from;
}

QColor StatusComposer::gradientTo() const
{
    return status_gradients::all()[m_gradient].to;
}

QString StatusComposer::sizeLabel() const
{
    return QString::fromLatin1(kSizes[m_sizeStep].label);
}

int StatusComposer::fontSize() const
{
    return kSizes[m_sizeStep].pixels;
}

int StatusComposer::alignment() const
{
    return kAlignments[m_alignStep];
}

QString StatusComposer::alignmentIcon() const
{
    switch (m_alignStep) {
    case 1: return QStringLiteral("format_align_left");
    case 2: return QStringLiteral("format_align_right");
    default: return QStringLiteral("format_align_center");
    }
}

void StatusComposer::nextSize()
{
    // Wraps after the last step: from XL, (3 + 1) % 4 gives 0, which is S.
    m_sizeStep = (m_sizeStep + 1) % int(kSizes.size());
    Q_EMIT changed();
}

void StatusComposer::nextAlignment()
{
    m_alignStep = (m_alignStep + 1) % int(kAlignments.size());
    Q_EMIT changed();
}

int StatusComposer::graphemeCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int n = 0;
    while (finder.toNextBoundary() > 0)
        ++n;
    return n;
}

// Cuts at a grapheme boundary, so a surrogate pair is not split: for "a", a two-unit emoji and "b"
// with limit 2, the boundaries are 1 and 3, and left(3) keeps the emoji whole.
QString StatusComposer::limitGraphemes(const QString &text, int limit)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int n = 0;
    qsizetype at = 0;
    while (n < limit) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            return text;
        at = next;
        ++n;
    }
    return at >= text.size() ? text : text.left(at);
}

QString StatusComposer::setText(const QString &text)
{
    const QString kept = limitGraphemes(text, kLimit);
    if (kept != m_text) {
        m_text = kept;
        Q_EMIT textChanged();
    }
    // Returned even when m_text did not change: a character typed past the limit raises no
    // textChanged, and the field drops it through this value.
    return kept;
}

void StatusComposer::post()
{
    async::spawn(postTask(), "StatusComposer");
}

QCoro::Task<> StatusComposer::postTask()
{
    const QString text = m_text.trimmed();
    // Text of spaces alone counts as empty, and a post under way blocks a second one.
    if (text.isEmpty() || m_posting || !m_screen)
        co_return;
    m_posting = true;
    Q_EMIT postingChanged();
    QPointer<StatusComposer> self(this);
    QPointer<StatusScreenController> screen(m_screen);
    std::optional<QString> failure;
    try {
        StatusApi api(screen->api());
        QString background = status_gradients::background(m_gradient);
        co_await api.postText(text, std::move(background));
    } catch (const std::exception &e) {
        failure = statusErrorText(e);
    }
    // After a success m_posting stays true, so this composer takes no further post while it
    // closes.
    if (!failure) {
        if (screen)
            screen->reload();
        if (self)
            Q_EMIT self->closeRequested();
        co_return;
    }
    // The text is kept and posting is allowed again, so the user can retry.
    if (self) {
        m_posting = false;
        Q_EMIT postingChanged();
    }
    if (screen) {
        SnackBarSpec spec;
        spec.message = QStringLiteral("Post failed: ") + *failure;
        spec.background = kPostFailedBackground;
        spec.textColor = Qt::white;
        snackBarHostProvider().show(std::move(spec));
    }
}

void StatusComposer::pickPhoto()
{
    async::spawn(pickPhotoTask(), "StatusComposer");
}

QCoro::Task<> StatusComposer::pickPhotoTask()
{
    QPointer<StatusComposer> self(this);
    const auto path = co_await StatusScreenController::choose(false);
    if (!self || !path || !m_screen)
        co_return;
    // Taken before closeRequested, whose handler may destroy this composer; no member is touched
    // after the signal.
    QPointer<StatusScreenController> screen(m_screen);
    // The typed text is not a caption: it is dropped with the composer.
    Q_EMIT closeRequested();
    if (screen)
        async::spawn(screen->uploadImageStatus(*path), "StatusScreen");
}

} // namespace nolu
