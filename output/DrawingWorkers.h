#pragma once

#include <functional>

// Drawing work shared out over the machine's cores: a few threads kept for it, and the calling thread.

// How many parts a drawing is worth splitting into here: the cores there are, 1 to 4.
int DrawingParts();

// Runs task(0) to task(count - 1), each once, on the calling thread and the drawing threads (at most
// `parts` at a time), and returns when every one has finished. The first exception a task throws is
// thrown again here, after the others have finished. Calls from several threads at once are fine: the
// caller works on its own tasks too, and never waits for a drawing thread that is busy with another
// caller's work and has not taken one of its tasks. `first`, when given, is run by the calling thread
// alone, after the drawing threads are woken and before it takes a task; an exception from it is thrown
// again here, once the tasks have finished, before any of theirs.
void RunShared(int count, int parts, const std::function<void(int)>& task,
               const std::function<void()>& first = {});
