// Runs nolu_app and the bare window alternately: time from exec to the first
// painted frame (each program writes "nolu-first-frame" to stderr then), and
// the proportional set size 5 s after it. Each run gets a fresh XDG_CACHE_HOME.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>

namespace {
// -1 stands for no frame seen, or no memory figure read.
struct Sample {
    double firstFrameMs = -1;
    double pssMiB = -1;
};

// Reads the kernel's total over all mappings of a live process, in which shared pages are divided
// among the processes that use them. A line "Pss: 123456 kB" loses its first four characters, and
// its first word over 1024 gives 120.6 MiB. The colon in the prefix keeps out longer names that
// start with Pss. Returns -1 if the file or the line is missing.
double pssOf(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("Pss:"))
            return line.mid(4).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

Sample runOnce(const QString &program, int settleMs)
{
    // Declared before the process, and the process is killed and waited for below, so the folder
    // is removed only after its user.
    QTemporaryDir cache;
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CACHE_HOME"), cache.path());
    env.insert(QStringLiteral("GST_PLUGIN_FEATURE_RANK"), QStringLiteral("kmssink:NONE"));
    // The bare window does not read this variable: it reports its first frame in any case.
    env.insert(QStringLiteral("NOLU_REPORT_FIRST_FRAME"), QStringLiteral("1"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.setStandardOutputFile(QProcess::nullDevice());
    Sample s;
    QElapsedTimer clock;
    // Started before the process, so the cost of launching it is part of the figure.
    clock.start();
    p.start(program, {});
    QByteArray err;
    // Gives up after 30 s, or sooner if the program ends or could not be started. The sample then
    // keeps its -1 values.
    while (clock.elapsed() < 30000 && p.state() != QProcess::NotRunning) {
        p.waitForReadyRead(50);
        // Collected over all reads, as the marker may arrive in two pieces.
        err += p.readAllStandardError();
        if (err.contains("nolu-first-frame")) {
            s.firstFrameMs = clock.nsecsElapsed() / 1e6;
            break;
        }
    }
    if (s.firstFrameMs >= 0) {
        // Memory is read once start-up work has had time to settle, and before the kill, since the
        // figure goes away with the process.
        QThread::msleep(settleMs);
        s.pssMiB = pssOf(p.processId());
    }
    p.kill();
    p.waitForFinished(5000);
    return s;
}

// Takes a copy, so sorting leaves the caller's list alone. An even count averages the middle two:
// 10, 20, 40, 50 gives 30. An empty list gives -1.
double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    const auto n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: %s NOLU_APP BARE_WINDOW [RUNS] [SETTLE_MS]\n", argv[0]);
        return 2;
    }
    const int runs = args.size() > 3 ? args[3].toInt() : 5;
    const int settle = args.size() > 4 ? args[4].toInt() : 5000;
    std::vector<double> appFrames, bareFrames, appPss, barePss;
    for (int i = 0; i < runs; ++i) {
        for (int which = 0; which < 2; ++which) {
            // The app goes first in runs 1, 3 and 5, the bare window in runs 2 and 4.
            const bool isApp = (i + which) % 2 == 0; // alternate who goes first
            const Sample s = runOnce(isApp ? args[1] : args[2], settle);
            std::printf("run %d %-12s first frame %7.1f ms  PSS %6.1f MiB\n", i + 1, isApp ? "nolu_app" : "bare window",
                        s.firstFrameMs, s.pssMiB);
            std::fflush(stdout);
            // Dropped from both lists, which leaves one of them shorter than the number of runs
            // and so fails the exit check.
            if (s.firstFrameMs < 0)
                continue;
            (isApp ? appFrames : bareFrames).push_back(s.firstFrameMs);
            (isApp ? appPss : barePss).push_back(s.pssMiB);
        }
    }
    const double a = median(appFrames), b = median(bareFrames);
    std::printf("median first frame: nolu_app %.1f ms, bare window %.1f ms, ratio %.2f (target <= 1.25)\n", a, b,
                b > 0 ? a / b : -1);
    std::printf("median PSS 5 s after first frame: nolu_app %.1f MiB, bare window %.1f MiB (target < 140)\n",
                median(appPss), median(barePss));
    // The exit code says whether each run painted a frame. The targets are only printed.
    return appFrames.size() == std::size_t(runs) && bareFrames.size() == std::size_t(runs) ? 0 : 1;
}
