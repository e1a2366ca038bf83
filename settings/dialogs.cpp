// The Options dialog, where the user edits the options and may delete the
// stored settings, and the About box. Where the system has the wide calls
// both are wide dialogs, so that their Japanese reads right whatever the
// system's ANSI code page.
#include "settings/dialogs.h"

#include "resources/resource.h"
#include "services/player_state.h"
#include "services/shell_services.h"
#include "settings/settings.h"
#include "song/narrow_path.h"
#include "song/text.h"

static const int portLists[3] = {IDC_PORT_GS, IDC_PORT_XG, IDC_PORT_ETC};
// The line of each list that stands for its stored device while that is not
// connected (one past the devices), 0 in a list without one. The stored port
// is kept while this line is chosen, so it is found again when the device
// comes back.
static LRESULT notConnectedLines[3];

// The template's font with Japanese characters, for a system whose own
// font for it may have none; made for the open dialog and deleted after it.
static HFONT japaneseFont;

static DWORD* const storedPorts[3] = {&settings.portGS, &settings.portXG, &settings.portOther};
static char* const storedNames[3] = {settings.nameGS, settings.nameXG, settings.nameOther};

static UINT Checked(HWND dialog, int id) {
    return SendMessageA(GetDlgItem(dialog, id), BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
}

static void EnablePortLists(HWND dialog, BOOL enable) {
    for (int id : portLists)
        EnableWindow(GetDlgItem(dialog, id), enable);
}

// The line of a device whose capabilities cannot be read.
static const char* DeviceError(MMRESULT result) {
    switch (result) {
    case MMSYSERR_BADDEVICEID: return "Bad Device ID";
    case MMSYSERR_NODRIVER: return "No Driver";
    case MMSYSERR_NOMEM: return "No Memory";
    default: return "？？？";
    }
}

// Adds a line to a list: a device's name, which midiOutGetDevCapsA gives in
// the ANSI code page, then the program's CP932 text; either may be empty.
static LRESULT AddLine(HWND list, const char* deviceName, const char* text) {
    if (!shell.ansiDisplay) {
        WCHAR wide[MAXPNAMELEN + 32];
        WidenShown(deviceName, 0, wide, MAXPNAMELEN);
        const int used = WideLength(wide);
        WidenText(text, wide + used, MAXPNAMELEN + 32 - used);
        SetLastError(0);
        const LRESULT line = SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide));
        if (line >= 0 || !WideCallMissing())
            return line;
    }
    char bytes[MAXPNAMELEN + 32];
    CopyText(bytes, sizeof bytes, deviceName);
    AppendText(bytes, sizeof bytes, text);
    return SendMessageA(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(bytes));
}

// "Port A（未接続）": the stored device is not connected. Without a stored
// name the line says the port's number: "ポート 4（未接続）".
static LRESULT AddNotConnectedLine(HWND list, DWORD port, const char* name) {
    char text[32];
    if (name[0]) {
        text[0] = 0;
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
    AppendText(text, sizeof text, "（未接続）");
    return AddLine(list, name, text);
}

// A dialog's font names no character set, so a system whose ANSI code page
// is not 932 picks one without Japanese characters: the controls get the
// same font with the Japanese set, which the system matches to a font that
// has them.
static void UseJapaneseFont(HWND dialog) {
    if (shell.ansiDisplay || GetACP() == 932)
        return;
    LOGFONTW font;
    HFONT own = reinterpret_cast<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
    if (!own || !GetObjectW(own, sizeof font, &font))
        return;
    font.lfCharSet = SHIFTJIS_CHARSET;
    japaneseFont = CreateFontIndirectW(&font);
    if (!japaneseFont)
        return;
    for (HWND control = GetWindow(dialog, GW_CHILD); control;
         control = GetWindow(control, GW_HWNDNEXT))
        SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(japaneseFont), FALSE);
}

// Runs a dialog of the program's resources: wide where the system has the
// wide calls, so that the template's texts reach the controls as they are.
static INT_PTR RunDialog(int id, HWND owner, DLGPROC procedure) {
    INT_PTR result = -1;
    bool shown = false;
    if (!shell.ansiDisplay) {
        result = DialogBoxParamW(shell.instance, MAKEINTRESOURCEW(id), owner, procedure, 0);
        shown = result != -1 || !WideCallMissing();
    }
    if (!shown)
        result = DialogBoxParamA(shell.instance, MAKEINTRESOURCEA(id), owner, procedure, 0);
    if (japaneseFont)
        DeleteObject(japaneseFont);
    japaneseFont = nullptr;
    return result;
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
        AddLine(GetDlgItem(dialog, id), "", "標準");
    }
    const UINT devices = midiOutGetNumDevs();
    for (UINT i = 0; i < devices; i++) {
        MIDIOUTCAPSA caps;
        const MMRESULT result = midiOutGetDevCapsA(i, &caps, sizeof caps);
        if (result == MMSYSERR_NOERROR)
            caps.szPname[MAXPNAMELEN - 1] = 0;
        for (int id : portLists)
            AddLine(GetDlgItem(dialog, id), result == MMSYSERR_NOERROR ? caps.szPname : "",
                    result == MMSYSERR_NOERROR ? "" : DeviceError(result));
    }
    // A port is shown where its device is now; a stored device that is not
    // connected has a line of its own, by its name, or by its number when
    // none is stored. A device beyond the lines listed (a count that failed
    // as they were filled) is not connected as far as the dialog can tell.
    for (int i = 0; i < 3; i++) {
        HWND list = GetDlgItem(dialog, portLists[i]);
        LRESULT line = FindPort(*storedPorts[i], storedNames[i]);
        notConnectedLines[i] = 0;
        if (!PortConnected(*storedPorts[i], storedNames[i]) || line > static_cast<LRESULT>(devices))
            line = notConnectedLines[i] =
                AddNotConnectedLine(list, *storedPorts[i], storedNames[i]);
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
        UseJapaneseFont(dialog);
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
    return RunDialog(IDD_OPTIONS, window, OptionsDlgProc);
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

// Its texts are ASCII: the dialog's own font shows them on any system.
void OnAbout(HWND window) {
    RunDialog(IDD_ABOUT, window, AboutDlgProc);
}
