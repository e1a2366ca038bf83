// winerondcap.drv: a Wine audio driver that offers three MIDI output ports and
// writes every message they receive to a text log, so tests can see what a player sent.
//
// Log format, one line per event, written straight through (no buffering):
//   # rondcap load-tick <GetTickCount at load> pid <process id>   (once per process)
//   <ms since load> <device> <bytes in lowercase hex> | open | close | reset
// The log's path is the REG_SZ value CaptureLog of HKCU\Software\RondelayTest,
// read once per process; without it nothing is logged.
//
// The REG_DWORD value PortOrder of the same key, read once per process, renumbers the
// ports as an unplugged or added interface would: device d is then port
// (d + PortOrder) % 3. Names, claims and the log always name the port itself, so a test
// sees which port a message reached whatever number the program used.

#include <windows.h>
#include <mmsystem.h>
#include <mmddk.h>
#include <stddef.h>

extern "C" {
BOOL WINAPI DriverCallback(DWORD_PTR callback, DWORD flags, HDRVR device, DWORD message,
                           DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR param2);
}

static const UINT portCount = 3;

struct CapturePort {
    int open;
    HANDLE claim; // named mutex: the port is exclusive across processes, like a real one
    MIDIOPENDESC desc;
    DWORD callbackFlags;
    BYTE runningStatus;
};

static CapturePort ports[portCount];
static CRITICAL_SECTION lock;
static DWORD loadTick;
static HANDLE logFile = INVALID_HANDLE_VALUE;
static int logTried;
static UINT portShift;
static int shiftRead;

static const WCHAR* PortName(UINT device) {
    // The third name is Japanese, so the ANSI names that programs see pass through CP932.
    static const WCHAR* const names[portCount] = {L"RondCap A", L"RondCap B",
                                                  L"RondCap \u30DD\u30FC\u30C8C"};
    return names[device];
}

// Appends text to a line buffer; the caller sizes it for the longest line it builds.
static int PutText(char* out, int at, const char* text) {
    while (*text) {
        out[at++] = *text++;
    }
    return at;
}

static int PutDecimal(char* out, int at, DWORD value) {
    char digits[12];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0) {
        out[at++] = digits[--count];
    }
    return at;
}

static int PutHexByte(char* out, int at, BYTE value) {
    static const char hex[] = "0123456789abcdef";
    out[at++] = hex[value >> 4];
    out[at++] = hex[value & 15];
    return at;
}

static void WriteRaw(const char* text, int length) {
    DWORD written = 0;
    WriteFile(logFile, text, static_cast<DWORD>(length), &written, NULL);
}

// Opens the log on first use; called with the lock held.
static int LogReady() {
    if (logTried) {
        return logFile != INVALID_HANDLE_VALUE;
    }
    logTried = 1;
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\RondelayTest", 0, KEY_READ, &key) !=
        ERROR_SUCCESS) {
        return 0;
    }
    char path[MAX_PATH + 1];
    DWORD size = MAX_PATH;
    DWORD type = 0;
    LONG result =
        RegQueryValueExA(key, "CaptureLog", NULL, &type, reinterpret_cast<BYTE*>(path), &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS || type != REG_SZ || size == 0) {
        return 0;
    }
    path[size] = 0;
    // Append-only access: several processes may log into one file, each line in one write.
    logFile = CreateFileA(path, FILE_APPEND_DATA | SYNCHRONIZE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, NULL, OPEN_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, NULL);
    if (logFile == INVALID_HANDLE_VALUE) {
        return 0;
    }
    char line[96];
    int at = PutText(line, 0, "# rondcap load-tick ");
    at = PutDecimal(line, at, loadTick);
    at = PutText(line, at, " pid ");
    at = PutDecimal(line, at, GetCurrentProcessId());
    line[at++] = '\n';
    WriteRaw(line, at);
    return 1;
}

