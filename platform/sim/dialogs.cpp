// Dialogs: the modal wait of DialogBoxParamA with the user's hook, the
// controls a dialog's procedure reaches by id, and the user's acts on them.
#include "platform/sim/windows_internal.h"

namespace sim {

namespace {

void ResetDialogs() {
    onDialog = nullptr;
}

ResetHook hook(ResetDialogs);

} // namespace

std::function<void(HWND, int)> onDialog;

LRESULT ControlMessage(WindowRecord& c, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowState& s = c.state;
    switch (message) {
    case BM_GETCHECK: return s.check;
    case BM_SETCHECK: s.check = static_cast<int>(wParam); return 0;
    case CB_RESETCONTENT:
        s.items.clear();
        s.selection = -1;
        return 0;
    case CB_ADDSTRING:
        s.items.push_back(reinterpret_cast<LPCSTR>(lParam));
        return static_cast<LRESULT>(s.items.size() - 1);
    case CB_GETCOUNT: return static_cast<LRESULT>(s.items.size());
    case CB_SETCURSEL:
        if (static_cast<size_t>(wParam) >= s.items.size()) {
            s.selection = -1;
            return CB_ERR;
        }
        s.selection = static_cast<int>(wParam);
        return s.selection;
    case CB_GETCURSEL: return s.selection;
    case WM_SETTEXT: s.text = reinterpret_cast<LPCSTR>(lParam); return TRUE;
    default: return 0;
    }
}

HWND Control(HWND dialog, int id) {
    return GetDlgItem(dialog, id);
}

void ToggleCheck(HWND dialog, int id) {
    HWND c = Control(dialog, id);
    WindowState* s = Window(c);
    s->check = s->check ? BST_UNCHECKED : BST_CHECKED;
    Deliver(dialog, WM_COMMAND, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(c));
}

void PressButton(HWND dialog, int id) {
    Deliver(dialog, WM_COMMAND, static_cast<WPARAM>(id),
            reinterpret_cast<LPARAM>(Control(dialog, id)));
}

void CloseBox(HWND dialog) {
    Deliver(dialog, WM_CLOSE, 0, 0);
}

void SelectLine(HWND dialog, int id, int line) {
    Window(Control(dialog, id))->selection = line;
}

bool DialogEnded(HWND dialog) {
    WindowRecord* r = Record(dialog);
    return r && r->isDialog && r->ended;
}

} // namespace sim

using namespace sim;

INT_PTR WINAPI DialogBoxParamA(HINSTANCE, LPCSTR templateName, HWND owner, DLGPROC dialogProc,
                               LPARAM initParam) {
    const int templateId = static_cast<int>(reinterpret_cast<ULONG_PTR>(templateName));
    if (FailWithLastError("DialogBoxParamA")) {
        Report("DialogBoxParamA", "", -1, LastError(), templateId);
        return -1;
    }

    HWND dialog = NewWindow("#32770", "", WS_POPUP | WS_CAPTION | WS_SYSMENU, nullptr);
    WindowRecord* r = Record(dialog);
    r->isDialog = true;
    r->dialogProc = dialogProc;
    Note("Dialog " + std::to_string(templateId));
    if (onCall) {
        Call c;
        c.function = "DialogBoxParamA";
        c.number = templateId;
        c.window = static_cast<long long>(reinterpret_cast<ULONG_PTR>(dialog));
        c.begins = true;
        c.process = CurrentProcess();
        c.time = VirtualTime();
        onCall(c);
    }
    if (owner)
        EnableWindow(owner, FALSE);
    dialogProc(dialog, WM_INITDIALOG, 0, initParam);
    RunModalLoop();
    if (onDialog && !Record(dialog)->ended)
        onDialog(dialog, templateId);
    // The dialog's loop ends with EndDialog: what is still queued waits for
    // the loop outside.
    if (!Record(dialog)->ended)
        RunModalLoop();
    if (!Record(dialog)->ended)
        CloseBox(dialog);
    INT_PTR result = Record(dialog)->ended ? Record(dialog)->result : -1;
    RemoveWindow(dialog);
    if (owner)
        EnableWindow(owner, TRUE);
    Report("DialogBoxParamA", "", result, 0, templateId);
    return result;
}

BOOL WINAPI EndDialog(HWND dialog, INT_PTR result) {
    WindowRecord* r = Record(dialog);
    if (!r || !r->isDialog)
        return FALSE;
    r->ended = true;
    r->result = result;
    return TRUE;
}

HWND WINAPI GetDlgItem(HWND dialog, int id) {
    WindowRecord* r = Record(dialog);
    if (!r)
        return nullptr;
    auto it = r->controls.find(id);
    if (it != r->controls.end())
        return it->second;
    HWND c = NewWindow("control", "", WS_CHILD, dialog);
    Record(c)->state.controlId = id;
    Record(dialog)->controls[id] = c;
    return c;
}

BOOL WINAPI CheckDlgButton(HWND dialog, int id, UINT check) {
    WindowState* s = Window(GetDlgItem(dialog, id));
    if (!s)
        return FALSE;
    s->check = static_cast<int>(check);
    return TRUE;
}
