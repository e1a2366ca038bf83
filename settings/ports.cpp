// Output ports by device name: a port setting is a device number, which
// moves when a device is unplugged or added; the stored name finds the
// device again. And the port that each kind of song plays on.
#include "settings/settings.h"

#include <string.h>

int ReadDeviceName(UINT device, char name[MAXPNAMELEN]) {
    MIDIOUTCAPSA caps;
    if (midiOutGetDevCapsA(device, &caps, sizeof caps) != MMSYSERR_NOERROR)
        return 0;
    memcpy(name, caps.szPname, MAXPNAMELEN);
    name[MAXPNAMELEN - 1] = 0;
    return 1;
}

static bool DeviceHasName(UINT device, const char* name) {
    char deviceName[MAXPNAMELEN];
    return ReadDeviceName(device, deviceName) && strcmp(deviceName, name) == 0;
}

DWORD FindPort(DWORD port, const char* name) {
    // Settings from before the names, and the standard port, ask no device.
    if (port == 0 || name[0] == 0)
        return port;
    const UINT devices = midiOutGetNumDevs();
    if (port <= devices && DeviceHasName(port - 1, name))
        return port;
    for (UINT i = 0; i < devices; i++)
        if (DeviceHasName(i, name))
            return i + 1;
    return port;
}

int PortConnected(DWORD port, const char* name) {
    const UINT devices = midiOutGetNumDevs();
    if (port == 0)
        return 1;
    if (name[0] == 0)
        return port <= devices;
    const DWORD found = FindPort(port, name);
    return found <= devices && DeviceHasName(found - 1, name);
}

DWORD PortSettingOf(SongKind kind) {
    switch (kind) {
    case Default: return 0;
    case GS: return FindPort(settings.portGS, settings.nameGS);
    case XG: return FindPort(settings.portXG, settings.nameXG);
    default: return FindPort(settings.portOther, settings.nameOther);
    }
}
