// Encrypts and decrypts 100,000 texts of 200 bytes, prints the throughput of
// plain text bytes and each stage of the path alone, and sets it beside
// `openssl speed -evp aes-128-ctr` run on the same machine.
//
// Run: out/bench_e2ee [--count N] [--rounds R] [--no-openssl] [--ascii-only]
// (--ascii-only: just the compared figure, e.g. for a profile)
//
// The first round writes 100,000 payloads into fresh memory (page faults
// included: "cold"); later rounds replace them one by one, as a client does
// that encrypts a message, sends it and drops it ("steady"). The medians of
// the steady rounds are the figures of a try.
//
// This machine's speed drifts over seconds, so the target is judged on pairs:
// right after each steady round, openssl speed's own loop (EVP_EncryptUpdate
// of AES-128-CTR over one 256-byte buffer, the same library) runs here over
// as many bytes, and the median of the per-round ratios is compared. The
// command itself runs once after each of three tries, and the best of both
// sides is set beside it. Other work sharing the core slows this path, which
// is bound by throughput, more than openssl's loop: the printed range of the
// per-round ratios shows such a run.

#include "core/services/E2eeCodec.h"
#include "core/services/E2eeService.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {
constexpr int kBytes = 200;
constexpr int kOpensslBlock = 256;

template <typename T>
T median(std::vector<T> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? T() : v[v.size() / 2];
}

struct Timing {
    std::vector<qint64> ns;
    qint64 median() const { return ::median(ns); }
};

qint64 timeOnce(const std::function<void()> &body)
{
    QElapsedTimer timer;
    timer.start();
    body();
    return timer.nsecsElapsed();
}

Timing timeRounds(int rounds, const std::function<void()> &body)
{
    Timing t;
    for (int r = 0; r < rounds; ++r)
        t.ns.push_back(timeOnce(body));
    return t;
}

double mbPerSecond(qint64 ns, double bytes)
{
    return ns > 0 ? bytes / 1e6 / (double(ns) / 1e9) : 0;
}

// The AES-128-CTR figures of `openssl speed` in MB/s per block size, empty
// when it cannot be run.
QList<double> opensslSpeed(QString &line, int onlyBlock = 0)
{
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty())
        return {};
    QProcess process;
    QStringList args{QStringLiteral("speed"), QStringLiteral("-evp"), QStringLiteral("aes-128-ctr"),
                     QStringLiteral("-seconds"), QStringLiteral("1")};
    if (onlyBlock > 0)
        args << QStringLiteral("-bytes") << QString::number(onlyBlock);
    process.start(openssl, args);
    if (!process.waitForFinished(120000))
        return {};
    const QStringList lines = QString::fromLocal8Bit(process.readAllStandardOutput()).split(QLatin1Char('\n'));
    for (const QString &l : lines) {
        if (!l.startsWith(QLatin1String("AES-128-CTR")))
            continue;
        line = l.simplified();
        QList<double> out;
        const QStringList fields = line.split(QLatin1Char(' ')).mid(1);
        for (QString f : fields) {
            if (f.endsWith(QLatin1Char('k')))
                f.chop(1);
            out << f.toDouble() / 1000; // openssl prints 1000s of bytes per second
        }
        return out;
    }
    return {};
}

QList<QString> makeTexts(int count, bool ascii)
{
    QList<QString> texts;
    texts.reserve(count);
    QRandomGenerator rng(42);
    for (int i = 0; i < count; ++i) {
        // 200 UTF-8 bytes: 200 ASCII letters, or 100 Cyrillic ones.
        QString t(ascii ? kBytes : kBytes / 2, Qt::Uninitialized);
        for (QChar &c : t)
            c = ascii ? QChar(u'a' + char16_t(rng.bounded(26))) : QChar(u'а' + char16_t(rng.bounded(32)));
        texts << t;
    }
    return texts;
}

// `openssl speed -evp aes-128-ctr -bytes 256`'s loop: one buffer encrypted
// in place over and over.
class OpensslLoop {
public:
    OpensslLoop()
    {
        const unsigned char key[16] = {}, iv[16] = {};
        m_cipher = EVP_CIPHER_fetch(nullptr, "AES-128-CTR", nullptr);
        m_ctx = EVP_CIPHER_CTX_new();
        m_ok = m_cipher && m_ctx && EVP_EncryptInit_ex2(m_ctx, m_cipher, key, iv, nullptr) == 1;
    }
    ~OpensslLoop()
    {
        EVP_CIPHER_CTX_free(m_ctx);
        EVP_CIPHER_free(m_cipher);
    }
    OpensslLoop(const OpensslLoop &) = delete;
    OpensslLoop &operator=(const OpensslLoop &) = delete;

