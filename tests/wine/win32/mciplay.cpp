// mciplay.exe: plays one MIDI file through the MCI sequencer and ends at its completion
// notice; proves the capture driver and gives a start-to-first-message baseline.
//
// mciplay [--port N] [--gm-on DEVICE] [--stop-after MS] [--timeout MS] FILE
// mciplay --list      prints "ports N" and "port <i> <name in hex>" per MIDI output
// Prints "<event> <GetTickCount>" lines (start, gm-on, open, play, notify) on stdout.
// Exit code: 0 after the expected notice, 2 on an MCI or MIDI error, 3 on another
// notice status, 4 on timeout, 1 on bad arguments.

#include <windows.h>
#include <mmsystem.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// Drives one playback as a straight run of MCI commands in main, then hands control to a message
// loop. The hidden window's procedure receives both the completion notice and the timers, stores
// the outcome in the shared state and posts the quit message that lets main return it. The order
// matters: the optional GM reset comes before the sequencer is opened, the port is set between
// open and play, and the timers start only once play has been accepted. With --list none of this
// happens and only the MIDI outputs are printed.
static const UINT_PTR TIMER_TIMEOUT = 1;
static const UINT_PTR TIMER_STOP = 2;

// Shared between main and PlayWndProc, both on the one thread, so it needs no lock. Being static
// it starts as zeros: no device, no stop requested, exit code 0.
struct PlayState {
    MCIDEVICEID device;
    int stopRequested;
    int exitCode;
};

static PlayState state;

// The last number depends on the event: the device id for open, the notice code for notify, the
// call's result for gm-on and stop, otherwise 0. The flush gets each line out at once even when
// stdout is a pipe.
static void Report(const char* event, long value) {
    printf("%s %lu %ld\n", event, static_cast<unsigned long>(GetTickCount()), value);
    fflush(stdout);
}

// The fixed return value is the program's exit code for MCI errors, so callers can return this
// call directly. An error number without a text still prints a line, ending in an empty string.
static int MciError(const char* step, MCIERROR error) {
    char text[512];
    if (!mciGetErrorStringA(error, text, sizeof text)) {
        text[0] = 0;
    }
    printf("error %s %lu %s\n", step, static_cast<unsigned long>(error), text);
    fflush(stdout);
    return 2;
}

// Sends GM System On as one long message and waits until the port hands it back.
static int SendGmOn(int device) {
    static const BYTE gmOn[6] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    HMIDIOUT out;
    MMRESULT result = midiOutOpen(&out, static_cast<UINT>(device), 0, 0, CALLBACK_NULL);
    if (result != MMSYSERR_NOERROR) {
        printf("error midiOutOpen %u\n", result);
        return 2;
    }
    // The header takes a pointer to writable chars, hence the copy. Both it and the header must
    // stay in place while the driver holds them.
    char data[6];
    memcpy(data, gmOn, sizeof data);
    MIDIHDR header;
    memset(&header, 0, sizeof header);
    header.lpData = data;
    header.dwBufferLength = sizeof data;
    result = midiOutPrepareHeader(out, &header, sizeof header);
    if (result == MMSYSERR_NOERROR) {
        result = midiOutLongMsg(out, &header, sizeof header);
        // The port was opened with CALLBACK_NULL, so completion shows only as MHDR_DONE in the
        // header. 200 waits of 10 ms give the driver about two seconds.
        for (int i = 0; i < 200 && result == MMSYSERR_NOERROR && !(header.dwFlags & MHDR_DONE);
             ++i) {
            Sleep(10);
        }
        // A wait that ran out becomes an error, so it is reported and returned like a refused
        // message.
        if (result == MMSYSERR_NOERROR && !(header.dwFlags & MHDR_DONE)) {
            result = MMSYSERR_ERROR;
        }
        midiOutUnprepareHeader(out, &header, sizeof header);
    }
    midiOutClose(out);
    Report("gm-on", static_cast<long>(result));
    return result == MMSYSERR_NOERROR ? 0 : 2;
}

static LRESULT CALLBACK PlayWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case MM_MCINOTIFY:
        Report("notify", static_cast<long>(wParam));
        // Closing inside the notice handler is what a player does too.
        mciSendCommandA(LOWORD(lParam), MCI_CLOSE, MCI_WAIT, 0);
        // A requested stop should end in an aborted notice, an undisturbed song in a successful
        // one. Anything else, such as a failure or a superseded notice, gives 3.
        if (state.stopRequested) {
            state.exitCode = wParam == MCI_NOTIFY_ABORTED ? 0 : 3;
        } else {
            state.exitCode = wParam == MCI_NOTIFY_SUCCESSFUL ? 0 : 3;
        }
        PostQuitMessage(0);
        return 0;
    case WM_TIMER:
        if (wParam == TIMER_STOP) {
            // A window timer repeats until it is killed; left running, it would send the stop
            // again every period.
            KillTimer(window, TIMER_STOP);
            // Set before the stop is sent, so the notice it causes is judged as an expected abort.
            state.stopRequested = 1;
            Report("stop", static_cast<long>(mciSendCommandA(state.device, MCI_STOP, MCI_WAIT, 0)));
        } else {
            Report("timeout", 0);
            state.exitCode = 4;
            PostQuitMessage(0);
        }
        return 0;
    default: return DefWindowProcA(window, message, wParam, lParam);
    }
}

