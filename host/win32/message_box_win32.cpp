/*
 * Blocks in a system message box, titled with the product name, until it is dismissed.
 */
#include "message_box.h"

#include <model/texts/product_texts.h>

#include <windows.h>

namespace tavrin::host {

void showNativeMessageBox(MessageIcon icon, const QString &text, quintptr owner)
{
    // Any value other than error gets the information icon.
    const UINT style = (icon == MessageIcon::error ? MB_ICONERROR : MB_ICONINFORMATION) | MB_SETFOREGROUND;
    MessageBoxW(reinterpret_cast<HWND>(owner), reinterpret_cast<const wchar_t *>(text.utf16()),
                reinterpret_cast<const wchar_t *>(productNameText().utf16()), style);
}

} // namespace tavrin::host
