#include "core/utils/TextCut.h"

namespace nolu::textcut {

QString cut(QString text, qsizetype max)
{
    if (text.size() <= max)
        return text;
    qsizetype end = max;
    if (end > 0 && text.at(end - 1).isHighSurrogate())
        --end;
    text.truncate(end);
    text.squeeze();
    return text;
}

std::optional<QString> cut(std::optional<QString> text, qsizetype max)
{
    if (text)
        return cut(*std::move(text), max);
    return text;
}

} // namespace nolu::textcut
