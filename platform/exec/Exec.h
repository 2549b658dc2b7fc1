// Tasks, signals, message ports, IO requests, lists, memory, semaphores and
// optional services for the player, the editor and the plug-in programs.
//
// A task is a thread with a record: a name, an advisory priority and 32
// signal bits. Threads not started here (the main thread, test threads) get a
// record the first time they call into this layer. No thread is ever killed:
// tasks end by returning from their entry function, and every wait can be
// woken by a signal.
//
// Everything here may be called from any thread unless a comment says
// otherwise. The layer initialises itself on first use; ExecInit() is only
// needed by the main program to turn SIGINT/SIGTERM into the break signal.
#pragma once

#include "platform/exec/ExecLists.h"
#include "platform/exec/ExecTasks.h"
#include "platform/exec/ExecPorts.h"
#include "platform/exec/ExecSemaphores.h"
#include "platform/exec/ExecDevices.h"
#include "platform/exec/ExecInterProcess.h"
