#pragma once

// The countries the phone field offers: dial code, name, flag and the national
// number lengths it accepts. India comes first; the rest follow by name.

#include <QList>
#include <QObject>
#include <QQmlEngine>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

namespace nolu {

struct Country {
    QString iso;  // "IN"
    QString name; // "India"
    QString dial; // "91", without "+"
    int minDigits = 10;
    int maxDigits = 10;

    QString flag() const; // the regional-indicator emoji of `iso`
    bool acceptsLength(int digits) const { return digits >= minDigits && digits <= maxDigits; }
    QVariantMap toVariant() const;
};

class CountryTable : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;

    static const QList<Country> &all();
    static const Country &india() { return all().constFirst(); }
    static const Country *byIso(const QString &iso);
    // Countries whose name contains `query` (any case), whose ISO code is it, or
    // whose dial code begins with it (a leading "+" is ignored); all of them for
    // an empty query, order kept.
    static QList<Country> search(const QString &query);

    // QML forms: maps with "iso", "name", "dial", "flag", "minDigits", "maxDigits".
    Q_INVOKABLE QVariantList countries(const QString &query = {}) const;
    Q_INVOKABLE QVariantMap country(const QString &iso) const;
    Q_INVOKABLE QVariantMap defaultCountry() const { return india().toVariant(); }
    // Whether `number`'s digits fit the country's lengths.
    Q_INVOKABLE bool acceptsNumber(const QString &iso, const QString &number) const;
};

} // namespace nolu