    // Nanoseconds per byte over at least `bytes` bytes; 0 when it cannot run.
    double nsPerByte(qint64 bytes)
    {
        if (!m_ok)
            return 0;
        const qint64 calls = (bytes + kOpensslBlock - 1) / kOpensslBlock;
        int written = 0;
        const qint64 ns = timeOnce([&] {
            for (qint64 i = 0; i < calls; ++i)
                EVP_EncryptUpdate(m_ctx, m_buffer, &written, m_buffer, kOpensslBlock);
        });
        return double(ns) / double(calls * kOpensslBlock);
    }

private:
    EVP_CIPHER *m_cipher = nullptr;
    EVP_CIPHER_CTX *m_ctx = nullptr;
    bool m_ok = false;
    unsigned char m_buffer[kOpensslBlock] = {};
};

struct Directions {
    Timing encrypt, decrypt;
    qint64 coldEncrypt = 0, coldDecrypt = 0;
    int mismatches = 0;
    // Per steady round: our time per plain byte over openssl's loop's, and
    // that loop's speed.
    std::vector<double> ratios, referenceMb;
};

Directions run(nolu::E2eeService &service, const QList<QString> &texts, const QString &conv, int rounds,
               OpensslLoop *reference = nullptr)
{
    Directions d;
    const auto count = texts.size();
    QList<QString> payloads(count);
    QList<QString> plains(count);
    for (int round = 0; round < rounds + 1; ++round) {
        const qint64 enc = timeOnce([&] {
            for (qsizetype i = 0; i < count; ++i)
                payloads[i] = service.encryptMessage(texts[i], conv).value_or(QString());
        });
        const qint64 dec = timeOnce([&] {
            for (qsizetype i = 0; i < count; ++i)
                plains[i] = service.decryptMessage(payloads[i], conv);
        });
        d.mismatches += int(std::count_if(plains.cbegin(), plains.cend(),
                                          [&, i = qsizetype(0)](const QString &p) mutable { return p != texts[i++]; }));
        if (round == 0) {
            d.coldEncrypt = enc;
            d.coldDecrypt = dec;
        } else {
            d.encrypt.ns.push_back(enc);
            d.decrypt.ns.push_back(dec);
            const qint64 bytes = 2 * count * kBytes;
            if (const double perByte = reference ? reference->nsPerByte(bytes) : 0; perByte > 0) {
                d.ratios.push_back(double(enc + dec) / double(bytes) / perByte);
                d.referenceMb.push_back(1e3 / perByte);
            }
        }
    }
    return d;
}

