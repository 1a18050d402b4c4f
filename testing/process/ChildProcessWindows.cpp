/*
 * Starts a program with CreateProcessW, ties it to a job object and follows it through its process
 * handle. start() builds the command line, the environment block and the child's handles, creates
 * the program suspended, puts it in the job and lets it run. reap() alone reads the exit code, and
 * the waiting and ending methods rely on the exitStatus it sets. Pipes are peeked at in a loop
 * wherever a deadline applies. Strings are UTF-8 on our side and are widened for the system, and a
 * null handle means closed or never made.
 */
#include "ChildProcess.h"

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

// An inheritable handle made for one child reaches every child started while
// it is open; starts are taken one at a time so that each gets only its own.
std::mutex startLock;

// Nulling the handle makes repeated calls harmless. INVALID_HANDLE_VALUE is not null and must not
// get here.
void closeHandle (HANDLE& handle)
{
    if (handle != nullptr)
        ::CloseHandle (handle);

    handle = nullptr;
}

std::wstring widen (const std::string& text)
{
    // MultiByteToWideChar() refuses a length of 0, so empty text is answered here.
    if (text.empty())
        return {};

    // The first call just measures. As the length is given, no terminator is counted: the two
    // bytes of "é" give a size of 1.
    const int size = ::MultiByteToWideChar (CP_UTF8, 0, text.data(), (int) text.size(), nullptr, 0);
    std::wstring result ((size_t) size, L'\0');
    ::MultiByteToWideChar (CP_UTF8, 0, text.data(), (int) text.size(), result.data(), size);
    return result;
}

std::string systemMessage (DWORD code)
{
    return std::string ("system error ") + std::to_string (code);
}

/** One argument as the C runtime's command-line parser reads it back. */
std::wstring quoted (const std::wstring& argument)
{
    // An empty argument needs its quotes, or it would vanish from the command line.
    if (! argument.empty() && argument.find_first_of (L" \t\n\v\"") == std::wstring::npos)
        return argument;

    std::wstring result = L"\"";

    // Backslashes are special to the parser just before a quote, so each run of them is counted
    // first and written once it is known what follows.
    for (auto i = argument.begin();; ++i)
    {
        size_t backslashes = 0;

        while (i != argument.end() && *i == L'\\')
        {
            ++i;
            ++backslashes;
        }

        if (i == argument.end())
        {
            result.append (backslashes * 2, L'\\');
            break;
        }

        // A quote inside the argument needs one more backslash for itself: one backslash and a
        // quote become 1 * 2 + 1 = 3 backslashes and the quote. Before other characters the run
        // stays as it is.
        if (*i == L'"')
            result.append (backslashes * 2 + 1, L'\\');
        else
            result.append (backslashes, L'\\');

        result.push_back (*i);
    }

    result.push_back (L'"');
    return result;
}

std::wstring commandLine (const std::vector<std::string>& args)
{
    std::wstring line;

    for (const auto& a : args)
        line += (line.empty() ? L"" : L" ") + quoted (widen (a));

    return line;
}

bool sameName (const std::wstring& a, const std::wstring& b)
{
    // Compares code units without regard to case or language settings, so "Path" and "PATH" are
    // the same name.
    return ::CompareStringOrdinal (a.data(), (int) a.size(), b.data(), (int) b.size(), TRUE) == CSTR_EQUAL;
}

/** Ours with the extra variables set (names compare without case, as Windows's do). */
std::wstring environmentWith (const std::map<std::string, std::string>& extra)
{
    // The block is a row of "name=value" texts, each ended by a null, with one more null after the
    // last.
    std::wstring block;
    auto* ours = ::GetEnvironmentStringsW();

    for (const wchar_t* entry = ours; entry != nullptr && *entry != L'\0'; entry += wcslen (entry) + 1)
    {
        const std::wstring text (entry);
        // The search starts at 1 because Windows keeps entries such as "=C:=C:\work", whose name
        // begins with "=" itself; the name found there is "=C:".
        const auto name = text.substr (0, text.find (L'=', 1));
        const bool replaced = std::any_of (extra.begin(), extra.end(), [&] (const auto& e)
            { return sameName (widen (e.first), name); });

        if (! replaced)
            block += text + L'\0';
    }

    if (ours != nullptr)
        ::FreeEnvironmentStringsW (ours);

    for (const auto& [name, value] : extra)
        block += widen (name) + L'=' + widen (value) + L'\0';

    return block + L'\0';
}

