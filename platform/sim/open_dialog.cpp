// The common open-file dialog, scripted by the test: what the program asked
// for is recorded, the modal wait dispatches the queue, and the test's choice
// comes back as Windows would write it.
#include "platform/sim/kernel_internal.h"

#include <cstring>

namespace sim {

namespace {

// Plays the open-file dialog without showing one. A call checks the structure, records the
// request, disables the owner, and runs the modal loop before and after asking the test's handler
// for a path. A path that fits is written back with its offsets and moves the current folder; no
// path means the user cancelled. The narrow and wide calls go the same way and share the records
// and the dialog error, which CommDlgExtendedError reads. The handlers are dropped at a reset, so
// a test sets them after it.
const size_t longestFilter = 32768; // a list without its end is read no further

std::vector<OpenDialogRecord> dialogs;
// Belongs to the latest call: 0 after a choice or a cancel, so a program tells a cancel from a
// failure by it.
DWORD lastDialogError = 0;

// The list is pairs of terminated strings, closed by an empty one. "MIDI\0*.mid\0\0" gives the
// single pair MIDI and *.mid, and used grows by 4 + 5 + 2 = 11.
std::vector<std::pair<std::string, std::string>> Filters(LPCSTR list) {
    std::vector<std::pair<std::string, std::string>> out;
    if (!list)
        return out;
    size_t used = 0;
    while (*list && used < longestFilter) {
        const std::string shown = list;
        list += shown.size() + 1;
        const std::string pattern = list;
        list += pattern.size() + 1;
        used += shown.size() + pattern.size() + 2;
        out.emplace_back(shown, pattern);
        // An empty pattern may be the end of the list itself, so reading on could run past it.
        if (pattern.empty())
            break;
    }
    return out;
}

// Where the name begins: after the last backslash that is not the second
// byte of a double-byte character.
WORD NameOffset(const std::string& path) {
    // Stays 0 for a path without a folder. In "C:\a\b.mid" the last backslash is at 4, so the name
    // begins at 5. A lead byte skips its second byte, which in CP932 can have the value of a
    // backslash.
    size_t start = 0;
    for (size_t i = 0; i < path.size(); i++)
        if (IsCp932LeadByte(static_cast<unsigned char>(path[i])))
            i++;
        else if (path[i] == '\\')
            start = i + 1;
    return static_cast<WORD>(start);
}

// The same walk over UTF-16, where the limit counts units instead of bytes. The pairs are stored
// in CP932, so a test compares both kinds of dialog alike.
std::vector<std::pair<std::string, std::string>> Filters(LPCWSTR list) {
    std::vector<std::pair<std::string, std::string>> out;
    if (!list)
        return out;
    size_t used = 0;
    while (*list && used < longestFilter) {
        const std::u16string shown = list;
        list += shown.size() + 1;
        const std::u16string pattern = list;
        list += pattern.size() + 1;
        used += shown.size() + pattern.size() + 2;
        out.emplace_back(BestFitCp932(shown), BestFitCp932(pattern));
        if (pattern.empty())
            break;
    }
    return out;
}

void ResetOpenDialog() {
    dialogs.clear();
    lastDialogError = 0;
    onOpenDialog = nullptr;
    onOpenDialogW = nullptr;
}

ResetHook hook(ResetOpenDialog);

} // namespace

std::function<std::optional<std::string>(const OpenDialogRecord&)> onOpenDialog;
std::function<std::optional<std::u16string>(const OpenDialogRecord&)> onOpenDialogW;

std::vector<OpenDialogRecord>& OpenDialogs() {
    return dialogs;
}

} // namespace sim

using namespace sim;

DWORD WINAPI CommDlgExtendedError() {
    return lastDialogError;
}