// The port behind a device number; reads PortOrder on first use.
static UINT PortOf(UINT device) {
    EnterCriticalSection(&lock);
    if (!shiftRead) {
        shiftRead = 1;
        HKEY key;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\RondelayTest", 0, KEY_READ, &key) ==
            ERROR_SUCCESS) {
            DWORD order = 0;
            DWORD size = sizeof order;
            DWORD type = 0;
            if (RegQueryValueExA(key, "PortOrder", NULL, &type, reinterpret_cast<BYTE*>(&order),
                                 &size) == ERROR_SUCCESS &&
                type == REG_DWORD) {
                portShift = order % portCount;
            }
            RegCloseKey(key);
        }
    }
    const UINT port = (device + portShift) % portCount;
    LeaveCriticalSection(&lock);
    return port;
}

static int LinePrefix(char* line, UINT device) {
    int at = PutDecimal(line, 0, GetTickCount() - loadTick);
    line[at++] = ' ';
    at = PutDecimal(line, at, device);
    line[at++] = ' ';
    return at;
}

static void LogWord(UINT device, const char* word) {
    EnterCriticalSection(&lock);
    if (LogReady()) {
        char line[64];
        int at = LinePrefix(line, device);
        at = PutText(line, at, word);
        line[at++] = '\n';
        WriteRaw(line, at);
    }
    LeaveCriticalSection(&lock);
}

static void LogBytes(UINT device, const BYTE* bytes, DWORD count) {
    EnterCriticalSection(&lock);
    if (LogReady()) {
        // Long messages go out in pieces of a fixed buffer; the lock keeps the line whole
        // within this process.
        char line[3 * 128 + 32];
        int at = LinePrefix(line, device);
        for (DWORD i = 0; i < count; ++i) {
            if (at > 3 * 128) {
                WriteRaw(line, at);
                at = 0;
            }
            if (i > 0) {
                line[at++] = ' ';
            }
            at = PutHexByte(line, at, bytes[i]);
        }
        line[at++] = '\n';
        WriteRaw(line, at);
    }
    LeaveCriticalSection(&lock);
}

// Data bytes that follow a status byte; system real-time and unknown ones have none.
static int DataLength(BYTE status) {
    switch (status & 0xF0) {
    case 0x80:
    case 0x90:
    case 0xA0:
    case 0xB0:
    case 0xE0: return 2;
    case 0xC0:
    case 0xD0: return 1;
    default: break;
    }
    switch (status) {
    case 0xF1:
    case 0xF3: return 1;
    case 0xF2: return 2;
    default: return 0;
    }
}

static void Notify(UINT device, DWORD message, DWORD_PTR param) {
    CapturePort* port = &ports[device];
    DriverCallback(port->desc.dwCallback, port->callbackFlags,
                   reinterpret_cast<HDRVR>(port->desc.hMidi), message, port->desc.dwInstance, param,
                   0);
}

static DWORD OpenPort(UINT device, const MIDIOPENDESC* desc, DWORD flags) {
    if (desc == NULL) {
        return MMSYSERR_INVALPARAM;
    }
    CapturePort* port = &ports[device];
    char name[32] = "RondelayCapturePort0";
    name[19] = static_cast<char>('0' + device);
    HANDLE claim = CreateMutexA(NULL, FALSE, name);
    if (claim == NULL) {
        return MMSYSERR_ERROR;
    }
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(claim);
        EnterCriticalSection(&lock);
        if (LogReady()) {
            char line[64];
            int at = PutText(line, 0, "# refused open of ");
            at = PutDecimal(line, at, device);
            line[at++] = '\n';
            WriteRaw(line, at);
        }
        LeaveCriticalSection(&lock);
        return MMSYSERR_ALLOCATED;
    }
    port->open = 1;
    port->claim = claim;
    port->desc = *desc;
    port->callbackFlags = HIWORD(flags & CALLBACK_TYPEMASK);
    port->runningStatus = 0;
    LogWord(device, "open");
    Notify(device, MOM_OPEN, 0);
    return MMSYSERR_NOERROR;
}

