#pragma once

// The device's address book as the people screens use it: a permission, the
// contacts with their numbers, and inserting one contact. This desktop has no
// address book an application may read: the system form reports it
// unavailable (no permission), so screens show their permission state rather
// than an empty list that would look like "no contacts".

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <stdexcept>

namespace nolu {

struct AddressBookContact {
    QString displayName;
    QStringList phones; // as entered
    bool operator==(const AddressBookContact &) const = default;
};

class AddressBookUnavailable : public std::runtime_error {
public:
    AddressBookUnavailable() : std::runtime_error("the address book is not available") {}
};

class AddressBook {
public:
    virtual ~AddressBook() = default;
    // True when the contacts may be read and written.
    virtual QCoro::Task<bool> requestPermission() = 0;
    // Every contact with its numbers, no photos. Throws when unreadable.
    virtual QCoro::Task<QList<AddressBookContact>> readAll() = 0;
    // One contact with one mobile number. Throws when nothing was inserted.
    virtual QCoro::Task<> insert(QString givenName, QString mobile) = 0;
};

// Linux (and any desktop without a readable address book).
class UnavailableAddressBook : public AddressBook {
public:
    QCoro::Task<bool> requestPermission() override { co_return false; }
    QCoro::Task<QList<AddressBookContact>> readAll() override { throw AddressBookUnavailable(); }
    QCoro::Task<> insert(QString, QString) override { throw AddressBookUnavailable(); }
};

AddressBook &addressBookProvider();

} // namespace nolu
