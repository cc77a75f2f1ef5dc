#include "features/auth/ui/CountryTable.h"

#include <algorithm>

namespace nolu {

namespace {
struct Row {
    const char *iso;
    const char *name;
    const char *dial;
    int minDigits;
    int maxDigits;
};

// National number lengths as commonly dialled for mobiles; generous where a
// country has several plans.
constexpr Row kRows[] = {
    {"AF", "Afghanistan", "93", 9, 9},
    {"AR", "Argentina", "54", 10, 11},
    {"AU", "Australia", "61", 9, 9},
    {"AT", "Austria", "43", 10, 13},
    {"BH", "Bahrain", "973", 8, 8},
    {"BD", "Bangladesh", "880", 10, 10},
    {"BE", "Belgium", "32", 9, 9},
    {"BT", "Bhutan", "975", 8, 8},
    {"BR", "Brazil", "55", 10, 11},
    {"CA", "Canada", "1", 10, 10},
    {"CN", "China", "86", 11, 11},
    {"DK", "Denmark", "45", 8, 8},
    {"EG", "Egypt", "20", 10, 10},
    {"FI", "Finland", "358", 9, 10},
    {"FR", "France", "33", 9, 9},
    {"DE", "Germany", "49", 10, 11},
    {"GR", "Greece", "30", 10, 10},
    {"HK", "Hong Kong", "852", 8, 8},
    {"ID", "Indonesia", "62", 9, 12},
    {"IE", "Ireland", "353", 9, 9},
    {"IL", "Israel", "972", 9, 9},
    {"IT", "Italy", "39", 9, 10},
    {"JP", "Japan", "81", 10, 10},
    {"KE", "Kenya", "254", 9, 9},
    {"KW", "Kuwait", "965", 8, 8},
    {"MY", "Malaysia", "60", 9, 10},
    {"MV", "Maldives", "960", 7, 7},
    {"MX", "Mexico", "52", 10, 10},
    {"NP", "Nepal", "977", 10, 10},
    {"NL", "Netherlands", "31", 9, 9},
    {"NZ", "New Zealand", "64", 8, 10},
    {"NG", "Nigeria", "234", 10, 10},
    {"NO", "Norway", "47", 8, 8},
    {"OM", "Oman", "968", 8, 8},
    {"PK", "Pakistan", "92", 10, 10},
    {"PH", "Philippines", "63", 10, 10},
    {"PL", "Poland", "48", 9, 9},
    {"PT", "Portugal", "351", 9, 9},
    {"QA", "Qatar", "974", 8, 8},
    {"RU", "Russia", "7", 10, 10},
    {"SA", "Saudi Arabia", "966", 9, 9},
    {"SG", "Singapore", "65", 8, 8},
    {"ZA", "South Africa", "27", 9, 9},
    {"KR", "South Korea", "82", 9, 10},
    {"ES", "Spain", "34", 9, 9},
    {"LK", "Sri Lanka", "94", 9, 9},
    {"SE", "Sweden", "46", 9, 9},
    {"CH", "Switzerland", "41", 9, 9},
    {"TH", "Thailand", "66", 9, 9},
    {"TR", "Turkey", "90", 10, 10},
    {"AE", "United Arab Emirates", "971", 9, 9},
    {"GB", "United Kingdom", "44", 10, 10},
    {"US", "United States", "1", 10, 10},
    {"VN", "Vietnam", "84", 9, 10},
};
} // namespace

QString Country::flag() const
{
    if (iso.size() != 2)
        return {};
    QString out;
    for (const QChar c : iso) {
        const char32_t indicator = 0x1F1E6 + (c.toUpper().unicode() - u'A');
        out += QString::fromUcs4(&indicator, 1);
    }
    return out;
}

QVariantMap Country::toVariant() const
{
    return {
        {QStringLiteral("iso"), iso},
        {QStringLiteral("name"), name},
        {QStringLiteral("dial"), dial},
        {QStringLiteral("flag"), flag()},
        {QStringLiteral("minDigits"), minDigits},
        {QStringLiteral("maxDigits"), maxDigits},
    };
}

const QList<Country> &CountryTable::all()
{
    static const QList<Country> table = [] {
        QList<Country> list{{QStringLiteral("IN"), QStringLiteral("India"), QStringLiteral("91"), 10, 10}};
        for (const Row &r : kRows)
            list.append({QLatin1String(r.iso), QLatin1String(r.name), QLatin1String(r.dial), r.minDigits, r.maxDigits});
        return list;
    }();
    return table;
}

const Country *CountryTable::byIso(const QString &iso)
{
    const auto &table = all();
    const auto it = std::find_if(table.begin(), table.end(),
                                 [&](const Country &c) { return c.iso.compare(iso, Qt::CaseInsensitive) == 0; });
    return it == table.end() ? nullptr : &*it;
}

QList<Country> CountryTable::search(const QString &query)
{
    QString q = query.trimmed();
    if (q.startsWith(u'+'))
        q.remove(0, 1);
    if (q.isEmpty())
        return all();
    QList<Country> out;
    for (const Country &c : all()) {
        if (c.name.contains(q, Qt::CaseInsensitive) || c.iso.compare(q, Qt::CaseInsensitive) == 0 || c.dial.startsWith(q))
            out.append(c);
    }
    return out;
}

QVariantList CountryTable::countries(const QString &query) const
{
    QVariantList out;
    for (const Country &c : search(query))
        out.append(c.toVariant());
    return out;
}

QVariantMap CountryTable::country(const QString &iso) const
{
    const Country *c = byIso(iso);
    return c ? c->toVariant() : QVariantMap();
}

bool CountryTable::acceptsNumber(const QString &iso, const QString &number) const
{
    const Country *c = byIso(iso);
    if (!c)
        return false;
    int digits = 0;
    for (const QChar ch : number)
        digits += ch.isDigit() ? 1 : 0;
    return c->acceptsLength(digits);
}

} // namespace nolu
