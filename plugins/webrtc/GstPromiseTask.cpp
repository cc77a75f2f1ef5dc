/*
 * Turns one GstPromise action into a result that a coroutine can await. A heap context ties the
 * two together: the promise's change callback reads the reply into it, and the promise's release
 * callback answers with an error if nothing else did, then frees it. The first answer completes
 * the future on which the coroutine is suspended.
 */
#include "plugins/webrtc/GstPromiseTask.h"

#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <QCoroFuture>
#include <QPromise>

#include <atomic>

namespace nolu::plugins::webrtc {

QCoro::Task<PromiseReply> runPromise(std::function<void(GstPromise *)> start, const char *answerField)
{
    struct Ctx {
        QPromise<PromiseReply> promise;
        const char *field;
        std::atomic<bool> answered{false};
        void answer(const PromiseReply &reply)
        {
            // The release callback runs after a normal reply too. The exchange lets the first
            // answer through and makes the later one a no-op, so the future is finished once.
            if (answered.exchange(true))
                return;
            promise.addResult(reply);
            promise.finish();
        }
    };
    auto *ctx = new Ctx{QPromise<PromiseReply>(), answerField};
    // Taken before the action starts, because the reply may arrive and the context be deleted
    // before start returns.
    QFuture<PromiseReply> future = ctx->promise.future();
    ctx->promise.start();
    GstPromise *promise = gst_promise_new_with_change_func(
        [](GstPromise *p, gpointer data) {
            auto *c = static_cast<Ctx *>(data);
            PromiseReply reply;
            // The change callback runs once the promise has left its pending state, so this wait
            // returns at once and just reads the outcome.
            if (gst_promise_wait(p) != GST_PROMISE_RESULT_REPLIED) {
                reply.error = QStringLiteral("no reply from the engine");
            } else if (const GstStructure *s = gst_promise_get_reply(p); s && gst_structure_has_field(s, "error")) {
                GError *err = nullptr;
                gst_structure_get(s, "error", G_TYPE_ERROR, &err, nullptr);
                reply.error = err ? QString::fromUtf8(err->message) : QStringLiteral("engine error");
                if (err)
                    g_error_free(err);
            } else {
                reply.ok = true;
                if (c->field && s) {
                    GstWebRTCSessionDescription *desc = nullptr;
                    gst_structure_get(s, c->field, GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &desc, nullptr);
                    if (desc) {
                        gchar *text = gst_sdp_message_as_text(desc->sdp);
                        reply.sdp = QString::fromUtf8(text);
                        g_free(text);
                        gst_webrtc_session_description_free(desc);
                    } else {
                        reply.ok = false;
                        reply.error = QStringLiteral("the engine gave no description");
                    }
                }
            }
            c->answer(reply);
        },
        ctx, [](gpointer data) {
            auto *c = static_cast<Ctx *>(data);
            PromiseReply dropped;
            dropped.error = QStringLiteral("the operation was dropped: the connection closed");
            c->answer(dropped);
            delete c; });
    start(promise);
    // Drops this function's own reference. The release callback, and with it the dropped answer,
    // can run when the last holder lets go.
    gst_promise_unref(promise);
    co_return co_await future;
}

} // namespace nolu::plugins::webrtc
