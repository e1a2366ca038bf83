// winmm for the host build: the MCI sequencer and low-level MIDI output.
#pragma once

#include "platform/host/types.h"

typedef UINT MMRESULT;
typedef UINT MCIERROR;
typedef UINT MCIDEVICEID;
typedef HANDLE HMIDIOUT;
typedef HMIDIOUT* LPHMIDIOUT;

#define MMSYSERR_NOERROR 0
#define MMSYSERR_ERROR 1
#define MMSYSERR_BADDEVICEID 2
#define MMSYSERR_ALLOCATED 4
#define MMSYSERR_INVALHANDLE 5
#define MMSYSERR_NODRIVER 6
#define MMSYSERR_NOMEM 7
#define MMSYSERR_INVALPARAM 11
#define MIDIERR_UNPREPARED 64
// midiOutUnprepareHeader gives this while the buffer is still queued; the header and its data must
// stay alive until a later call succeeds.
#define MIDIERR_STILLPLAYING 65

// MCI
#define MM_MCINOTIFY 0x03B9
// These codes arrive in the wParam of MM_MCINOTIFY, with the device ID in lParam.
#define MCI_NOTIFY_SUCCESSFUL 0x0001
#define MCI_NOTIFY_SUPERSEDED 0x0002
#define MCI_NOTIFY_ABORTED 0x0004
#define MCI_NOTIFY_FAILURE 0x0008

#define MCI_OPEN 0x0803
#define MCI_CLOSE 0x0804
#define MCI_PLAY 0x0806
#define MCI_STOP 0x0808
#define MCI_SET 0x080D

#define MCI_NOTIFY 0x00000001L
#define MCI_WAIT 0x00000002L
#define MCI_OPEN_ELEMENT 0x00000200L
#define MCI_OPEN_TYPE 0x00002000L
// Marks dwPort in MCI_SEQ_SET_PARMS as filled in. Such flags tell the driver which fields to read;
// the rest are ignored.
#define MCI_SEQ_SET_PORT 0x00020000L

#define MCIERR_BASE 256
// MCI errors start above the MMSYSERR range: this one is 256 + 1 = 257.
#define MCIERR_INVALID_DEVICE_ID (MCIERR_BASE + 1)
#define MCIERR_UNRECOGNIZED_COMMAND (MCIERR_BASE + 5)
#define MCIERR_HARDWARE (MCIERR_BASE + 6)
#define MCIERR_INVALID_DEVICE_NAME (MCIERR_BASE + 7)
#define MCIERR_OUT_OF_MEMORY (MCIERR_BASE + 8)
#define MCIERR_DEVICE_OPEN (MCIERR_BASE + 9)
#define MCIERR_FILE_NOT_FOUND (MCIERR_BASE + 19)
#define MCIERR_INVALID_FILE (MCIERR_BASE + 40)
#define MCIERR_SEQ_PORT_NONEXISTENT (MCIERR_BASE + 82)

struct MCI_OPEN_PARMSA {
    // The window that gets MM_MCINOTIFY; it counts only when MCI_NOTIFY is among the flags.
    DWORD_PTR dwCallback;
    // Filled in by MCI_OPEN; later commands, MCI_CLOSE included, need it as their device argument.
    MCIDEVICEID wDeviceID;
    LPCSTR lpstrDeviceType;
    LPCSTR lpstrElementName;
    LPCSTR lpstrAlias;
};
struct MCI_PLAY_PARMS {
    DWORD_PTR dwCallback;
    DWORD dwFrom;
    DWORD dwTo;
};
struct MCI_SEQ_SET_PARMS {
    DWORD_PTR dwCallback;
    DWORD dwTimeFormat;
    DWORD dwAudio;
    DWORD dwTempo;
    DWORD dwPort;
    DWORD dwSlave;
    DWORD dwMaster;
    DWORD dwOffset;
};

// param carries the address of the structure that fits the message, cast to DWORD_PTR, so the
// compiler can't catch a mismatched one. Zero means success; other results can be turned into text
// by mciGetErrorStringA.
MCIERROR WINAPI mciSendCommandA(MCIDEVICEID device, UINT message, DWORD_PTR flags, DWORD_PTR param);
BOOL WINAPI mciGetErrorStringA(MCIERROR error, LPSTR text, UINT size);

// Low-level MIDI output
#define MIDI_MAPPER ((UINT)-1)
#define CALLBACK_NULL 0x00000000L
#define MHDR_DONE 0x00000001
#define MHDR_PREPARED 0x00000002
#define MHDR_INQUEUE 0x00000004
#define MAXPNAMELEN 32

struct MIDIHDR {
    // The caller owns this buffer and keeps it in place from preparation until the header is
    // unprepared.
    LPSTR lpData;
    DWORD dwBufferLength;
    DWORD dwBytesRecorded;
    DWORD_PTR dwUser;
    DWORD dwFlags;
    MIDIHDR* lpNext;
    DWORD_PTR reserved;
    DWORD dwOffset;
    DWORD_PTR dwReserved[8];
};
typedef MIDIHDR* LPMIDIHDR;

struct MIDIOUTCAPSA {
    WORD wMid;
    WORD wPid;
    UINT vDriverVersion;
    CHAR szPname[MAXPNAMELEN];
    WORD wTechnology;
    WORD wVoices;
    WORD wNotes;
    WORD wChannelMask;
    DWORD dwSupport;
};
typedef MIDIOUTCAPSA* LPMIDIOUTCAPSA;

MMRESULT WINAPI midiOutOpen(LPHMIDIOUT out, UINT device, DWORD_PTR callback, DWORD_PTR instance,
                            DWORD flags);
// A long message takes a fixed order: set lpData, dwBufferLength and a zero dwFlags, prepare, send
// with midiOutLongMsg, wait for MHDR_DONE, then unprepare and free.
MMRESULT WINAPI midiOutPrepareHeader(HMIDIOUT out, LPMIDIHDR header, UINT size);
MMRESULT WINAPI midiOutUnprepareHeader(HMIDIOUT out, LPMIDIHDR header, UINT size);
MMRESULT WINAPI midiOutLongMsg(HMIDIOUT out, LPMIDIHDR header, UINT size);
// Returns pending long buffers marked done, so call it before unpreparing them and closing the
// device when playback is cut short.
MMRESULT WINAPI midiOutReset(HMIDIOUT out);
MMRESULT WINAPI midiOutClose(HMIDIOUT out);
UINT WINAPI midiOutGetNumDevs();
MMRESULT WINAPI midiOutGetDevCapsA(UINT_PTR device, LPMIDIOUTCAPSA caps, UINT size);
