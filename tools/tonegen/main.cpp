// Writes the call tones (ringtone and ringback) as WAV, then as MP3 through
// GStreamer's LAME encoder. Usage: tonegen OUTPUT_DIR

#include <gst/gst.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {
// Shared by render and writeWav, so the pitch of the samples and the rate in the header stay in
// step.
constexpr int kRate = 22050;
constexpr double kPi = 3.14159265358979323846;

struct Tone {
    double f1, f2;  // summed sines; f2 = 0 for one
    double seconds; // 0 Hz with f1 = 0 is silence
};

// Joins the tones end to end. The sample index restarts at 0 for each tone, so phase does not
// carry over; the fades bring both edges down to near zero and hide the jump.
std::vector<int16_t> render(const std::vector<Tone> &pattern)
{
    std::vector<int16_t> out;
    for (const auto &t : pattern) {
        // The fraction is dropped: 0.04 s gives 882 samples, of which the 220-sample ramps take
        // 440.
        const int n = int(t.seconds * kRate);
        const int ramp = kRate / 100; // 10 ms fades, no clicks
        for (int i = 0; i < n; ++i) {
            double s = 0;
            if (t.f1 > 0)
                s += std::sin(2 * kPi * t.f1 * i / kRate);
            if (t.f2 > 0)
                s += std::sin(2 * kPi * t.f2 * i / kRate);
            // Two sines can sum to 2, so halving keeps s within -1..1 and the int16_t cast below
            // in range.
            if (t.f1 > 0 && t.f2 > 0)
                s *= 0.5;
            // The smallest term wins: 0 at i = 0, 0.5 at i = 110, 1 in the middle, 1/220 on the
            // last sample.
            const double env = std::min({1.0, double(i) / ramp, double(n - i) / ramp});
            out.push_back(int16_t(s * env * 0.6 * 32767));
        }
    }
    return out;
}

// Writes the host's byte order; WAV fields are little-endian, so the host must be too.
void put32(FILE *f, uint32_t v) { fwrite(&v, 4, 1, f); }
void put16(FILE *f, uint16_t v) { fwrite(&v, 2, 1, f); }

bool writeWav(const std::string &path, const std::vector<int16_t> &samples)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const uint32_t bytes = uint32_t(samples.size() * 2);
    fwrite("RIFF", 1, 4, f);
    // RIFF size leaves out its own first 8 bytes: the 44-byte header minus 8, plus the data.
    put32(f, 36 + bytes);
    fwrite("WAVEfmt ", 1, 8, f);
    put32(f, 16);
    put16(f, 1); // PCM
    put16(f, 1); // mono
    put32(f, kRate);
    put32(f, kRate * 2);
    put16(f, 2);
    put16(f, 16);
    fwrite("data", 1, 4, f);
    put32(f, bytes);
    fwrite(samples.data(), 2, samples.size(), f);
    // Closing flushes buffered data, so a write error may only show up here.
    return fclose(f) == 0;
}

bool toMp3(const std::string &wav, const std::string &mp3)
{
    const std::string line = "filesrc location=\"" + wav + "\" ! wavparse ! audioconvert ! lamemp3enc bitrate=64 ! filesink location=\"" + mp3 + "\"";
    GError *error = nullptr;
    GstElement *pipeline = gst_parse_launch(line.c_str(), &error);
    if (!pipeline || error) {
        fprintf(stderr, "tonegen: %s\n", error ? error->message : "no pipeline");
        return false;
    }
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus *bus = gst_element_get_bus(pipeline);
    // Blocks until the stream ends or fails; after 30 s msg is null, which counts as failure.
    GstMessage *msg = gst_bus_timed_pop_filtered(bus, 30 * GST_SECOND, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    const bool ok = msg && GST_MESSAGE_TYPE(msg) == GST_MESSAGE_EOS;
    if (msg)
        gst_message_unref(msg);
    gst_object_unref(bus);
    // An element must be back in the NULL state before its last reference is dropped.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return ok;
}
} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: tonegen OUTPUT_DIR\n");
        return 2;
    }
    gst_init(nullptr, nullptr);
    const std::string dir = argv[1];
    // Ringtone: two warbling bursts, then a pause.
    std::vector<Tone> ring;
    for (int burst = 0; burst < 2; ++burst) {
        for (int i = 0; i < 10; ++i)
            ring.push_back({i % 2 ? 1318.5 : 1046.5, 0, 0.04});
        // Each burst is 10 * 0.04 + 0.2 = 0.6 s, so the whole ring lasts 2.8 s with the pause.
        ring.push_back({0, 0, 0.2});
    }
    ring.push_back({0, 0, 1.6});
    // Ringback: 440 + 480 Hz for 2 s, 4 s of silence.
    const std::vector<Tone> back{{440, 480, 2.0}, {0, 0, 4.0}};
    for (const auto &[name, pattern] : {std::pair{"ringtone", ring}, std::pair{"ringback", back}}) {
        const std::string wav = dir + "/" + name + ".wav";
        // Order matters: writeWav closes the file before toMp3 reads it, and a failed write skips
        // the encoding.
        if (!writeWav(wav, render(pattern)) || !toMp3(wav, dir + "/" + name + ".mp3")) {
            fprintf(stderr, "tonegen: cannot write %s\n", name);
            return 1;
        }
    }
    return 0;
}