static DWORD ClosePort(UINT device) {
    CapturePort* port = &ports[device];
    if (!port->open) {
        return MMSYSERR_ERROR;
    }
    LogWord(device, "close");
    Notify(device, MOM_CLOSE, 0);
    port->open = 0;
    CloseHandle(port->claim);
    port->claim = NULL;
    return MMSYSERR_NOERROR;
}

static DWORD ShortMessage(UINT device, DWORD packed) {
    CapturePort* port = &ports[device];
    BYTE bytes[3] = {static_cast<BYTE>(packed), static_cast<BYTE>(packed >> 8),
                     static_cast<BYTE>(packed >> 16)};
    DWORD count;
    if (bytes[0] >= 0x80) {
        count = 1 + DataLength(bytes[0]);
        if (bytes[0] < 0xF0) {
            port->runningStatus = bytes[0];
        } else if (bytes[0] < 0xF8) {
            port->runningStatus = 0; // system common messages cancel running status
        }
    } else {
        // Running status: only the data bytes came; log what was really sent.
        count = port->runningStatus ? DataLength(port->runningStatus) : 1;
    }
    LogBytes(device, bytes, count);
    return MMSYSERR_NOERROR;
}

// Headers older than the dwOffset field are accepted, as winmm does.
static int HeaderUsable(const MIDIHDR* header, DWORD size) {
    return header != NULL && size >= offsetof(MIDIHDR, dwOffset) && header->lpData != NULL;
}

static DWORD LongMessage(UINT device, MIDIHDR* header, DWORD size) {
    if (!HeaderUsable(header, size)) {
        return MMSYSERR_INVALPARAM;
    }
    if (!(header->dwFlags & MHDR_PREPARED)) {
        return MIDIERR_UNPREPARED;
    }
    if (header->dwFlags & MHDR_INQUEUE) {
        return MIDIERR_STILLPLAYING;
    }
    LogBytes(device, reinterpret_cast<const BYTE*>(header->lpData), header->dwBufferLength);
    // Sent at once: hand the buffer back the way Wine's own drivers do.
    header->dwFlags &= ~MHDR_INQUEUE;
    header->dwFlags |= MHDR_DONE;
    Notify(device, MOM_DONE, reinterpret_cast<DWORD_PTR>(header));
    return MMSYSERR_NOERROR;
}

static DWORD PrepareHeader(MIDIHDR* header, DWORD size) {
    if (!HeaderUsable(header, size)) {
        return MMSYSERR_INVALPARAM;
    }
    // Wine's winmm does not mark the header itself when the driver handles PREPARE.
    if (!(header->dwFlags & MHDR_PREPARED)) {
        header->lpNext = NULL;
        header->dwFlags |= MHDR_PREPARED;
        header->dwFlags &= ~(MHDR_DONE | MHDR_INQUEUE);
    }
    return MMSYSERR_NOERROR;
}

