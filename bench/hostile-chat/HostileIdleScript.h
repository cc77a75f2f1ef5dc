#pragma once

// The hostile-chat client's second script, for what the app costs while
// nothing is asked of it. Once the home screen shows it opens the drip chat,
// whose newest message is a photo whose address sends a byte a second, and
// measures the process's CPU over its first 20 s on screen; closes it, opens
// the idle chat (a 10 MB text, and a video whose address streams without end
// as its newest message), plays the video once, waits for its failure, and
// after a settling pause measures the CPU over 30 s. The frame pump stops
// while it measures: only what the app draws by itself is drawn. Writes to
// stderr, for each window,
//   nolu-hostile-running drip|idle frames_per_s=... cpu_ms_per_s=... running=...
// (the frames and CPU milliseconds of each of its seconds, and the timers and
// animations running at its end, to tell what draws), and last
//   nolu-hostile-idle drip_cpu_pct=... idle_cpu_pct=... drip_frames=... idle_frames=...
//     video_found=... video_error=... video_ready=... video_wait_ms=...
// (CPU in percent of one core; video_found: whether its player was there to
// tap; video_error/video_ready: what it showed after the tap, video_wait_ms:
// how long that took).

#include "BenchClient.h"

namespace nolu::bench {

int runIdleScript(QGuiApplication &app, engine::ViewController &c, const QStringList &args);

} // namespace nolu::bench
