/*
 * Copies a screen area into a memory bitmap with GDI and has GDI+ encode it as a PNG, starting and
 * stopping GDI+ within the call.
 */
#include "ScreenPng.h"

#include <gdiplus.h>

bool SaveScreenPng(const RECT& area, const std::filesystem::path& file)
{
    const int width = area.right - area.left;
    const int height = area.bottom - area.top;
    const HDC screen = GetDC(nullptr);
    const HDC memory = CreateCompatibleDC(screen);
    const HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    const HGDIOBJ before = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, area.left, area.top, SRCCOPY);
    // GDI+ requires that the bitmap is not selected into a device context when an image is made
    // from it.
    SelectObject(memory, before);
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    bool saved = false;
    if (Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok) {
        // GDI+'s PNG encoder.
        const CLSID png = {0x557cf406, 0x1a04, 0x11d3, {0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
        {
            // The inner scope destroys the image before GdiplusShutdown, as GDI+ requires.
            Gdiplus::Bitmap image(bitmap, nullptr);
            saved = image.Save(file.wstring().c_str(), &png, nullptr) == Gdiplus::Ok;
        }
        Gdiplus::GdiplusShutdown(token);
    }
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return saved;
}
