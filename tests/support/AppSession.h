#pragma once

// The app process signed in as an account of the fake service, the way a
// finished sign-in leaves it.

#include "fake/FakeService.h"

#include "core/async/Async.h"
#include "features/auth/state/AuthNotifier.h"

namespace nolu::test {

// `profile` is the profile the sign-in answer carried; its id is `who`'s.
inline void signInAs(const Account &who, UserModel profile)
{
    profile.id = who.id;
    async::waitFor(authProvider().setSession(who.token, profile));
}

} // namespace nolu::test