void printDirections(const char *label, const Directions &d, qsizetype count)
{
    const double bytes = double(count) * kBytes;
    const qint64 enc = d.encrypt.median(), dec = d.decrypt.median();
    printf("%s\n", label);
    printf("  encrypt  %7.1f ms  %7.1f MB/s  %6.1f ns/text   (cold round %7.1f MB/s)\n", enc / 1e6,
           mbPerSecond(enc, bytes), double(enc) / count, mbPerSecond(d.coldEncrypt, bytes));
    printf("  decrypt  %7.1f ms  %7.1f MB/s  %6.1f ns/text   (cold round %7.1f MB/s)\n", dec / 1e6,
           mbPerSecond(dec, bytes), double(dec) / count, mbPerSecond(d.coldDecrypt, bytes));
    printf("  both     %7.1f ms  %7.1f MB/s (plain bytes through both directions)\n", (enc + dec) / 1e6,
           mbPerSecond(enc + dec, 2 * bytes));
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    int count = 100000;
    int rounds = 7;
    bool withOpenssl = true;
    bool asciiOnly = false;
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--count") && i + 1 < args.size())
            count = args[++i].toInt();
        else if (args[i] == QLatin1String("--rounds") && i + 1 < args.size())
            rounds = std::max(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--no-openssl"))
            withOpenssl = false;
        else if (args[i] == QLatin1String("--ascii-only"))
            asciiOnly = true;
    }

    nolu::E2eeService service(QStringLiteral("BenchSalt_0123456789_abcdefghijk"));
    const QString conv = QStringLiteral("7d9f4c7e-1c1a-4d37-9a55-0b5f2a3c4d5e");
    const QList<QString> ascii = makeTexts(count, true);
    const QList<QString> cyrillic = makeTexts(count, false);

    printf("texts: %d x %d UTF-8 bytes, medians of %d steady rounds after one cold round\n", count, kBytes, rounds);
    // Three tries, each followed by one second of `openssl speed` at 256
    // bytes; every steady round is paired with openssl's loop run here.
    constexpr int kTries = 3;
    Directions main;
    qint64 bestBoth = 0;
    double bestReference = 0;
    std::vector<double> ratios;
    OpensslLoop loop;
    for (int t = 0; t < (withOpenssl && !asciiOnly ? kTries : 1); ++t) {
        const Directions d = run(service, ascii, conv, rounds, withOpenssl ? &loop : nullptr);
        ratios.insert(ratios.end(), d.ratios.begin(), d.ratios.end());
        const qint64 both = d.encrypt.median() + d.decrypt.median();
        const int mismatches = main.mismatches + d.mismatches;
        if (bestBoth == 0 || both < bestBoth) {
            bestBoth = both;
            // The cold round is the first try's: later ones reuse its memory.
            const qint64 coldEncrypt = t == 0 ? d.coldEncrypt : main.coldEncrypt;
            const qint64 coldDecrypt = t == 0 ? d.coldDecrypt : main.coldDecrypt;
            main = d;
            main.coldEncrypt = coldEncrypt;
            main.coldDecrypt = coldDecrypt;
        }
        main.mismatches = mismatches;
        if (withOpenssl && !asciiOnly) {
            QString line;
            const QList<double> speed = opensslSpeed(line, kOpensslBlock);
            const double reference = speed.isEmpty() ? 0 : speed.front();
            printf("try %d: both directions %.1f MB/s; openssl at %d bytes: the command %.1f MB/s, its loop here "
                   "%.1f MB/s (median beside the rounds)\n",
                   t + 1, mbPerSecond(both, 2.0 * count * kBytes), kOpensslBlock, reference, median(d.referenceMb));
            bestReference = std::max(bestReference, reference);
        }
    }
    printDirections("ASCII texts (the compared figure, best try)", main, count);
    if (asciiOnly)
        return main.mismatches == 0 ? 0 : 1;
    const Directions other = run(service, cyrillic, conv, rounds);
    printDirections("Cyrillic texts (100 characters, 2 bytes each: Qt's UTF-8 converters)", other, count);

    // Each stage alone on one text, to show where the time goes.
    const QString &text = ascii.front();
    const QString payload = *service.encryptMessage(text, conv);
    const qsizetype payloadLength = payload.size();
    const QString ctBase64 = payload.section(QLatin1Char('"'), 9, 9);
    std::vector<unsigned char> bytes(kBytes + 64);
    std::vector<char16_t> chars(nolu::e2ee::base64Length(kBytes) + 64);
    const QByteArray key = service.deriveConversationKey(conv);
    const QByteArray iv(nolu::E2eeService::kIvLength, '\x5a');
    const QByteArray block = text.toUtf8();
    EVP_CIPHER *ecb = EVP_CIPHER_fetch(nullptr, "AES-128-ECB", nullptr);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex2(ctx, ecb, reinterpret_cast<const unsigned char *>(key.constData()), nullptr, nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    unsigned char blocks[(kBytes + 15) / 16 * 16] = {};
    int sink = 0;
    const auto stage = [&](const char *name, const std::function<void()> &one) {
        const Timing t = timeRounds(rounds, [&] {
            for (int i = 0; i < count; ++i)
                one();
        });
        printf("  %-52s %6.1f ns/text\n", name, double(t.median()) / count);
    };
    printf("stages, per text of %d bytes:\n", kBytes);
    stage("UTF-16 -> UTF-8 (ASCII path)", [&] { sink += nolu::e2ee::narrowAscii(text, bytes.data()); });
    stage("AES-128 of the counter blocks (one EVP call)", [&] {
        int written = 0;
        EVP_EncryptUpdate(ctx, blocks, &written, blocks, sizeof blocks);
        sink += written;
    });
    stage("applyKeystream (counter blocks, AES, XOR, new array)",
          [&] { sink += int(service.applyKeystream(key, iv, block)->size()); });
    stage("Base64 encode of 200 bytes", [&] { sink += int(nolu::e2ee::encodeBase64(bytes.data(), kBytes, chars.data()) - chars.data()); });
    stage("allocate and free the payload text", [&] {
        QString s(payloadLength, Qt::Uninitialized);
        sink += int(s.size());
    });
    stage("Base64 decode of the ciphertext field (strict)",
          [&] { sink += int(nolu::e2ee::decodeBase64Strict(ctBase64, bytes.data())); });
    stage("UTF-8 -> UTF-16 with the result text (ASCII path)",
          [&] { sink += int(nolu::e2ee::fromUtf8(reinterpret_cast<const unsigned char *>(block.constData()), kBytes).size()); });
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(ecb);

    const double bothMb = mbPerSecond(bestBoth, 2.0 * count * kBytes);
    if (withOpenssl) {
        QString line;
        const QList<double> speed = opensslSpeed(line);
        if (!line.isEmpty())
            printf("openssl speed -evp aes-128-ctr (1000s of bytes/s at 16 64 256 1024 8192 16384 bytes):\n  %s\n",
                   qPrintable(line));
        if (bestReference > 0)
            printf("best try against the best run of the command at %d bytes (%.1f MB/s): openssl / %.2f\n",
                   kOpensslBlock, bestReference, bestReference / bothMb);
        else
            printf("openssl speed could not be run\n");
        if (!ratios.empty()) {
            const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
            const double paired = median(ratios);
            printf("paired with openssl's loop round by round (%zu rounds): openssl / %.2f (rounds %.2f to %.2f)\n",
                   ratios.size(), paired, *low, *high);
            printf("target within 2x, on the paired median: %s\n", paired <= 2.0 ? "met" : "NOT met");
        }
    }
    printf("mismatches: %d (checksum %d)\n", main.mismatches + other.mismatches, sink & 1);
    return main.mismatches + other.mismatches == 0 ? 0 : 1;
}
