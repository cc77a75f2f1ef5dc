#include "core/platform/AddressBook.h"

#include "core/di/Container.h"

namespace nolu {

AddressBook &addressBookProvider()
{
    return Container::instance().resolve<AddressBook>([] { return std::make_unique<UnavailableAddressBook>(); });
}

} // namespace nolu
