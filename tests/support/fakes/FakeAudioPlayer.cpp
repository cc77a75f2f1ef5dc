// The class is header-only; this file gives it its meta-object.
#include "support/fakes/FakeAudioPlayer.h"
