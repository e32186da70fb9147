// Errors that leave a command are shown to the user in one place, and the program goes on.
#pragma once

#include <QApplication>

#include <exception>
#include <utility>

// Shows the message in an error box titled "Plotsnare".
void ShowException(const QString& message);

// Runs a command; an exception that leaves it is shown with ShowException instead of travelling further.
template <class F>
void Guarded(F&& command) {
    try {
        std::forward<F>(command)();
    } catch (const std::exception& e) {
        ShowException(QString::fromUtf8(e.what()));
    } catch (...) {
        ShowException(QString());
    }
}

// The application object: no exception crosses the event loop; any that escapes an event handler is
// shown by ShowException.
class PlotsnareApplication : public QApplication {
public:
    PlotsnareApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};
