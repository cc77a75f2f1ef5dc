#include "features/chat/ui/bubbles/MessageTextPieces.h"

#include "features/chat/ui/bubbles/BubbleRules.h"
#include "features/chat/ui/bubbles/BubbleSupport.h"

namespace nolu {

MessageTextPieces::MessageTextPieces(QObject *parent) : QAbstractListModel(parent) {}

void MessageTextPieces::setText(const QString &text)
{
    if (text == m_text)
        return;
    beginResetModel();
    m_text = text;
    m_starts = bubbles::pieceStarts(m_text, kPieceChars);
    endResetModel();
    Q_EMIT textChanged();
}

void MessageTextPieces::setDark(bool dark)
{
    if (dark == m_dark)
        return;
    m_dark = dark;
    Q_EMIT darkChanged();
    if (!m_starts.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_starts.size()) - 1), {HtmlRole});
}

int MessageTextPieces::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_starts.size());
}

QString MessageTextPieces::piece(int row) const
{
    const qsizetype start = m_starts.at(row);
    const qsizetype end = row + 1 < m_starts.size() ? m_starts.at(row + 1) : m_text.size();
    QString out = m_text.mid(start, end - start);
    // The break between two pieces is the pieces' own gap.
    if (out.endsWith(QLatin1Char('\n')))
        out.chop(1);
    return out;
}

QVariant MessageTextPieces::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_starts.size())
        return {};
    const QString text = piece(index.row());
    switch (role) {
    case PieceRole:
        return text;
    case HasLinksRole:
        return !bubbles::firstLinkAddress(text).isEmpty();
    case HtmlRole:
        return bubbles::firstLinkAddress(text).isEmpty()
                   ? QString()
                   : bubbles::richParagraph(text, BubbleSupport::linkColor(false, m_dark).name());
    default:
        return {};
    }
}

QHash<int, QByteArray> MessageTextPieces::roleNames() const
{
    return {{PieceRole, "piece"}, {HtmlRole, "html"}, {HasLinksRole, "hasLinks"}};
}

} // namespace nolu
