// The Options dialog, where the user edits the options and may delete the
// stored settings, and the About box.
#include "settings/dialogs.h"

#include "app/player_state.h"
#include "app/shell_services.h"
#include "resources/resource.h"
#include "settings/settings.h"
#include "song/text.h"

static const int portLists[3] = {IDC_PORT_GS, IDC_PORT_XG, IDC_PORT_ETC};
// The line of each list that stands for its stored device while that is not
// connected (one past the devices), 0 in a list without one. The stored port
// is kept while this line is chosen, so it is found again when the device
// comes back.
static LRESULT notConnectedLines[3];

static DWORD* const storedPorts[3] = {&settings.portGS, &settings.portXG, &settings.portOther};
static char* const storedNames[3] = {settings.nameGS, settings.nameXG, settings.nameOther};

static UINT Checked(HWND dialog, int id) {
    return SendMessageA(GetDlgItem(dialog, id), BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
}

static void EnablePortLists(HWND dialog, BOOL enable) {
    for (int id : portLists)
        EnableWindow(GetDlgItem(dialog, id), enable);
}

static const char* DeviceLine(MMRESULT result, const MIDIOUTCAPSA& caps) {
    switch (result) {
    case MMSYSERR_NOERROR: return caps.szPname;
    case MMSYSERR_BADDEVICEID: return "Bad Device ID";
    case MMSYSERR_NODRIVER: return "No Driver";
    case MMSYSERR_NOMEM: return "No Memory";
    default: return "？？？";
    }
}

// "Port A（未接続）": the stored device is not connected. Without a stored
// name the line says the port's number: "ポート 4（未接続）".
static void NotConnectedLine(DWORD port, const char* name, char* text) {
    if (name[0]) {
        CopyText(text, MAXPNAMELEN, name);
    } else {
        char digits[12];
        int n = 0;
        do
            digits[n++] = static_cast<char>('0' + port % 10);
        while ((port /= 10) != 0);
        CopyText(text, 16, "ポート ");
        unsigned used = TextLength(text);
        while (n > 0)
            text[used++] = digits[--n];
        text[used] = 0;
    }
    AppendText(text, MAXPNAMELEN + 32, "（未接続）");
}

static void InitOptions(HWND dialog) {
    CheckDlgButton(dialog, IDC_DIRPLAY, settings.dirPlay);
    CheckDlgButton(dialog, IDC_LOOPPLAY, settings.loopPlay);
    CheckDlgButton(dialog, IDC_INIT, settings.resetEachSong);
    CheckDlgButton(dialog, IDC_PRI, settings.keepPriority);
    CheckDlgButton(dialog, IDC_TRAY, settings.useTray);
    CheckDlgButton(dialog, IDC_DIST, settings.routePorts);
    EnableWindow(GetDlgItem(dialog, IDC_TRAY), shell.trayAvailable == 1);

    for (int id : portLists) {
        SendMessageA(GetDlgItem(dialog, id), CB_RESETCONTENT, 0, 0);
        SendMessageA(GetDlgItem(dialog, id), CB_ADDSTRING, 0, reinterpret_cast<LPARAM>("標準"));
    }
    const UINT devices = midiOutGetNumDevs();
    for (UINT i = 0; i < devices; i++) {
        MIDIOUTCAPSA caps;
        const MMRESULT result = midiOutGetDevCapsA(i, &caps, sizeof caps);
        if (result == MMSYSERR_NOERROR)
            caps.szPname[MAXPNAMELEN - 1] = 0;
        for (int id : portLists)
            SendMessageA(GetDlgItem(dialog, id), CB_ADDSTRING, 0,
                         reinterpret_cast<LPARAM>(DeviceLine(result, caps)));
    }
    // A port is shown where its device is now; a stored device that is not
    // connected has a line of its own, by its name, or by its number when
    // none is stored.
    for (int i = 0; i < 3; i++) {
        HWND list = GetDlgItem(dialog, portLists[i]);
        LRESULT line = FindPort(*storedPorts[i], storedNames[i]);
        notConnectedLines[i] = 0;
        if (!PortConnected(*storedPorts[i], storedNames[i])) {
            char text[MAXPNAMELEN + 32];
            NotConnectedLine(*storedPorts[i], storedNames[i], text);
            line = notConnectedLines[i] =
                SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        }
        SendMessageA(list, CB_SETCURSEL, line, 0);
    }
    EnablePortLists(dialog, settings.routePorts != 0);
    SetFocus(dialog);
}

static int ApplyOptions(HWND dialog) {
    settings.dirPlay = Checked(dialog, IDC_DIRPLAY);
    settings.loopPlay = Checked(dialog, IDC_LOOPPLAY);
    settings.resetEachSong = Checked(dialog, IDC_INIT);
    settings.keepPriority = Checked(dialog, IDC_PRI);
    int result = OPTIONS_NO_MODE_CHANGE;
    const UINT tray = Checked(dialog, IDC_TRAY);
    if (tray != settings.useTray) {
        settings.useTray = tray;
        result = tray ? OPTIONS_TRAY_ON : OPTIONS_TRAY_OFF;
    }
    settings.routePorts = Checked(dialog, IDC_DIST);
    for (int i = 0; i < 3; i++) {
        const LRESULT line = SendMessageA(GetDlgItem(dialog, portLists[i]), CB_GETCURSEL, 0, 0);
        // Only a port the user can choose now is stored; the line of a
        // device that is not connected keeps what was stored.
        if (notConnectedLines[i] && line == notConnectedLines[i])
            continue;
        *storedPorts[i] = line < 0 ? 0 : static_cast<DWORD>(line);
        // The standard port, and a device whose name cannot be read, keep no
        // name and are used by number.
        if (*storedPorts[i] == 0 || !ReadDeviceName(*storedPorts[i] - 1, storedNames[i]))
            storedNames[i][0] = 0;
    }
    SaveSettings(dialog, SETTINGS_OPTIONS);
    return result;
}

static void EndModal(HWND dialog, INT_PTR result) {
    EndDialog(dialog, result);
    player.uiBusy = 0;
}

INT_PTR CALLBACK OptionsDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        player.uiBusy = 1;
        InitOptions(dialog);
        return TRUE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK: EndModal(dialog, ApplyOptions(dialog)); return TRUE;
        case IDCANCEL: EndModal(dialog, OPTIONS_NO_MODE_CHANGE); return TRUE;
        case IDC_DELETE: EndModal(dialog, OPTIONS_DELETE); return TRUE;
        case IDC_DIST:
            // Re-read on every command the box sends, whatever its code.
            EnablePortLists(dialog, SendMessageA(reinterpret_cast<HWND>(lParam), BM_GETCHECK, 0,
                                                 0) == BST_CHECKED);
            return TRUE;
        default: return FALSE;
        }
    case WM_CLOSE: EndModal(dialog, OPTIONS_NO_MODE_CHANGE); return TRUE;
    default: return FALSE;
    }
}

INT_PTR ShowOptions(HWND window) {
    return DialogBoxParamA(shell.instance, MAKEINTRESOURCEA(IDD_OPTIONS), window, OptionsDlgProc,
                           0);
}

static INT_PTR CALLBACK AboutDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        player.uiBusy = 1;
        SetFocus(dialog);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) != IDOK)
            return FALSE;
        EndModal(dialog, 0);
        return TRUE;
    case WM_CLOSE: EndModal(dialog, 0); return TRUE;
    default: return FALSE;
    }
}

void OnAbout(HWND window) {
    DialogBoxParamA(shell.instance, MAKEINTRESOURCEA(IDD_ABOUT), window, AboutDlgProc, 0);
}
