#pragma once

// A webrtcbin action that answers through a GstPromise, as a task.

#include <gst/gst.h>

#include <QCoroTask>
#include <QString>

#include <functional>

namespace nolu::plugins::webrtc {

struct PromiseReply {
    bool ok = false;
    QString error;
    QString sdp; // for offers and answers
};

// `start` hands the promise to webrtcbin; the reply is read on the replying
// thread and handed back to the awaiting one. `answerField` names the
// session description the reply carries (offers, answers), or is null. An
// operation webrtcbin drops unanswered (one still queued when the
// connection closes) completes with an error once its promise is released.
QCoro::Task<PromiseReply> runPromise(std::function<void(GstPromise *)> start, const char *answerField);

} // namespace nolu::plugins::webrtc
