// The operations the layers and folders below call upwards, wired to the
// real ones: the play task's and the stream layer's (MainServices) and those
// of main's state and tasks (StateServices).
#pragma once

// The program does it at start-up; tests that run the play task or main's
// state with the main program's windows and texts do it too.
void InstallPlayerUpcalls() noexcept;