static BOOL GetOpenFileNameAUnreported(LPOPENFILENAMEA ofn) {
    DWORD error;
    if (ShouldFail("GetOpenFileNameA", &error)) {
        lastDialogError = error;
        return FALSE;
    }
    if (!ofn || ofn->lStructSize != sizeof(OPENFILENAMEA)) {
        lastDialogError = CDERR_STRUCTSIZE;
        return FALSE;
    }
    lastDialogError = 0;
    OpenDialogRecord record;
    record.structSize = ofn->lStructSize;
    record.owner = ofn->hwndOwner;
    if (ofn->lpstrTitle)
        record.title = ofn->lpstrTitle;
    record.filters = Filters(ofn->lpstrFilter);
    record.filterIndex = ofn->nFilterIndex;
    // The buffer is read no further than its stated size, even without a terminator.
    if (ofn->lpstrFile && ofn->nMaxFile)
        record.file = std::string(ofn->lpstrFile, strnlen(ofn->lpstrFile, ofn->nMaxFile));
    record.maxFile = ofn->nMaxFile;
    if (ofn->lpstrInitialDir)
        record.initialDir = ofn->lpstrInitialDir;
    record.flags = ofn->Flags;
    // True only when the owner is the window last passed to SetForegroundWindow; an earlier call
    // for it does not count.
    record.ownerInForeground =
        ofn->hwndOwner && !ForegroundCalls().empty() && ForegroundCalls().back() == ofn->hwndOwner;
    // Recorded before the wait, so code run by the modal loop already finds this dialog in the
    // list.
    dialogs.push_back(record);
    Note("GetOpenFileName " + record.title.value_or(""));
    Report("GetOpenFileNameA", record.title.value_or(""), 0, 0, 0, "", true);

    // Modal: the owner is disabled and the queue is dispatched meanwhile.
    const bool ownerWasEnabled = ofn->hwndOwner && IsWindowEnabled(ofn->hwndOwner);
    if (ofn->hwndOwner)
        EnableWindow(ofn->hwndOwner, FALSE);
    RunModalLoop();
    // The handler runs between two loops: the first empties what was queued before the dialog, the
    // second what came in while the test chose. The owner is disabled during both.
    const std::optional<std::string> chosen = onOpenDialog ? onOpenDialog(record) : std::nullopt;
    RunModalLoop();
    // An owner that was disabled before the call stays disabled.
    if (ofn->hwndOwner && ownerWasEnabled)
        EnableWindow(ofn->hwndOwner, TRUE);

    if (!chosen)
        return FALSE; // cancelled: no extended error
    // The terminator counts: a path of 12 bytes needs a buffer of 13.
    if (!ofn->lpstrFile || chosen->size() + 1 > ofn->nMaxFile) {
        // Too small a buffer: its first two bytes tell the size it needs.
        if (ofn->lpstrFile && ofn->nMaxFile >= 2) {
            const WORD needed = static_cast<WORD>(chosen->size() + 1);
            std::memcpy(ofn->lpstrFile, &needed, 2);
        }
        lastDialogError = FNERR_BUFFERTOOSMALL;
        return FALSE;
    }
    std::memcpy(ofn->lpstrFile, chosen->c_str(), chosen->size() + 1);
    ofn->nFileOffset = NameOffset(*chosen);
    const size_t dot = chosen->find_last_of('.');
    // A dot in a folder name does not count. For "C:\a.b\song" the name begins at 7 and the dot is
    // at 4, so the offset is the length, 11, where the terminator stands.
    ofn->nFileExtension = static_cast<WORD>(
        dot != std::string::npos && dot >= ofn->nFileOffset ? dot + 1 : chosen->size());
    if (ofn->lpstrFileTitle && ofn->nMaxFileTitle) {
        const std::string name = chosen->substr(ofn->nFileOffset);
        // A name too long for the title buffer is cut to leave room for the terminator, and the
        // call still succeeds.
        const size_t n = name.size() < ofn->nMaxFileTitle ? name.size() : ofn->nMaxFileTitle - 1;
        std::memcpy(ofn->lpstrFileTitle, name.data(), n);
        ofn->lpstrFileTitle[n] = 0;
    }
    // The dialog leaves the current folder where the user went.
    SetCurrentFolder(chosen->substr(0, ofn->nFileOffset));
    return TRUE;
}

