/*
 * Plays a recorder through files: start leaves an empty one at the target, stop fills it with
 * recordedBytes bytes and returns its path, and cancel deletes it. The running flag links them, so
 * a stop with no recording under way returns nullopt.
 */
#include "support/fakes/FakeAudioCapture.h"

#include <QCoroSignal>
#include <QFile>

#include <stdexcept>

namespace nolu::test {

QCoro::Task<bool> FakeAudioCapture::hasPermission()
{
    calls << QStringLiteral("permission");
    if (holdPermission)
        co_await qCoro(this, &FakeAudioCapture::released);
    // Read after the wait, so a test can still change the answer before it calls release().
    co_return bool(permitted);
}

QCoro::Task<void> FakeAudioCapture::start(Config config, QString target)
{
    calls << QStringLiteral("start");
    lastConfig = config;
    path = target;
    // Set before the hold, so a stop or cancel arriving during a pending start acts on the file.
    running = true;
    QFile file(target);
    file.open(QIODevice::WriteOnly); // a recorder creates its file as it starts
    file.close();
    if (holdStart)
        co_await qCoro(this, &FakeAudioCapture::released);
    if (startFails) {
        running = false;
        throw std::runtime_error("the device is gone");
    }
}

QCoro::Task<std::optional<QString>> FakeAudioCapture::stop()
{
    calls << QStringLiteral("stop");
    if (!running)
        co_return std::nullopt;
    running = false;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(QByteArray(recordedBytes, '\x55'));
    file.close();
    co_return std::optional<QString>(path);
}

QCoro::Task<void> FakeAudioCapture::cancel()
{
    calls << QStringLiteral("cancel");
    if (running)
        QFile::remove(path);
    running = false;
    co_return;
}

} // namespace nolu::test
