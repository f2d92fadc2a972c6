#pragma once

// The whole run of the program, from the application object to teardown;
// returns the process's exit code.
int runApplication(int &argc, char **argv);
