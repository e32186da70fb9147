/*
 * Shows errors through the current prompts and sends each event through Guarded, so a throwing
 * handler ends in a message box.
 */
#include "platform/ExceptionDisplay.h"

#include "platform/Prompts.h"

void ShowException(const QString& message) {
    CurrentPrompts().ShowMessage(QApplication::activeWindow(), Prompts::MessageType::Error,
                                 QStringLiteral("Plotsnare"), message);
}

PlotsnareApplication::PlotsnareApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool PlotsnareApplication::notify(QObject* receiver, QEvent* event) {
    // Stays false when a handler throws.
    bool handled = false;
    Guarded([&] { handled = QApplication::notify(receiver, event); });
    return handled;
}
