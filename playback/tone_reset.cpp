// The tone generator reset: GM System On as one long message to the port
// the song will play on, before the sequencer opens the song. Everything is
// released in the reverse order of its acquisition, and the port is closed
// again before the function returns.
#include "playback/playback.h"

#include "services/player_state.h"
#include "services/shell_services.h"
#include "settings/settings.h"

static const BYTE gmSystemOn[6] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
static const DWORD settleWait = 500;

static void SendGmSystemOn(HMIDIOUT out, const char** failedStep) {
    HGLOBAL dataBlock = GlobalAlloc(GMEM_DDESHARE | GMEM_MOVEABLE, sizeof gmSystemOn);
    if (!dataBlock) {
        *failedStep = "GlobalAlloc(DATA)";
        return;
    }
    BYTE* data = static_cast<BYTE*>(GlobalLock(dataBlock));

    HGLOBAL headerBlock = GlobalAlloc(GMEM_DDESHARE | GMEM_MOVEABLE, sizeof(MIDIHDR));
    if (!headerBlock) {
        *failedStep = "GlobalAlloc(MIDIHDR)";
    } else {
        MIDIHDR* header = static_cast<MIDIHDR*>(GlobalLock(headerBlock));
        for (unsigned i = 0; i < sizeof gmSystemOn; i++)
            data[i] = gmSystemOn[i];
        header->lpData = reinterpret_cast<LPSTR>(data);
        header->dwBufferLength = sizeof gmSystemOn;
        header->dwBytesRecorded = 0;
        header->dwUser = 0;
        header->dwFlags = 0;

        if (midiOutPrepareHeader(out, header, sizeof(MIDIHDR)) != MMSYSERR_NOERROR) {
            *failedStep = "midiOutPrepareHeader";
        } else {
            const MMRESULT sent = midiOutLongMsg(out, header, sizeof(MIDIHDR));
            Sleep(settleWait);
            if (sent != MMSYSERR_NOERROR || !(header->dwFlags & MHDR_DONE))
                *failedStep = "midiOutLongMsg()";
            // A port that still holds the buffer must give it back before
            // the buffer is freed.
            if (sent == MMSYSERR_NOERROR && !(header->dwFlags & MHDR_DONE))
                midiOutReset(out);
            midiOutUnprepareHeader(out, header, sizeof(MIDIHDR));
        }
        GlobalUnlock(headerBlock);
        GlobalFree(headerBlock);
    }
    GlobalUnlock(dataBlock);
    GlobalFree(dataBlock);
}

// A port that still holds a buffer gives it back first.
static bool ClosePort(HMIDIOUT out) {
    if (midiOutClose(out) == MMSYSERR_NOERROR)
        return true;
    midiOutReset(out);
    return midiOutClose(out) == MMSYSERR_NOERROR;
}

static void ShowResetError(HWND window, const char* failedStep) {
    ShowBox(window, failedStep, "RONDELAY (TGINIT) ERROR)", MB_OK | MB_ICONERROR);
}

bool PortLeftOpen() {
    return player.unclosedPort != nullptr;
}

int CloseUnclosedPort(HWND window) {
    if (!player.unclosedPort)
        return 1;
    if (!ClosePort(player.unclosedPort)) {
        ShowResetError(window, "midiOutClose()");
        return 0;
    }
    player.unclosedPort = nullptr;
    return 1;
}

void ReleaseUnclosedPort() {
    if (player.unclosedPort)
        ClosePort(player.unclosedPort);
    player.unclosedPort = nullptr;
}

void ResetToneGenerator(HWND window, SongKind kind) {
    Sleep(settleWait);
    const DWORD port = PortSettingOf(kind);
    const UINT device = port == 0 ? MIDI_MAPPER : port - 1;

    const char* failedStep = nullptr;
    HMIDIOUT out;
    if (midiOutOpen(&out, device, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) {
        failedStep = "midiOutOpen()";
    } else {
        SendGmSystemOn(out, &failedStep);
        if (!ClosePort(out)) {
            player.unclosedPort = out;
            if (!failedStep)
                failedStep = "midiOutClose()";
        }
    }
    if (failedStep)
        ShowResetError(window, failedStep);
}
