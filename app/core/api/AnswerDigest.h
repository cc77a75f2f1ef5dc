#pragma once

// A short name of an answer's bytes: its length and a digest under a secret
// seed. A poll that mostly brings the very answer it brought last time
// compares these instead of holding or reading the answer a second time.

#include <QByteArray>

namespace nolu::api {

QByteArray answerDigest(const QByteArray &body);

} // namespace nolu::api
