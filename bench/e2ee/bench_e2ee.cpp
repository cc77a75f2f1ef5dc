// Encrypts and decrypts 100,000 texts of 200 bytes and prints the throughput
// of plain text bytes, to compare with `openssl speed -evp aes-128-ctr`.

#include "core/services/E2eeService.h"

#include <QElapsedTimer>
#include <QList>
#include <QRandomGenerator>

#include <cstdio>
#include <limits>

int main(int argc, char **argv)
{
    const int count = argc > 1 ? atoi(argv[1]) : 100000;
    constexpr int kBytes = 200;
    nolu::E2eeService service(QStringLiteral("BenchSalt_0123456789_abcdefghijk"));

    QList<QString> texts;
    texts.reserve(count);
    QRandomGenerator rng(42);
    for (int i = 0; i < count; ++i) {
        QString t(kBytes, Qt::Uninitialized);
        for (QChar &c : t)
            c = QChar(u'a' + char16_t(rng.bounded(26)));
        texts << t;
    }
    const QString conv = QStringLiteral("7d9f4c7e-1c1a-4d37-9a55-0b5f2a3c4d5e");

    // Three rounds; the first one also pays for the page faults of fresh
    // memory, so the best round is reported.
    qint64 encNs = std::numeric_limits<qint64>::max();
    qint64 decNs = std::numeric_limits<qint64>::max();
    int mismatches = 0;
    for (int round = 0; round < 3; ++round) {
        QList<QString> payloads;
        payloads.reserve(count);
        QElapsedTimer timer;
        timer.start();
        for (const QString &t : std::as_const(texts))
            payloads << service.encryptMessage(t, conv).value_or(QString());
        encNs = std::min(encNs, timer.nsecsElapsed());

        timer.restart();
        for (int i = 0; i < count; ++i)
            mismatches += service.decryptMessage(payloads[i], conv) != texts[i];
        decNs = std::min(decNs, timer.nsecsElapsed());
    }

    // The cipher stage alone (new counter per text, cached key), the part
    // that `openssl speed` measures.
    const QByteArray key = service.deriveConversationKey(conv);
    const QByteArray iv(nolu::E2eeService::kIvLength, '\x5a');
    const QByteArray block = texts.front().toUtf8();
    qint64 cipherNs = std::numeric_limits<qint64>::max();
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < count; ++i)
            mismatches += service.applyKeystream(key, iv, block)->size() != kBytes;
        cipherNs = std::min(cipherNs, timer.nsecsElapsed());
    }

    const double mb = double(count) * kBytes / 1e6;
    printf("texts: %d x %d bytes, mismatches: %d\n", count, kBytes, mismatches);
    printf("encrypt: %8.1f ms  %7.1f MB/s  %6.2f us/text\n", encNs / 1e6, mb / (encNs / 1e9), encNs / 1e3 / count);
    printf("decrypt: %8.1f ms  %7.1f MB/s  %6.2f us/text\n", decNs / 1e6, mb / (decNs / 1e9), decNs / 1e3 / count);
    printf("cipher:  %8.1f ms  %7.1f MB/s  %6.2f us/text (keystream only)\n", cipherNs / 1e6,
           mb / (cipherNs / 1e9), cipherNs / 1e3 / count);
    printf("both:    %8.1f ms  %7.1f MB/s (plain bytes through both directions)\n", (encNs + decNs) / 1e6,
           2 * mb / ((encNs + decNs) / 1e9));
    return mismatches == 0 ? 0 : 1;
}
