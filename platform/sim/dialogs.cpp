// Dialogs: the modal wait of DialogBoxParamA and DialogBoxParamW with the
// user's hook, the controls of the program's two templates, the fonts that
// they and the program make, and the user's acts on the controls.
#include "platform/sim/windows_internal.h"

#include "resources/resource.h"

namespace sim {

namespace {

// The templates of the program's resources: the controls in their order
// (-1 for the labels) and the font.
struct Template {
    // The number that the program passes as the template name; RunDialog looks for it here.
    int id;
    std::vector<int> controls;
    const char16_t* face;
};
const Template templates[] = {
    {IDD_OPTIONS,
     {IDC_DIRPLAY, IDC_LOOPPLAY, IDC_INIT, IDC_PRI, IDC_TRAY, IDC_DIST, IDC_PORT_GS, IDC_PORT_XG,
      IDC_PORT_ETC, IDOK, IDCANCEL, IDC_DELETE, -1, -1, -1},
     u"ＭＳ ゴシック"},
    {IDD_ABOUT, {IDOK, -1, -1, -1}, u"System"},
};

std::map<HFONT, LOGFONTW> fonts; // the dialogs' own and the program's

// Only registers the font. The dialogs' own fonts are not listed among the open objects;
// CreateFontIndirectW adds that for the program's.
HFONT NewFont(const LOGFONTW& font) {
    HFONT h = NewHandle();
    fonts[h] = font;
    return h;
}

// A font of 10 points at 96 dots per inch, as the templates ask.
LOGFONTW TemplateFont(const char16_t* face) {
    // All fields start at zero. The height is negative because it gives the character height: 10 *
    // 96 / 72 is 13.3, hence -13. The copy stops one short of LF_FACESIZE, so the name keeps its
    // terminator.
    LOGFONTW font{};
    font.lfHeight = -13;
    font.lfWeight = 400;
    for (int i = 0; face[i] && i < LF_FACESIZE - 1; i++)
        font.lfFaceName[i] = face[i];
    return font;
}

std::string FontName(const LOGFONTW& font) {
    return "font " + Utf8(WideText(font.lfFaceName)) + " charset " + std::to_string(font.lfCharSet);
}

void ResetDialogs() {
    onDialog = nullptr;
    fonts.clear();
}

ResetHook hook(ResetDialogs);

// Runs a whole dialog before it returns: window and controls, the start report, WM_INITDIALOG, the
// waiting messages, the user's hook, then the close and the end report. An unknown template number
// still gets a dialog, but with no controls or font.
INT_PTR RunDialog(bool unicode, int templateId, HWND owner, DLGPROC dialogProc, LPARAM initParam) {
    HWND dialog = NewWindow("#32770", "", WS_POPUP | WS_CAPTION | WS_SYSMENU, nullptr);
    WindowRecord* r = Record(dialog);
    r->isDialog = true;
    r->dialogProc = dialogProc;
    r->state.unicode = unicode;
    for (const Template& t : templates) {
        if (t.id != templateId)
            continue;
        r->dialogFont = NewFont(TemplateFont(t.face));
        for (int id : t.controls) {
            HWND c = NewWindow("control", "", WS_CHILD, dialog);
            Record(c)->state.controlId = id;
            Record(c)->state.unicode = unicode;
            // Labels share the id -1, so they stand in the list of children but not in the map by
            // id, where they would overwrite each other.
            Record(dialog)->children.push_back(c);
            if (id != -1)
                Record(dialog)->controls[id] = c;
        }
    }
    Note(std::string(unicode ? "DialogW " : "Dialog ") + std::to_string(templateId));
    // Filled in here and not through Report, which has no place for the window. The same record is
    // sent again at the end with begins off.
    Call c;
    c.function = unicode ? "DialogBoxParamW" : "DialogBoxParamA";
    c.number = templateId;
    c.window = static_cast<long long>(reinterpret_cast<ULONG_PTR>(dialog));
    c.begins = true;
    c.process = CurrentProcess();
    c.time = VirtualTime();
    if (onCall)
        onCall(c);
    if (owner)
        EnableWindow(owner, FALSE);
    dialogProc(dialog, WM_INITDIALOG, 0, initParam);
    // Messages that the program queued while it set the dialog up are handled before the user's
    // hook acts.
    RunModalLoop();
    if (onDialog && !Record(dialog)->ended)
        onDialog(dialog, templateId);
    // The dialog's loop ends with EndDialog: what is still queued waits for
    // the loop outside.
    if (!Record(dialog)->ended)
        RunModalLoop();
    // A dialog that nobody has ended gets the close message as a last chance. If the program's
    // procedure does not call EndDialog even then, the result is -1.
    if (!Record(dialog)->ended)
        CloseBox(dialog);
    INT_PTR result = Record(dialog)->ended ? Record(dialog)->result : -1;
    // The font's handle is kept in the window's record, so this must come before RemoveWindow.
    fonts.erase(Record(dialog)->dialogFont);
    RemoveWindow(dialog);
    if (owner)
        EnableWindow(owner, TRUE);
    c.begins = false;
    c.result = result;
    c.time = VirtualTime();
    if (onCall)
        onCall(c);
    return result;
}

} // namespace

std::function<void(HWND, int)> onDialog;

// Keeps a control's state as plain fields. A combo box has two parallel lists, items in ANSI bytes
// and shownItems in wide text, so whatever adds or clears lines must treat both alike.
LRESULT ControlMessage(WindowRecord& c, UINT message, WPARAM wParam, LPARAM lParam, bool wide) {
    WindowState& s = c.state;
    switch (message) {
    case BM_GETCHECK: return s.check;
    case BM_SETCHECK: s.check = static_cast<int>(wParam); return 0;
    case CB_RESETCONTENT:
        s.items.clear();
        s.shownItems.clear();
        s.selection = -1;
        return 0;
    case CB_ADDSTRING:
        // A line crosses between the A and the wide form through the ANSI
        // code page, as the system converts a message for its window.
        if (wide) {
            const std::u16string line = WideText(reinterpret_cast<LPCWSTR>(lParam));
            s.items.push_back(AnsiBytes(line));
            // A wide line stays exact only in a wide control; in an ANSI one it is shown as its
            // bytes read back, without what the code page could not hold.
            s.shownItems.push_back(s.unicode ? line : AnsiShown(s.items.back()));
        } else {
            s.items.push_back(reinterpret_cast<LPCSTR>(lParam));
            s.shownItems.push_back(AnsiShown(s.items.back()));
        }
        return static_cast<LRESULT>(s.items.size() - 1);
    case WM_SETFONT: s.font = reinterpret_cast<HFONT>(wParam); return 0;
    case CB_GETCOUNT: return static_cast<LRESULT>(s.items.size());
    case CB_SETCURSEL:
        // The cast turns -1 into a huge number, so it clears the selection like any index past the
        // end. With three lines, 2 is accepted and 3 gives CB_ERR.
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

// The mark changes before the message goes out, so the program's handler reads the new state. The
// id alone in wParam leaves the high word 0, which is BN_CLICKED.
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

// Sets the state without a message; the program sees the choice when it next asks with
// CB_GETCURSEL.
void SelectLine(HWND dialog, int id, int line) {
    Window(Control(dialog, id))->selection = line;
}

bool DialogEnded(HWND dialog) {
    WindowRecord* r = Record(dialog);
    return r && r->isDialog && r->ended;
}

std::vector<HWND> DialogControls(HWND dialog) {
    WindowRecord* r = Record(dialog);
    return r ? r->children : std::vector<HWND>{};
}

std::optional<LOGFONTW> FontOf(HFONT font) {
    auto it = fonts.find(font);
    if (it == fonts.end())
        return std::nullopt;
    return it->second;
}

} // namespace sim

using namespace sim;

// The template name is a resource number cast to a pointer, so it is turned back into a number and
// not read as text.
INT_PTR WINAPI DialogBoxParamA(HINSTANCE, LPCSTR templateName, HWND owner, DLGPROC dialogProc,
                               LPARAM initParam) {
    if (FailWithLastError("DialogBoxParamA"))
        return -1;
    return RunDialog(false, static_cast<int>(reinterpret_cast<ULONG_PTR>(templateName)), owner,
                     dialogProc, initParam);
}

INT_PTR WINAPI DialogBoxParamW(HINSTANCE, LPCWSTR templateName, HWND owner, DLGPROC dialogProc,
                               LPARAM initParam) {
    if (WideStubbed("DialogBoxParamW"))
        return -1;
    if (FailWithLastError("DialogBoxParamW"))
        return -1;
    return RunDialog(true, static_cast<int>(reinterpret_cast<ULONG_PTR>(templateName)), owner,
                     dialogProc, initParam);
}

// Leaves a mark and the result. The window lives on until RunDialog sees the mark and removes it,
// so the program may still use its controls after this call.
BOOL WINAPI EndDialog(HWND dialog, INT_PTR result) {
    WindowRecord* r = Record(dialog);
    if (!r || !r->isDialog)
        return FALSE;
    r->ended = true;
    r->result = result;
    return TRUE;
}

// An id that the template lacks gets a control on first request and the same one afterwards. Null
// comes back only when the dialog itself has no record.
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

// Knows fonts and nothing else. A buffer smaller than a LOGFONTW is left untouched and gives 0;
// success gives the size of the structure.
int WINAPI GetObjectW(HGDIOBJ object, int size, LPVOID buffer) {
    if (WideStubbed("GetObjectW") || FailWithLastError("GetObjectW"))
        return 0;
    auto it = fonts.find(object);
    if (it == fonts.end() || !buffer || size < static_cast<int>(sizeof(LOGFONTW)))
        return 0;
    *static_cast<LOGFONTW*>(buffer) = it->second;
    return sizeof(LOGFONTW);
}

// The font counts as an open object until DeleteObject, so one that the program forgets shows up
// in OpenObjects.
HFONT WINAPI CreateFontIndirectW(const LOGFONTW* font) {
    if (WideStubbed("CreateFontIndirectW") || FailWithLastError("CreateFontIndirectW"))
        return nullptr;
    HFONT h = NewFont(*font);
    TrackOpen(h, FontName(*font));
    return h;
}

BOOL WINAPI DeleteObject(HGDIOBJ object) {
    CountCall("DeleteObject");
    if (!fonts.erase(object)) {
        Misuse("DeleteObject of no object the program made");
        return FALSE;
    }
    TrackClose(object);
    return TRUE;
}
