/*
 * Maps a connection mode to its label and to the question, if any, asked before connecting.
 */
#include "connection_mode_text.h"

#include "connection_texts.h"
#include "shared_texts.h"

namespace tavrin {

QString connectionModeLabel(ConnectionMode mode)
{
    switch (mode) {
    case ConnectionMode::localProxy:
        return localProxyModeText();
    case ConnectionMode::systemProxy:
        return systemProxyModeText();
    case ConnectionMode::pac:
        return pacModeText();
    case ConnectionMode::tunnel:
        return tunnelModeText();
    }
    // The switch has no default, so a new mode needs a case here and in connectionQuestion();
    // reaching this line is undefined behaviour in a release build.
    Q_UNREACHABLE();
}

std::optional<ConnectionQuestion> connectionQuestion(ConnectionMode mode)
{
    switch (mode) {
    case ConnectionMode::localProxy:
        return std::nullopt;
    // Both modes share one question and the plain connect button.
    case ConnectionMode::systemProxy:
    case ConnectionMode::pac:
        return ConnectionQuestion{systemProxyQuestionText(), systemProxyQuestionDetailText(), connectText()};
    case ConnectionMode::tunnel:
        return ConnectionQuestion{tunnelQuestionText(), tunnelQuestionDetailText(), tunnelQuestionAcceptText()};
    }
    Q_UNREACHABLE();
}

} // namespace tavrin