static DWORD UnprepareHeader(MIDIHDR* header, DWORD size) {
    if (!HeaderUsable(header, size)) {
        return MMSYSERR_INVALPARAM;
    }
    if (header->dwFlags & MHDR_INQUEUE) {
        return MIDIERR_STILLPLAYING;
    }
    header->dwFlags &= ~MHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

static DWORD DeviceCaps(UINT device, MIDIOUTCAPSW* out, DWORD size) {
    if (out == NULL) {
        return MMSYSERR_INVALPARAM;
    }
    MIDIOUTCAPSW caps;
    ZeroMemory(&caps, sizeof caps);
    caps.wMid = 0xFFFF; // no registered manufacturer
    caps.wPid = static_cast<WORD>(device + 1);
    caps.vDriverVersion = 0x0100;
    lstrcpynW(caps.szPname, PortName(device), MAXPNAMELEN);
    caps.wTechnology = MOD_MIDIPORT;
    caps.wChannelMask = 0xFFFF;
    CopyMemory(out, &caps, size < sizeof caps ? size : sizeof caps);
    return MMSYSERR_NOERROR;
}

extern "C" DWORD WINAPI modMessage(UINT device, UINT message, DWORD_PTR user, DWORD_PTR param1,
                                   DWORD_PTR param2) {
    (void)user;
    switch (message) {
    case DRVM_INIT:
    case DRVM_EXIT:
    case DRVM_ENABLE:
    case DRVM_DISABLE: return MMSYSERR_NOERROR;
    case MODM_GETNUMDEVS: return portCount;
    default: break;
    }
    if (device >= portCount) {
        return MMSYSERR_BADDEVICEID;
    }
    device = PortOf(device);
    switch (message) {
    case MODM_GETDEVCAPS:
        return DeviceCaps(device, reinterpret_cast<MIDIOUTCAPSW*>(param1),
                          static_cast<DWORD>(param2));
    case MODM_OPEN:
        return OpenPort(device, reinterpret_cast<const MIDIOPENDESC*>(param1),
                        static_cast<DWORD>(param2));
    case MODM_CLOSE: return ClosePort(device);
    case MODM_DATA: return ShortMessage(device, static_cast<DWORD>(param1));
    case MODM_LONGDATA:
        return LongMessage(device, reinterpret_cast<MIDIHDR*>(param1), static_cast<DWORD>(param2));
    case MODM_PREPARE:
        return PrepareHeader(reinterpret_cast<MIDIHDR*>(param1), static_cast<DWORD>(param2));
    case MODM_UNPREPARE:
        return UnprepareHeader(reinterpret_cast<MIDIHDR*>(param1), static_cast<DWORD>(param2));
    case MODM_RESET:
        LogWord(device, "reset");
        ports[device].runningStatus = 0;
        return MMSYSERR_NOERROR;
    default: return MMSYSERR_NOTSUPPORTED;
    }
}

extern "C" LRESULT WINAPI DriverProc(DWORD_PTR id, HDRVR driver, UINT message, LPARAM param1,
                                     LPARAM param2) {
    switch (message) {
    case DRV_LOAD:
    case DRV_FREE:
    case DRV_OPEN:
    case DRV_CLOSE:
    case DRV_ENABLE:
    case DRV_DISABLE: return 1;
    case DRV_QUERYCONFIGURE: return 0;
    case DRV_CONFIGURE: return DRVCNF_OK;
    case DRV_INSTALL:
    case DRV_REMOVE: return DRVCNF_RESTART;
    default: return DefDriverProc(id, driver, message, param1, param2);
    }
}

// mmdevapi's side: a usable driver with no wave endpoints, so winmm takes its MIDI
// ports from here.
extern "C" int WINAPI GetPriority() {
    return 2;
}

extern "C" HRESULT WINAPI GetEndpointIDs(int flow, WCHAR*** ids, GUID** guids, UINT* count,
                                         UINT* defaultIndex) {
    (void)flow;
    *ids = NULL;
    *guids = NULL;
    *count = 0;
    *defaultIndex = 0;
    return S_OK;
}

extern "C" HRESULT WINAPI GetAudioEndpoint(void* key, void* device, void** client) {
    (void)key;
    (void)device;
    *client = NULL;
    return E_NOTIMPL;
}

extern "C" HRESULT WINAPI GetAudioSessionManager(void* device, void** manager) {
    (void)device;
    *manager = NULL;
    return E_NOTIMPL;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)instance;
    (void)reserved;
    if (reason == DLL_PROCESS_ATTACH) {
        loadTick = GetTickCount();
        InitializeCriticalSection(&lock);
    } else if (reason == DLL_PROCESS_DETACH) {
        if (logFile != INVALID_HANDLE_VALUE) {
            CloseHandle(logFile);
        }
        DeleteCriticalSection(&lock);
    }
    return TRUE;
}
