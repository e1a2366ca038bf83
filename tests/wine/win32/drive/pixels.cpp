// rondelay-drive: pictures compared by their pixels: what the screen shows, read back, and
// an icon drawn here on the same background. Another process's icon handles cannot be
// compared from here, but what they put on the screen can.

#include "tests/wine/win32/drive/drive.h"
#include "tests/wine/win32/player.h"
#include "tests/wine/win32/wire.h"

#include <stdio.h>
#include <string.h>

int ReadPixels(HDC source, int x, int y, int w, int h, DWORD* out) {
    HDC memory = CreateCompatibleDC(source);
    HBITMAP bitmap = CreateCompatibleBitmap(source, w, h);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, w, h, source, x, y, SRCCOPY);
    SelectObject(memory, old);
    BITMAPINFO info;
    memset(&info, 0, sizeof info);
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    int lines = GetDIBits(memory, bitmap, 0, h, out, &info, DIB_RGB_COLORS);
    DeleteObject(bitmap);
    DeleteDC(memory);
    return lines == h;
}

int RenderIcon(HICON icon, DWORD background, int w, int h, int size, DWORD* out) {
    HDC screen = GetDC(NULL);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, w, h);
    HGDIOBJ old = SelectObject(memory, bitmap);
    RECT all = {0, 0, w, h};
    HBRUSH brush =
        CreateSolidBrush(RGB((background >> 16) & 255, (background >> 8) & 255, background & 255));
    FillRect(memory, &all, brush);
    DeleteObject(brush);
    DrawIconEx(memory, 0, 0, icon, size, size, 0, NULL,
               size ? DI_NORMAL : DI_NORMAL | DI_DEFAULTSIZE);
    int ok = ReadPixels(memory, 0, 0, w, h, out);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(NULL, screen);
    return ok;
}

int PlayerFile(Args* args, HMODULE* player) {
    const char* exe = TakeOption(args, "--exe");
    *player = NULL;
    if (exe == NULL) {
        return 1;
    }
    char path[MAX_PATH * 2];
    if (!TextArgument(exe, path, sizeof path)) {
        return 0;
    }
    *player = LoadLibraryExA(path, NULL, LOAD_LIBRARY_AS_DATAFILE);
    return *player != NULL;
}

// The player's own image of the icon at exactly size x size pixels, or NULL where the
// icon has none: a picture stretched from another size matches nothing.
static HICON OwnImage(HMODULE player, int id, int size) {
    HRSRC group = FindResourceA(player, MAKEINTRESOURCEA(id), RT_GROUP_ICON);
    BYTE* directory = group ? static_cast<BYTE*>(LockResource(LoadResource(player, group))) : NULL;
    int image = directory ? LookupIconIdFromDirectoryEx(directory, TRUE, size, size, 0) : 0;
    HRSRC found = image ? FindResourceA(player, MAKEINTRESOURCEA(image), RT_ICON) : NULL;
    BYTE* bits = found ? static_cast<BYTE*>(LockResource(LoadResource(player, found))) : NULL;
    if (bits == NULL || reinterpret_cast<BITMAPINFOHEADER*>(bits)->biWidth != size) {
        return NULL;
    }
    return CreateIconFromResourceEx(bits, SizeofResource(player, found), TRUE, 0x00030000, size,
                                    size, 0);
}

// Every placement of the icon inside rect is tried, so the exact margin does not matter.
int MatchPlayerIcon(HMODULE player, const RECT* rect, int size) {
    enum { LARGEST = 48, MOST = 2 * LARGEST };
    static DWORD shown[MOST * MOST];
    static DWORD drawn[LARGEST * LARGEST];
    int w = rect->right - rect->left;
    int h = rect->bottom - rect->top;
    if (size > LARGEST || w < size || h < size || w > 2 * size || h > 2 * size) {
        return 0;
    }
    HDC screen = GetDC(NULL);
    int ok = ReadPixels(screen, rect->left, rect->top, w, h, shown);
    ReleaseDC(NULL, screen);
    if (!ok) {
        return 0;
    }
    DWORD background = shown[0] & 0xFFFFFF;
    int best = 0;
    int bestDiff = size * size / 20; // more than 5 % of the pixels apart: none of them
    for (unsigned i = 0; i < sizeof PLAYER_TRAY_ICONS / sizeof PLAYER_TRAY_ICONS[0]; ++i) {
        HICON icon = OwnImage(player, PLAYER_TRAY_ICONS[i], size);
        if (icon == NULL) {
            continue;
        }
        ok = RenderIcon(icon, background, size, size, size, drawn);
        DestroyIcon(icon);
        if (!ok) {
            continue;
        }
        for (int dy = 0; dy + size <= h; ++dy) {
            for (int dx = 0; dx + size <= w; ++dx) {
                int diff = 0;
                for (int y = 0; y < size && diff < bestDiff; ++y) {
                    for (int x = 0; x < size; ++x) {
                        diff += (drawn[y * size + x] & 0xFFFFFF) !=
                                (shown[(y + dy) * w + x + dx] & 0xFFFFFF);
                    }
                }
                if (diff < bestDiff) {
                    bestDiff = diff;
                    best = PLAYER_TRAY_ICONS[i];
                }
            }
        }
    }
    return best;
}

// dialog-icon --exe PATH [--timeout MS]: the icon controls of the player's open dialog,
// each with its size on the screen and which of the player's icons it shows, told by
// their own images of the system's large-icon size (0: none of them).
int CmdDialogIcon(Args args) {
    HMODULE player;
    if (!PlayerFile(&args, &player)) {
        return Fail(EXIT_FAILED, "cannot load the player's file");
    }
    if (player == NULL) {
        return EXIT_USAGE;
    }
    CommonOptions options;
    int result = EXIT_OK;
    HWND dialog = NULL;
    if (!ParseOptions(args, 10000, &options) || options.positional != 0) {
        result = EXIT_USAGE;
    } else if ((dialog = WaitForTopLevel(SEARCH_DIALOG, options.pid, options.timeout)) == NULL) {
        result = Fail(EXIT_TIMEOUT, "no dialog of the player opened");
    }
    int found = 0;
    for (HWND child = dialog ? GetWindow(dialog, GW_CHILD) : NULL; child;
         child = GetWindow(child, GW_HWNDNEXT)) {
        if (!ClassIs(child, "Static") ||
            (GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) != SS_ICON) {
            continue;
        }
        RECT rect;
        GetWindowRect(child, &rect);
        printf("icon %d size %ld %ld\n",
               MatchPlayerIcon(player, &rect, GetSystemMetrics(SM_CXICON)), rect.right - rect.left,
               rect.bottom - rect.top);
        ++found;
    }
    FreeLibrary(player);
    if (result == EXIT_OK) {
        printf("icons %d\n", found);
    }
    return result;
}