static int ListPorts() {
    UINT count = midiOutGetNumDevs();
    printf("ports %u\n", count);
    for (UINT i = 0; i < count; ++i) {
        MIDIOUTCAPSA caps;
        if (midiOutGetDevCapsA(i, &caps, sizeof caps) != MMSYSERR_NOERROR) {
            // A port that cannot be queried keeps its line, so the number of lines still matches
            // the count.
            printf("port %u error\n", i);
            continue;
        }
        printf("port %u ", i);
        for (const char* c = caps.szPname; *c; ++c) {
            // The cast keeps bytes from 0x80 up to two digits: 0x83 as a signed char would print
            // as ffffff83.
            printf("%02x", static_cast<unsigned char>(*c));
        }
        printf("\n");
    }
    return 0;
}

int main(int argc, char** argv) {
    // Checked ahead of the first Report so that the list is the only output. Combined with other
    // arguments, --list falls through to the usage text.
    if (argc == 2 && strcmp(argv[1], "--list") == 0) {
        return ListPorts();
    }
    Report("start", 0);
    int port = -2; // no MCI_SET: the sequencer's standard port
    // -2 means not given, since -1 is a usable value: cast to unsigned it is MIDI_MAPPER.
    int gmOnDevice = -2;
    long stopAfter = 0;
    long timeout = 120000;
    const char* path = NULL;
    // An option without a value, an unknown option or a second file name clears path and ends the
    // loop, which leads to the usage text. For "a.mid b.mid" the second name finds path already
    // set and lands there.
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--port") == 0 && i + 1 < argc) {
            port = atoi(argv[++i]);
        } else if (strcmp(argv[i], "--gm-on") == 0 && i + 1 < argc) {
            gmOnDevice = atoi(argv[++i]);
        } else if (strcmp(argv[i], "--stop-after") == 0 && i + 1 < argc) {
            stopAfter = atol(argv[++i]);
        } else if (strcmp(argv[i], "--timeout") == 0 && i + 1 < argc) {
            timeout = atol(argv[++i]);
        } else if (path == NULL && argv[i][0] != '-') {
            path = argv[i];
        } else {
            path = NULL;
            break;
        }
    }
    if (path == NULL) {
        printf("usage: mciplay [--port N] [--gm-on DEVICE] [--stop-after MS] [--timeout MS] "
               "FILE\n");
        return 1;
    }
    if (gmOnDevice != -2 && SendGmOn(gmOnDevice) != 0) {
        return 2;
    }

    WNDCLASSA windowClass;
    memset(&windowClass, 0, sizeof windowClass);
    windowClass.lpfnWndProc = PlayWndProc;
    windowClass.hInstance = GetModuleHandleA(NULL);
    windowClass.lpszClassName = "MCIPLAY";
    RegisterClassA(&windowClass);
    HWND window = CreateWindowA("MCIPLAY", "mciplay", WS_OVERLAPPED, 0, 0, 10, 10, NULL, NULL,
                                windowClass.hInstance, NULL);
    if (window == NULL) {
        printf("error CreateWindow %lu\n", static_cast<unsigned long>(GetLastError()));
        return 2;
    }

    MCI_OPEN_PARMSA open;
    memset(&open, 0, sizeof open);
    open.lpstrDeviceType = "sequencer";
    open.lpstrElementName = path;
    MCIERROR error = mciSendCommandA(0, MCI_OPEN, MCI_OPEN_TYPE | MCI_OPEN_ELEMENT | MCI_WAIT,
                                     reinterpret_cast<DWORD_PTR>(&open));
    if (error != 0) {
        return MciError("MCI_OPEN", error);
    }
    state.device = open.wDeviceID;
    Report("open", static_cast<long>(open.wDeviceID));
    if (port != -2) {
        MCI_SEQ_SET_PARMS set;
        memset(&set, 0, sizeof set);
        set.dwPort = static_cast<DWORD>(port);
        error = mciSendCommandA(state.device, MCI_SET, MCI_SEQ_SET_PORT | MCI_WAIT,
                                reinterpret_cast<DWORD_PTR>(&set));
        if (error != 0) {
            mciSendCommandA(state.device, MCI_CLOSE, MCI_WAIT, 0);
            return MciError("MCI_SET", error);
        }
    }
    MCI_PLAY_PARMS play;
    memset(&play, 0, sizeof play);
    play.dwCallback = reinterpret_cast<DWORD_PTR>(window);
    // Printed before the command is sent, so time measured from this line includes the sequencer's
    // own start.
    Report("play", 0);
    // Without MCI_WAIT the call returns while the song plays, leaving this thread free to run the
    // message loop that receives the notice.
    error = mciSendCommandA(state.device, MCI_PLAY, MCI_NOTIFY, reinterpret_cast<DWORD_PTR>(&play));
    if (error != 0) {
        mciSendCommandA(state.device, MCI_CLOSE, MCI_WAIT, 0);
        return MciError("MCI_PLAY", error);
    }
    SetTimer(window, TIMER_TIMEOUT, static_cast<UINT>(timeout), NULL);
    if (stopAfter > 0) {
        SetTimer(window, TIMER_STOP, static_cast<UINT>(stopAfter), NULL);
    }
    MSG message;
    while (GetMessageA(&message, NULL, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    // The notice handler closes the device itself; after a timeout it is still open and is closed
    // here.
    if (state.exitCode == 4) {
        mciSendCommandA(state.device, MCI_CLOSE, MCI_WAIT, 0);
    }
    return state.exitCode;
}
