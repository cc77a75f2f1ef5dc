#include "core/platform/DataProtector.h"

#include "core/di/Container.h"
#include "core/platform/KeyFileDataProtector.h"
#include "core/platform/SecretServiceKeyring.h"
#include "core/platform/WindowsDataProtector.h"
#include "core/storage/StorageFiles.h"

namespace nolu {

std::unique_ptr<DataProtector> makePlatformDataProtector()
{
#ifdef _WIN32
    return std::make_unique<WindowsDataProtector>();
#else
    // The key lives in the Secret Service; the fallback key file sits in the
    // data folder known at first use.
    return std::make_unique<KeyFileDataProtector>([] { return storage::dataFilePath(storage::kKeyFileName); },
                                                  std::make_shared<SecretServiceKeyring>());
#endif
}

DataProtector &dataProtectorProvider()
{
    return Container::instance().resolve<DataProtector>([] { return makePlatformDataProtector(); });
}

} // namespace nolu
