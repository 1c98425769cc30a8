// The end of the program and the fatal error report.
#pragma once

namespace app {

// Destroys whatever windows of the program still exist, shuts OLE down and ends the process with
// the code. Files still open are closed by the process's end.
[[noreturn]] void endProgram(int exitCode);

// An error box naming the fatal error; when it has been closed the program ends with exit code -1.
[[noreturn]] void fatalErrorReport(const char* what);

}  // namespace app