/** The program a bare name stands for in PATH; empty if none. */
std::wstring findInPath (const std::string& name)
{
    wchar_t found[MAX_PATH];
    // The extension is added just to names without one. A result of MAX_PATH or more is the size
    // the buffer would have needed, and counts as not found.
    const auto length = ::SearchPathW (nullptr, widen (name).c_str(), L".exe", MAX_PATH, found, nullptr);
    return length > 0 && length < MAX_PATH ? std::wstring (found, length) : std::wstring();
}

/** An inheritable copy of one of our standard handles, or null when we have none. */
HANDLE inheritableCopy (DWORD which)
{
    // A copy is made because our own handle need not be inheritable. The caller has to close it.
    const auto ours = ::GetStdHandle (which);
    HANDLE copy = nullptr;

    if (ours == nullptr || ours == INVALID_HANDLE_VALUE
        || ! ::DuplicateHandle (::GetCurrentProcess(), ours, ::GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
        return nullptr;

    return copy;
}

/** A pipe whose child end alone is inheritable. */
bool makePipe (HANDLE& readEnd, HANDLE& writeEnd, bool childReads)
{
    // CreatePipe() makes both ends inheritable, so ours is taken back below. A child holding the
    // write end of its own input would never read that input's end.
    SECURITY_ATTRIBUTES inheritable { sizeof (SECURITY_ATTRIBUTES), nullptr, TRUE };

    if (! ::CreatePipe (&readEnd, &writeEnd, &inheritable, 0))
        return false;

    ::SetHandleInformation (childReads ? writeEnd : readEnd, HANDLE_FLAG_INHERIT, 0);
    return true;
}

/** What has arrived on a pipe, without waiting; 0 when nothing has. False at its end. */
bool available (HANDLE pipe, DWORD& bytes)
{
    bytes = 0;
    return ::PeekNamedPipe (pipe, nullptr, 0, nullptr, &bytes, nullptr) != 0;
}

/** One read, waiting for something to arrive; closes the pipe (null) at its end. */
void readSome (HANDLE& pipe, std::string& into)
{
    char buffer[4096];
    DWORD got = 0;

    if (::ReadFile (pipe, buffer, sizeof (buffer), &got, nullptr) && got > 0)
        into.append (buffer, got);
    else
        closeHandle (pipe);
}

/** Text as a POSIX program would have written it: the C runtime's "\r\n" as "\n". */
std::string withNewlines (const std::string& text)
{
    std::string result;
    result.reserve (text.size());

    // A "\r" goes just when "\n" follows it: "a\r\nb\rc" becomes "a\nb\rc".
    for (size_t i = 0; i < text.size(); ++i)
        if (! (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            result += text[i];

    return result;
}

int millisecondsUntil (Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - Clock::now()).count();
    return (int) std::max<long long> (0, left);
}

// Anonymous pipes cannot be waited on with a time-out: they are looked at this often.
constexpr int pipePollMs = 5;
} // namespace

struct ChildProcess::Native
{
    HANDLE process = nullptr;
    HANDLE job = nullptr; // ends the program with our process
    int id = -1;
    HANDLE input = nullptr; // the write end of the program's standard input
    HANDLE output = nullptr; // the read end of its standard output
    HANDLE errors = nullptr; // the read end of its standard error

    // The pipes are not closed here but by closePipes(). Closing the job's last handle ends
    // whatever still runs in it.
    ~Native()
    {
        closeHandle (process);
        closeHandle (job);
    }
};

ChildProcess::ChildProcess() : native (std::make_unique<Native>()) {}

ChildProcess::~ChildProcess()
{
    // Stopped before the pipes close, so the program does not meet broken pipes while it is asked
    // to end.
    stop();
    closePipes();
}

int ChildProcess::getPid() const
{
    return native->id;
}

void ChildProcess::closePipes()
{
    closeHandle (native->input);
    closeHandle (native->output);
    closeHandle (native->errors);
    pending.clear();
}

bool ChildProcess::start (const std::vector<std::string>& args, const Options& options)
{
    // isRunning() also records the status of a program that has ended, so the object can be
    // started again.
    if (native->process != nullptr && isRunning())
    {
        error = "already running";
        return false;
    }

    if (args.empty())
    {
        error = "no program given";
        return false;
    }

    if (! options.keepOpen.empty())
    {
        error = "descriptors cannot be passed on to a Windows program";
        return false;
    }

    const auto program = options.searchPath ? findInPath (args[0]) : widen (args[0]);

    if (program.empty())
    {
        error = args[0] + " is not in PATH";
        return false;
    }

    // Kept in a variable of its own because CreateProcessW() needs a buffer it may write to.
    auto line = commandLine (args);
    auto environment = environmentWith (options.extraEnvironment);

    // From here on the earlier run is forgotten: its unread output, its status and its handles.
    // Closing its job also ends programs it started that are still in that job.
    closePipes();
    closeHandle (native->process);
    closeHandle (native->job);
    native->id = -1;
    exitStatus.reset();
    outputEnded = false;
    logPath = options.logPath;

    // Taken before the first inheritable handle is made and held until start() returns, by when
    // those handles are closed again.
    const std::lock_guard<std::mutex> guard (startLock);

    // The child's ends, closed here once it has them.
    HANDLE log = nullptr, in = nullptr, out = nullptr, err = nullptr;
    const auto closeChildEnds = [&]
    {
        for (auto* handle : { &log, &in, &out, &err })
            closeHandle (*handle);
    };

    if (options.output == Stream::log || options.errors == Stream::log)
    {
        SECURITY_ATTRIBUTES inheritable { sizeof (SECURITY_ATTRIBUTES), nullptr, TRUE };
        // Append access puts each write at the file's end. The sharing flags let readLog() open
        // the file, and others write or delete it, while the program runs.
        log = ::CreateFileW (logPath.empty() ? L"NUL" : widen (logPath).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inheritable, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);

        if (log == INVALID_HANDLE_VALUE)
        {
            log = nullptr;
            error = "cannot open " + logPath + ": " + systemMessage (::GetLastError());
            return false;
        }
    }

    if ((options.pipeInput && ! makePipe (in, native->input, true))
        || (options.output == Stream::pipe && ! makePipe (native->output, out, false))
        || (options.errors == Stream::pipe && ! makePipe (native->errors, err, false)))
    {
        error = "pipe failed: " + systemMessage (::GetLastError());
        closeChildEnds();
        // Our ends went straight into native, so this closes those that were made before the
        // failure.
        closePipes();
        return false;
    }

    const auto streamFor = [log] (Stream stream, HANDLE pipeEnd, DWORD ours)
    { return stream == Stream::log ? log : stream == Stream::pipe ? pipeEnd
                                                                  : inheritableCopy (ours); };

    STARTUPINFOW startup {};
    startup.cb = sizeof (startup);
    // With this flag the system takes all three streams from startup, so an inherited one has to
    // be filled in too.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = options.pipeInput ? in : inheritableCopy (STD_INPUT_HANDLE);
    startup.hStdOutput = streamFor (options.output, out, STD_OUTPUT_HANDLE);
    startup.hStdError = streamFor (options.errors, err, STD_ERROR_HANDLE);

    // The copies of our own handles are the child's ends too.
    const auto closeCopies = [&]
    {
        // Handles that closeChildEnds() also closes are left out. It nulls its own variables, not
        // those in startup, so they would otherwise be closed twice.
        for (auto* handle : { &startup.hStdInput, &startup.hStdOutput, &startup.hStdError })
            if (*handle != nullptr && *handle != log && *handle != in && *handle != out && *handle != err)
                closeHandle (*handle);
    };

    // Its own process group, so that Ctrl+Break reaches it alone; suspended
    // until it is in the job that ends it with us.
    PROCESS_INFORMATION started {};
    const bool created = ::CreateProcessW (program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT, environment.data(), nullptr, &startup, &started)
                         != 0;
    // Read at once, before the closes below can change it.
    const auto failure = ::GetLastError();
    // Closed whether or not the program started: while we held a write end, reading that pipe
    // would never reach its end.
    closeCopies();
    closeChildEnds();

    if (! created)
    {
        error = "cannot start " + args[0] + ": " + systemMessage (failure);
        closePipes();
        return false;
    }

    native->process = started.hProcess;
    // As the program leads its own process group, this is also the group id that end() sends
    // Ctrl+Break to.
    native->id = (int) started.dwProcessId;
    native->job = ::CreateJobObjectW (nullptr, nullptr);

    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits {};
    // The system closes our handles however our process ends, a crash included, and closing the
    // job's last one ends the program.
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;

    // Programs it starts join the job too, which holds from the beginning as it is still suspended
    // here. A failure does not make start() fail.
    if (native->job == nullptr
        || ! ::SetInformationJobObject (native->job, JobObjectExtendedLimitInformation, &limits, sizeof (limits))
        || ! ::AssignProcessToJobObject (native->job, started.hProcess))
        closeHandle (native->job); // it runs on, ended by the destructor alone

    ::ResumeThread (started.hThread);
    ::CloseHandle (started.hThread);
    return true;
}

ChildProcess::Result ChildProcess::run (const std::vector<std::string>& args, int timeoutMs)
{
    Result result;
    ChildProcess child;
    Options options;
    options.output = Stream::pipe;
    options.errors = Stream::pipe;

    if (! child.start (args, options))
        return result;

    // Drain both pipes together, so a long help text cannot stall the child.
    const auto deadline = Clock::now() + std::chrono::milliseconds (timeoutMs);
    // Pointers to the handles themselves, so that the null readSome() leaves at a pipe's end stops
    // the loop.
    HANDLE* pipes[2] = { &child.native->output, &child.native->errors };
    std::string* targets[2] = { &result.out, &result.err };

    while (*pipes[0] != nullptr || *pipes[1] != nullptr)
    {
        if (Clock::now() >= deadline)
        {
            child.kill();
            return result;
        }

        bool gotSome = false;

        for (int i = 0; i < 2; ++i)
        {
            DWORD bytes = 0;

            if (*pipes[i] == nullptr)
                continue;

            // Bytes waiting mean the read will not block. A failed look means the end, and the
            // read then fails as well and closes the pipe.
            if (! available (*pipes[i], bytes) || bytes > 0)
            {
                readSome (*pipes[i], *targets[i]);
                gotSome = true;
            }
        }

        // Sleeps when neither pipe had anything, so a busy program is drained without pauses.
        if (! gotSome)
            std::this_thread::sleep_for (std::chrono::milliseconds (pipePollMs));
    }

    child.reap (true);
    result.exitCode = child.exitStatus.value_or (-1);
    // Converted as a whole, since two reads may split a "\r\n" between them.
    result.out = withNewlines (result.out);
    result.err = withNewlines (result.err);
    return result;
}

bool ChildProcess::reap (bool block)
{
    if (native->process == nullptr || exitStatus)
        return exitStatus.has_value();

    // Without block this returns at once; a program still running gives a time-out result, and the
    // status stays unset.
    const auto waited = ::WaitForSingleObject (native->process, block ? INFINITE : 0);
    DWORD code = 0;

    // Since the wait has shown the end, a code of 259 is a real exit code here and not "still
    // active". Large codes turn negative: 0xC0000005 is stored as -1073741819.
    if (waited == WAIT_OBJECT_0)
        exitStatus = ::GetExitCodeProcess (native->process, &code) ? (int) code : -1;
    else if (waited == WAIT_FAILED)
        exitStatus = -1;

    return exitStatus.has_value();
}

bool ChildProcess::isRunning()
{
    return native->process != nullptr && ! reap (false);
}

std::optional<int> ChildProcess::waitForExit (int timeoutMs)
{
    if (native->process == nullptr)
        return -1;

    // Waits on the handle itself, so no polling is needed. A negative time-out becomes 0; cast
    // directly, -1 would mean waiting for ever.
    if (! reap (false))
        ::WaitForSingleObject (native->process, (DWORD) std::max (0, timeoutMs));

    if (! reap (false))
        return std::nullopt;

    return exitStatus;
}

int ChildProcess::end (int signalNumber, int timeoutMs)
{
    if (native->process == nullptr)
        return -1;

    if (! reap (false))
    {
        // A stop request reaches only a program that shares our console; one
        // that cannot be asked ends as a program without a handler would.
        const bool asked = signalNumber != killSignal && ::GenerateConsoleCtrlEvent (CTRL_BREAK_EVENT, (DWORD) native->id);

        // The status tells the cases apart: asked but not ended in time gives 128 + 9 = 137, a
        // stop() that could not ask gives 128 + 15 = 143, and kill(), which does not ask, gives
        // 137. A program that ends by itself when asked keeps its own code.
        if (! asked || ! waitForExit (timeoutMs))
        {
            ::TerminateProcess (native->process, (UINT) (128 + (asked ? killSignal : signalNumber)));
            // TerminateProcess() returns before the program is gone, so its end is waited for
            // here, which also sets the status returned below.
            reap (true);
        }
    }

    return *exitStatus;
}

int ChildProcess::stop (int timeoutMs)
{
    return end (SIGTERM, timeoutMs);
}

int ChildProcess::kill()
{
    return end (killSignal, 0);
}

std::optional<std::string> ChildProcess::readLine (int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds (std::max (0, timeoutMs));
    auto& output = native->output;

    for (;;)
    {
        // Lines already buffered are returned without looking at the pipe or the deadline.
        const auto newline = pending.find ('\n');

        if (newline != std::string::npos)
        {
            auto line = pending.substr (0, newline);
            pending.erase (0, newline + 1);

            // The "\r" is dropped once the whole line is in pending, so it does not matter if a
            // read ended between it and the "\n".
            if (! line.empty() && line.back() == '\r')
                line.pop_back();

            return line;
        }

        // Also the case when the output was never piped. An unfinished last line is returned once,
        // then nullopt.
        if (output == nullptr)
        {
            outputEnded = true;

            if (pending.empty())
                return std::nullopt;

            auto last = std::move (pending);
            pending.clear();
            return last;
        }

        DWORD bytes = 0;

        // Without a deadline the read itself waits.
        if (timeoutMs < 0 || ! available (output, bytes) || bytes > 0)
        {
            readSome (output, pending);
            continue;
        }

        // Reached just when nothing is waiting in the pipe, so a time-out of 0 still returns a
        // line that has already arrived.
        if (Clock::now() >= deadline)
            return std::nullopt;

        // The last sleep is cut short to meet the deadline: with 2 ms left it is 2 ms, not 5.
        std::this_thread::sleep_for (std::chrono::milliseconds (std::min (pipePollMs, millisecondsUntil (deadline))));
    }
}

bool ChildProcess::writeLine (const std::string& line)
{
    if (native->input == nullptr)
        return false;

    const auto text = line + "\n";
    size_t written = 0;

    while (written < text.size())
    {
        DWORD count = 0;

        // When the program has closed its end the call simply fails; there is no signal to hold
        // back. A partial write is continued from written.
        if (! ::WriteFile (native->input, text.data() + written, (DWORD) (text.size() - written), &count, nullptr) || count == 0)
            break;

        written += count;
    }

    return written == text.size();
}

void ChildProcess::closeInput()
{
    // The program reads the end of its input because makePipe() kept this handle from being
    // inherited, so no other write end stays open in it.
    closeHandle (native->input);
}
