// What the front end's tests can tell the fixture graphics library.
#pragma once

enum FixtureFlags {
    kFixFailEnablePdev = 1,
    kFixFailEnableSurface = 2,
    kFixFailReset = 4,
    kFixDeviceSurface = 8,     // a device surface in place of a banded bitmap
    kFixUnassociated = 16,     // a surface never tied to the device
    kFixFailEnableDriver = 32,
};
