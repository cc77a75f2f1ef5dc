// Two home-screen benchmarks over a signed-in data folder (see BenchService):
//   start NOLU_APP BARE_WINDOW RUNS  exec to the first frame listing the
//                                    conversations, against the bare Qt Quick
//                                    window, alternating; medians; PSS 5 s on.
//   idle  NOLU_APP SECONDS           CPU time and frames while the home screen
//                                    sits idle with its polls running.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace {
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

// The process's CPU time (every thread, ended ones too) in seconds, to the
// nanosecond: /proc's utime + stime are whole clock ticks, each reading off by
// up to two of them, which is a fifth of the idle target.
double cpuOf(qint64 pid)
{
    clockid_t clock;
    timespec t{};
    if (clock_getcpuclockid(pid_t(pid), &clock) != 0 || clock_gettime(clock, &t) != 0)
        return -1;
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct Run {
    QTemporaryDir cache;
    QProcess p;
    QByteArray err;
    QElapsedTimer clock;

    void start(const QString &program, const QByteArray &listed)
    {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CACHE_HOME"), cache.path());
        env.insert(QStringLiteral("GST_PLUGIN_FEATURE_RANK"), QStringLiteral("kmssink:NONE"));
        env.insert(QStringLiteral("NOLU_REPORT_FIRST_FRAME"), QStringLiteral("1"));
        if (!listed.isEmpty())
            env.insert(QStringLiteral("NOLU_REPORT_HOME_LISTED"), QString::fromLatin1(listed));
        env.insert(QStringLiteral("NOLU_REPORT_FRAMES"), QStringLiteral("1"));
        p.setProcessEnvironment(env);
        p.setStandardOutputFile(QProcess::nullDevice());
        clock.start();
        p.start(program, {});
    }
    // Milliseconds from exec to `marker` on stderr, or -1.
    double waitFor(const QByteArray &marker, int limitMs = 30000)
    {
        while (clock.elapsed() < limitMs && p.state() != QProcess::NotRunning) {
            p.waitForReadyRead(20);
            err += p.readAllStandardError();
            if (err.contains(marker))
                return clock.nsecsElapsed() / 1e6;
        }
        return -1;
    }
    int count(const QByteArray &line)
    {
        // The pipe is read only while waiting on it: drain what came meanwhile.
        while (p.waitForReadyRead(100))
            err += p.readAllStandardError();
        err += p.readAllStandardError();
        return int(err.count(line));
    }
    ~Run()
    {
        p.kill();
        p.waitForFinished(5000);
    }
};

double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    const auto n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int start(const QString &app, const QString &bare, int runs, const QByteArray &listed)
{
    std::vector<double> appMs, bareMs, appPss;
    for (int i = 0; i < runs; ++i) {
        for (int which = 0; which < 2; ++which) {
            const bool isApp = (i + which) % 2 == 0;
            Run r;
            r.start(isApp ? app : bare, isApp ? listed : QByteArray());
            const double shell = r.waitFor("nolu-first-frame");
            const double ms = isApp ? r.waitFor("nolu-home-listed") : shell;
            double pss = -1;
            if (ms >= 0 && isApp) {
                QThread::msleep(5000);
                pss = pssOf(r.p.processId());
                appPss.push_back(pss);
            }
            std::printf("run %d %-12s %7.1f ms%s\n", i + 1, isApp ? "home listed" : "bare window", ms,
                        isApp ? qPrintable(QStringLiteral("  (shell's first frame %1 ms)  PSS %2 MiB")
                                               .arg(shell, 0, 'f', 1)
                                               .arg(pss, 0, 'f', 1))
                              : "");
            std::fflush(stdout);
            if (ms >= 0)
                (isApp ? appMs : bareMs).push_back(ms);
        }
    }
    const double a = median(appMs), b = median(bareMs);
    std::printf("median: home listed %.1f ms, bare window %.1f ms (target ratio <= 1.5, PSS < 140 MiB)\n", a, b);
    std::printf("ratio=%.2f pss_mib=%.1f\n", b > 0 ? a / b : -1, median(appPss));
    return appMs.size() == std::size_t(runs) && bareMs.size() == std::size_t(runs) ? 0 : 1;
}

int idle(const QString &app, int seconds, const QByteArray &listed)
{
    Run r;
    r.start(app, listed);
    if (r.waitFor("nolu-home-listed") < 0) {
        std::printf("the home screen did not list the conversations\n");
        return 1;
    }
    QThread::msleep(5000); // start-up work (first refreshes, caches) settles
    QCoreApplication::processEvents();
    const int framesBefore = r.count("nolu-frame");
    const double before = cpuOf(r.p.processId());
    QThread::msleep(seconds * 1000);
    const double after = cpuOf(r.p.processId());
    const int frames = r.count("nolu-frame") - framesBefore;
    std::printf("idle %d s at home: %.4f s CPU, %d frames (target < 0.05 s, 0 frames)\n", seconds, after - before, frames);
    std::printf("cpu_s_per_30s=%.4f\n", (after - before) * 30.0 / seconds);
    return 0;
}
} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    const QByteArray listed = qgetenv("NOLU_BENCH_CONVERSATIONS").isEmpty() ? QByteArray("200")
                                                                            : qgetenv("NOLU_BENCH_CONVERSATIONS");
    if (a.size() >= 4 && a[1] == QLatin1String("start"))
        return start(a[2], a[3], a.size() > 4 ? a[4].toInt() : 5, listed);
    if (a.size() >= 3 && a[1] == QLatin1String("idle"))
        return idle(a[2], a.size() > 3 ? a[3].toInt() : 30, listed);
    std::fprintf(stderr, "usage: %s start NOLU_APP BARE_WINDOW [RUNS] | idle NOLU_APP [SECONDS]\n", argv[0]);
    return 2;
}
