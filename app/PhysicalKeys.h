// Letter keys by their place on the keyboard, so that shortcuts such as Ctrl+Z work under any layout.
#pragma once

class QKeyEvent;

// The key code a shortcut should match: the event's own key when it is a Latin letter or not a letter
// at all; for a letter of another script (a Cyrillic or Greek layout) the Latin letter of the same
// physical key in the US layout, as the window system reports its position. Keys that have no Latin
// letter keep their own code.
int ShortcutKey(const QKeyEvent* event);