// The same dialog with wide texts: the record holds their best fit in CP932,
// and the choice comes from onOpenDialogW, or from onOpenDialog widened.
static BOOL GetOpenFileNameWUnreported(LPOPENFILENAMEW ofn) {
    // The stub fails as a cancelled dialog does, with no dialog error.
    if (WideStubbed("GetOpenFileNameW")) {
        lastDialogError = 0;
        return FALSE;
    }
    DWORD error;
    if (ShouldFail("GetOpenFileNameW", &error)) {
        lastDialogError = error;
        return FALSE;
    }
    if (!ofn || ofn->lStructSize != sizeof(OPENFILENAMEW)) {
        lastDialogError = CDERR_STRUCTSIZE;
        return FALSE;
    }
    lastDialogError = 0;
    OpenDialogRecord record;
    record.structSize = ofn->lStructSize;
    record.owner = ofn->hwndOwner;
    if (ofn->lpstrTitle)
        record.title = BestFitCp932(ofn->lpstrTitle);
    record.filters = Filters(ofn->lpstrFilter);
    record.filterIndex = ofn->nFilterIndex;
    if (ofn->lpstrFile && ofn->nMaxFile) {
        // Converted after the cut, so nMaxFile limits UTF-16 units and not CP932 bytes.
        const std::u16string file = WideText(ofn->lpstrFile);
        record.file = BestFitCp932(file.substr(0, ofn->nMaxFile));
    }
    record.maxFile = ofn->nMaxFile;
    if (ofn->lpstrInitialDir) {
        record.initialDir = BestFitCp932(ofn->lpstrInitialDir);
        // Kept beside the CP932 form, since a best fit can replace characters that the code page
        // lacks.
        record.wideInitialDir = ofn->lpstrInitialDir;
    }
    record.flags = ofn->Flags;
    record.ownerInForeground =
        ofn->hwndOwner && !ForegroundCalls().empty() && ForegroundCalls().back() == ofn->hwndOwner;
    record.wide = true;
    dialogs.push_back(record);
    Note("GetOpenFileName " + record.title.value_or(""));
    Report("GetOpenFileNameW", record.title.value_or(""), 0, 0, 0, "", true);

    const bool ownerWasEnabled = ofn->hwndOwner && IsWindowEnabled(ofn->hwndOwner);
    if (ofn->hwndOwner)
        EnableWindow(ofn->hwndOwner, FALSE);
    RunModalLoop();
    std::optional<std::u16string> chosen;
    // The wide handler wins when both are set, and if it cancels the narrow one is not asked.
    if (onOpenDialogW)
        chosen = onOpenDialogW(record);
    else if (onOpenDialog)
        if (auto narrow = onOpenDialog(record))
            chosen = WidenCp932(*narrow);
    RunModalLoop();
    if (ofn->hwndOwner && ownerWasEnabled)
        EnableWindow(ofn->hwndOwner, TRUE);

    if (!chosen)
        return FALSE;
    if (!ofn->lpstrFile || chosen->size() + 1 > ofn->nMaxFile) {
        // One unit is enough to hold the needed size here, where the narrow call needs two bytes.
        if (ofn->lpstrFile && ofn->nMaxFile >= 1)
            ofn->lpstrFile[0] = static_cast<WCHAR>(chosen->size() + 1);
        lastDialogError = FNERR_BUFFERTOOSMALL;
        return FALSE;
    }
    std::memcpy(ofn->lpstrFile, chosen->c_str(), (chosen->size() + 1) * sizeof(WCHAR));
    // A plain search will do: in UTF-16 no other character contains the unit of a backslash.
    const size_t slash = chosen->find_last_of(u'\\');
    ofn->nFileOffset = static_cast<WORD>(slash == std::u16string::npos ? 0 : slash + 1);
    const size_t dot = chosen->find_last_of(u'.');
    ofn->nFileExtension = static_cast<WORD>(
        dot != std::u16string::npos && dot >= ofn->nFileOffset ? dot + 1 : chosen->size());
    // A folder that has no CP932 form leaves the current folder unchanged, though the choice still
    // succeeds.
    if (auto folder = NarrowCp932(chosen->substr(0, ofn->nFileOffset)))
        SetCurrentFolder(*folder);
    return TRUE;
}

BOOL WINAPI GetOpenFileNameW(LPOPENFILENAMEW ofn) {
    // The path is reported only after a choice; after a failure the buffer may hold the needed
    // size instead of text.
    const BOOL chosen = GetOpenFileNameWUnreported(ofn);
    if (Observed())
        Report("GetOpenFileNameW", "", chosen, lastDialogError, 0,
               chosen && ofn->lpstrFile ? Utf8(ofn->lpstrFile) : "");
    return chosen;
}

BOOL WINAPI GetOpenFileNameA(LPOPENFILENAMEA ofn) {
    const BOOL chosen = GetOpenFileNameAUnreported(ofn);
    if (Observed())
        Report("GetOpenFileNameA", "", chosen, lastDialogError, 0,
               chosen && ofn->lpstrFile ? ofn->lpstrFile : "");
    return chosen;
}
