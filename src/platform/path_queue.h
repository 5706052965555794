#pragma once
// A process-local queue per file path, taken before the system's lock on the file: threads
// of one process that change the same file wait on a mutex, which wakes one of them at a
// time, and only the first in line asks the system for the file's lock. Without it, every
// waiting thread sleeps on the file lock and all of them wake when it is released.
//
// A thread queues only for its first held file: a nested hold (a second file locked while
// one is held) goes straight to the file lock, so a thread waiting in a queue holds no file
// and the queue adds no wait the file lock would not have. The table is bounded; when every
// entry is in use the file lock alone serialises. Internal to the platform layer.
#include <string_view>

struct PathQueueEntry;

// Waits for path's turn, which is held until LeavePathQueue. Null when the thread already
// holds a file or the table is full: then there is no turn to let go.
PathQueueEntry* EnterPathQueue(std::string_view path);

// Ends the turn EnterPathQueue gave (a null one only counts the held file as released).
void LeavePathQueue(PathQueueEntry* turn);
