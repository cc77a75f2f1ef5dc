#pragma once

// Everything kept per account follows the signed-in user: the settings that
// hold account data, the cache folder, the lock and archive lists with the
// passcode, the contact names in memory and the lock gate's unlocks. Device
// settings are not touched.

#include <QCoroTask>
#include <QString>

namespace nolu::account {

// Called before the application shows anything of `userId`. False when the
// account's cache could not be opened (it then reads as empty).
QCoro::Task<bool> enter(QString userId);
// The account a stored session names (start-up, before the shell shows
// anything); nothing while none is stored. False when nothing was entered or
// its cache could not be opened.
QCoro::Task<bool> enterStored();
// The user id a stored session names: the stored id, else the cached
// profile's; empty when none is stored.
QString storedUserId();
// Signed out: nothing of the last account stays in memory; its files stay.
void leave();

} // namespace nolu::account
