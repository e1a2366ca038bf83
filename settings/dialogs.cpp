// The Options dialog, where the user edits the options and may delete the
// stored settings, and the About box.
#include "settings/dialogs.h"

#include "app/player_state.h"
#include "app/shell_services.h"
#include "resources/resource.h"
#include "settings/settings.h"

static const int portLists[3] = {IDC_PORT_GS, IDC_PORT_XG, IDC_PORT_ETC};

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
    // A port is shown where its device is now. A stored port beyond the
    // devices (one was removed and its name is not found) shows the standard
    // port, which OK then stores.
    const DWORD ports[3] = {FindPort(settings.portGS, settings.nameGS),
                            FindPort(settings.portXG, settings.nameXG),
                            FindPort(settings.portOther, settings.nameOther)};
    for (int i = 0; i < 3; i++)
        SendMessageA(GetDlgItem(dialog, portLists[i]), CB_SETCURSEL,
                     ports[i] <= devices ? ports[i] : 0, 0);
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
    DWORD* ports[3] = {&settings.portGS, &settings.portXG, &settings.portOther};
    char* names[3] = {settings.nameGS, settings.nameXG, settings.nameOther};
    for (int i = 0; i < 3; i++) {
        const LRESULT line = SendMessageA(GetDlgItem(dialog, portLists[i]), CB_GETCURSEL, 0, 0);
        *ports[i] = line < 0 ? 0 : static_cast<DWORD>(line);
        // The standard port, and a device whose name cannot be read, keep no
        // name and are used by number.
        if (*ports[i] == 0 || !ReadDeviceName(*ports[i] - 1, names[i]))
            names[i][0] = 0;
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
