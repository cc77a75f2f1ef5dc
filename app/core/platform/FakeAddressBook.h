#pragma once

#include "core/platform/AddressBook.h"

namespace nolu {

// An address book in memory: a scripted permission and contacts, and a log
// of the inserts (which also join the contacts).
class FakeAddressBook : public AddressBook {
public:
    QCoro::Task<bool> requestPermission() override
    {
        ++permissionRequests;
        co_return granted;
    }
    QCoro::Task<QList<AddressBookContact>> readAll() override
    {
        ++reads;
        if (failReads)
            throw AddressBookUnavailable();
        auto copy = contacts;
        co_return copy;
    }
    QCoro::Task<> insert(QString givenName, QString mobile) override
    {
        if (failInserts)
            throw AddressBookUnavailable();
        inserted.append({givenName, {mobile}});
        contacts.append({givenName, {mobile}});
        co_return;
    }

    bool granted = true;
    bool failReads = false;
    bool failInserts = false;
    QList<AddressBookContact> contacts;
    QList<AddressBookContact> inserted;
    int permissionRequests = 0;
    int reads = 0;
};

} // namespace nolu
