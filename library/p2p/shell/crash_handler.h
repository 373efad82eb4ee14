// What happens when the downloader crashes (a fatal signal): a dump file named as the operators
// know it, with a backtrace inside, in the current directory; the message on standard error when
// "ShowDumpDlg" is on; and the end of the process with exit code 128 + the signal's number.
#pragma once

#include <ctime>
#include <string>

namespace p2p {

// "olvan-%Y%m%d-%H%M%S[<version>]-<index>.dmp".
std::string DumpFileName(const std::tm& localTime, int version, int index);

// The message shown for a dump written to <directory><fileName>.
std::string CrashMessage(const std::string& directory, const std::string& fileName, unsigned code,
                         const void* address);

// Installs the handler for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT (which also covers the
// C++ run-time's terminate) on an alternate stack.
void InstallCrashHandler(int version);
// Whether the crash message is shown; set once the options are read.
void SetCrashMessageShown(bool shown);

}  // namespace p2p
