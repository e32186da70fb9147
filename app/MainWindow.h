// The entry point's way to the main window, without its declaration.
#pragma once

class QString;

// Makes the one main window (Form1; it frees itself when closed) and shows it. A file given (a picture
// or a project) is opened once the event loop runs; errors are shown.
void ShowMainWindow(const QString& file);
