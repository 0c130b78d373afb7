// The firmware's start-up routine.
#pragma once

// Called once by the host port from inside kernel initialisation, with the
// first free address of the memory handed to the kernel, before any task,
// HISR or timer runs.
void APP_SubsystemsInitialize(void* first_free);
