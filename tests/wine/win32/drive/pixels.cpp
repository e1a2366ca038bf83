// rondelay-drive: pictures compared by their pixels: what the screen shows, read back, and
// an icon drawn here on the same background. Another process's icon handles cannot be
// compared from here, but what they put on the screen can.

#include "tests/wine/win32/drive/drive.h"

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
