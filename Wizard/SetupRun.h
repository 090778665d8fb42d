// Running a setup on the machine for the guided recording: the command line
// the user gave, split by Windows rules, becomes an argument vector (a
// Windows program through Wine's loader, an MSI package through msiexec, a
// batch file through cmd, a host program directly; never a shell), and
// waiting for it means waiting for the program and then for the prefix's
// Wine server, so that the hives on disk are final before the analysis.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/Process.h"
#include "platform/Status.h"

class CFileSystem;
class CPrefix;

// The run of a setup's command line on the prefix. The program may be a
// Windows path ("C:\setup.exe", "Z:\home\me\setup.exe") or a host path
// ("/home/me/setup.exe", as the file dialog gives it). NotFound when the
// program is missing, NotSupported when it needs Wine and Wine is not
// installed, InvalidArgument for an empty line.
Status MakeSetupRun(std::string_view commandLine, const CPrefix& prefix, CFileSystem& fs, const WineTools* wine,
                    ProgramRun& run);

// Waits for a started setup, then for the prefix's Wine server to end
// ("wineserver -w", started through runner), calling tick every 200 ms so
// that the window stays responsive; tick returns false when the user ends
// the wait (the programs go on; Cancelled is returned). exitCode is the
// setup's.
Status WaitForSetup(CStartedProgram& setup, CProgramRunner& runner, const CPrefix& prefix, const WineTools* wine,
                    const std::function<bool()>& tick, int& exitCode);

// Waits, as above, for the prefix's Windows programs alone (its Wine server
// ends with the last of them). Ok at once without Wine.
Status WaitForPrefix(CProgramRunner& runner, const CPrefix& prefix, const WineTools* wine,
                     const std::function<bool()>& tick);
