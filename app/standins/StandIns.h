#pragma once
// Stand-ins for the objects the entry point drives whose own code has not
// landed yet (the document, the motion document, the main window and the
// automation tick). Each is the least that lets the program start; each is
// replaced by its real class, never grown here.
