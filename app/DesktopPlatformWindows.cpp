// windows.h before anything of the framework's, which expects it read.
#include <windows.h>

#include "DesktopPlatform.h"

#include <juce_events/juce_events.h>

#include <cstdio>
#include <io.h>
#include <shellapi.h>

std::vector<std::string> DesktopPlatform::getArguments (int argc, char* argv[])
{
    // argv is in the system's ANSI code page; the wide command line is whole.
    int count = 0;
    auto** wide = CommandLineToArgvW (GetCommandLineW(), &count);

    if (wide == nullptr)
        return std::vector<std::string> (argv, argv + argc);

    std::vector<std::string> arguments;

    for (int i = 0; i < count; ++i)
        arguments.push_back (juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (wide[i]))).toStdString());

    LocalFree (wide);
    return arguments;
}

namespace
{
bool isOpen (FILE* stream)
{
    const auto descriptor = _fileno (stream);
    return descriptor >= 0 && _get_osfhandle (descriptor) >= 0;
}
} // namespace

void DesktopPlatform::attachToStartingTerminal()
{
    // Output that is already redirected (to a file or a pipe) stays where it goes.
    if (isOpen (stdout) && isOpen (stderr))
        return;

    if (AttachConsole (ATTACH_PARENT_PROCESS) == 0)
        return;

    if (! isOpen (stdout))
        std::freopen ("CONOUT$", "w", stdout);

    if (! isOpen (stderr))
        std::freopen ("CONOUT$", "w", stderr);

    if (! isOpen (stdin))
        std::freopen ("CONIN$", "r", stdin);

    // What Corvel prints is UTF-8 (the QR code's half blocks).
    SetConsoleOutputCP (CP_UTF8);
}

namespace
{
std::function<void()> interruptCallback;
HANDLE cleanedUp = nullptr;

BOOL WINAPI consoleControl (DWORD event)
{
    if (interruptCallback != nullptr)
        interruptCallback();

    // Closing the console, logging off or shutting down ends the process as
    // soon as this returns: wait for the run to end cleanly first.
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        WaitForSingleObject (cleanedUp, 4000);

    return TRUE;
}
} // namespace

void DesktopPlatform::catchInterrupts (std::function<void()> onInterrupt)
{
    interruptCallback = std::move (onInterrupt);
    cleanedUp = CreateEventW (nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler (consoleControl, TRUE);
}

void DesktopPlatform::interruptHandled()
{
    if (cleanedUp != nullptr)
        SetEvent (cleanedUp);
}

std::string DesktopPlatform::findDisplayProblem()
{
    return {};
}

bool DesktopPlatform::canCloseShadowedWindows()
{
    // Wine's own library exports its version; Windows' does not.
    const auto ntdll = GetModuleHandleW (L"ntdll.dll");
    return ntdll == nullptr || GetProcAddress (ntdll, "wine_get_version") == nullptr;
}

int DesktopPlatform::runApplication (int, char*[])
{
    // A windowed Windows program: the framework reads the command line itself.
    return juce::JUCEApplicationBase::main();
}
