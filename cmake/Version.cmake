# Single source of truth for the product's version block. The host's Windows
# resources and the compiled-in Linux values are generated from these.
set(NOLU_VERSION_MAJOR 0)
set(NOLU_VERSION_MINOR 0)
set(NOLU_VERSION_PATCH 46)
set(NOLU_VERSION_BUILD 46)
set(NOLU_VERSION_NUMERIC "${NOLU_VERSION_MAJOR}.${NOLU_VERSION_MINOR}.${NOLU_VERSION_PATCH}.${NOLU_VERSION_BUILD}")
set(NOLU_VERSION_STRING "${NOLU_VERSION_MAJOR}.${NOLU_VERSION_MINOR}.${NOLU_VERSION_PATCH}+${NOLU_VERSION_BUILD}")
set(NOLU_COMPANY_NAME "com.brisvane")
set(NOLU_PRODUCT_NAME "NOLU Messenger")
set(NOLU_FILE_DESCRIPTION "NOLU Messenger Desktop")
set(NOLU_INTERNAL_NAME "NOLU Messenger")
set(NOLU_ORIGINAL_FILENAME "nolu_app.exe")
set(NOLU_LEGAL_COPYRIGHT "Copyright (C) 2026 com.brisvane. All rights reserved.")
