/*
 * Leaves cloaking, theming and message watching without effect, so MainWindow needs no platform
 * checks.
 */
#include "main_window.h"

namespace tavrin::host {

void setWindowCloaked(quintptr, bool)
{
}

void applyTitleBarTheme(quintptr)
{
}

bool postExitMarker(quintptr)
{
    return false;
}

// Defined though empty, because make_unique needs a complete type.
struct WindowMessageWatch::Native {};

WindowMessageWatch::WindowMessageWatch(quintptr, std::function<void()>) : m_native(std::make_unique<Native>())
{
}

WindowMessageWatch::~WindowMessageWatch() = default;

} // namespace tavrin::host
