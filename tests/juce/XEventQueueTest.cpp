#include "window/XvfbServer.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <thread>
#include <unistd.h>

// Named before Xlib defines KeyPress as a macro.
using JuceKeyPress = juce::KeyPress;

// Last: Xlib's macros (None, Bool, Status, KeyPress) would break the C++ headers.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace
{
struct ClickCounter final : public juce::Component
{
    void mouseDown (const juce::MouseEvent&) override { ++downs; }
    void mouseUp (const juce::MouseEvent&) override { ++ups; }
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::darkblue); }

    int downs = 0, ups = 0;
};

// With no window manager on the server JUCE asks for atoms that do not exist;
// Xlib's default handler would end the process on the first such error.
int ignoreXError (Display*, XErrorEvent*) { return 0; }

// Runs the message loop until the condition holds or the time is up.
bool dispatchUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() >= deadline)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }

    return true;
}

class XEventQueueTest : public ::testing::Test
{
protected:
    // JUCE keeps its display open until the framework shuts down after the
    // last test, so the server is stopped only when the program ends.
    static XvfbServer& server()
    {
        static XvfbServer xvfb;
        return xvfb;
    }

    void SetUp() override
    {
        auto& xvfb = server();

        if (! xvfb.isRunning())
        {
            const std::filesystem::path logs = CORVEL_E2E_OUTPUT "/XEventQueueTest";
            std::filesystem::create_directories (logs);
            ASSERT_TRUE (xvfb.start ((logs / "xvfb.log").string())) << xvfb.getError();
        }

        // JUCE opens its display when the first window is made, from DISPLAY.
        XSetErrorHandler (ignoreXError);
        ::setenv ("DISPLAY", xvfb.getDisplayName().c_str(), 1);

        tester = XOpenDisplay (xvfb.getDisplayName().c_str());
        ASSERT_NE (tester, nullptr);
    }

    void TearDown() override
    {
        window = nullptr;

        if (tester != nullptr)
            XCloseDisplay (tester);
    }

    Display* tester = nullptr;
    std::unique_ptr<ClickCounter> window;
};

// A reply read on the message thread outside the event loop (here the pointer
// query behind the real-time modifiers) takes every event that came before it
// off the connection into Xlib's queue, where poll() cannot see it. The click
// must still be dispatched, with no other X traffic to wake the loop.
TEST_F (XEventQueueTest, AClickReadOffTheConnectionByAReplyIsStillDispatched)
{
    // The settle time outlasts what the window does after it first shows
    // (painting, then frames for a second): once it is over nothing else
    // reaches the connection.
    constexpr int settleMs = 2500;
    constexpr int deliveryMs = 200;
    constexpr int dispatchTimeoutMs = 5000;

    window = std::make_unique<ClickCounter>();
    window->setBounds (100, 100, 200, 200);
    window->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    window->setVisible (true);

    ASSERT_TRUE (dispatchUntil ([&]
        {
            XWindowAttributes attributes {};
            auto* peer = window->getPeer();
            return peer != nullptr
                && XGetWindowAttributes (tester, (::Window) peer->getNativeHandle(), &attributes) != 0
                && attributes.map_state == IsViewable; },
        dispatchTimeoutMs))
        << "the window was not mapped";

    juce::MessageManager::getInstance()->runDispatchLoopUntil (settleMs);

    XTestFakeMotionEvent (tester, -1, 200, 200, CurrentTime);
    XTestFakeButtonEvent (tester, Button1, True, CurrentTime);
    XTestFakeButtonEvent (tester, Button1, False, CurrentTime);
    XSync (tester, False);

    // The server has sent the events by now; the round trip reads them.
    std::this_thread::sleep_for (std::chrono::milliseconds (deliveryMs));
    juce::ComponentPeer::getCurrentModifiersRealtime();

    EXPECT_TRUE (dispatchUntil ([&]
        { return window->downs == 1 && window->ups == 1; },
        dispatchTimeoutMs))
        << "the click left in Xlib's queue was not dispatched (" << window->downs << " down, " << window->ups << " up)";
}

struct KeyCounter final : public juce::Component
{
    KeyCounter() { setWantsKeyboardFocus (true); }

    bool keyPressed (const JuceKeyPress&) override
    {
        ++presses;
        return true;
    }

    bool keyStateChanged (bool isKeyDown) override
    {
        if (! isKeyDown)
            ++releases;

        return true;
    }

    int presses = 0, releases = 0;
};

// The server repeats a held key; none of its repeats may read as the key let
// go, however the release and the press of a repeat reach the client.
TEST_F (XEventQueueTest, AHeldKeyRepeatsWithNoReleaseUntilLetGo)
{
    constexpr int dispatchTimeoutMs = 5000;
    constexpr int pastRepeatDelayMs = 1500; // the server's repeat delay is 660 ms

    auto counter = std::make_unique<KeyCounter>();
    counter->setBounds (100, 100, 200, 200);
    counter->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    counter->setVisible (true);

    ASSERT_TRUE (dispatchUntil ([&]
        { return counter->getPeer() != nullptr; },
        dispatchTimeoutMs));
    XSetInputFocus (tester, (::Window) counter->getPeer()->getNativeHandle(), RevertToPointerRoot, CurrentTime);
    XSync (tester, False);
    ASSERT_TRUE (dispatchUntil ([&]
        {
            counter->grabKeyboardFocus();
            return counter->hasKeyboardFocus (false); },
        dispatchTimeoutMs));

    const auto key = XKeysymToKeycode (tester, XK_t);
    XTestFakeKeyEvent (tester, key, True, CurrentTime);
    XSync (tester, False);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (pastRepeatDelayMs);

    EXPECT_GT (counter->presses, 1) << "the key did not repeat";
    EXPECT_EQ (counter->releases, 0) << "a repeat read as the key let go";

    // Told apart by the server, not by what happens to be in the queue: JUCE's
    // connection asked for repeats without releases.
    Bool supported = False;
    EXPECT_TRUE (XkbGetDetectableAutoRepeat (juce::XWindowSystem::getInstance()->getDisplay(), &supported));
    EXPECT_TRUE (supported);

    XTestFakeKeyEvent (tester, key, False, CurrentTime);
    XSync (tester, False);
    EXPECT_TRUE (dispatchUntil ([&]
        { return counter->releases == 1; },
        dispatchTimeoutMs));
}
struct PaintCounter final : public juce::Component
{
    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colours::darkgreen);
        ++paints;
    }

    int paints = 0;
};

// The shared-memory segments this process made that still exist: JUCE paints
// a window into one (its back buffer) and removes it when it lets the buffer go.
std::set<long> ourSharedMemorySegments()
{
    std::ifstream table ("/proc/sysvipc/shm");
    std::string line;
    std::getline (table, line); // the column names
    std::set<long> segments;

    while (std::getline (table, line))
    {
        std::istringstream fields (line);
        long key = 0, id = 0, creator = 0;
        std::string permissions, size;

        if (fields >> key >> id >> permissions >> size >> creator && creator == (long) ::getpid())
            segments.insert (id);
    }

    return segments;
}

// A window that has not painted for a while paints its next change into the
// buffer it had, rather than making a new one (and moving itself) first.
TEST_F (XEventQueueTest, AWindowKeepsItsBackBufferThroughAQuietSpell)
{
    constexpr int dispatchTimeoutMs = 5000;
    constexpr int pastJucesReleaseMs = 4000; // JUCE lets a buffer unused for 3 s go

    const auto before = ourSharedMemorySegments();
    auto counter = std::make_unique<PaintCounter>();
    counter->setBounds (100, 100, 300, 200);
    counter->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    counter->setVisible (true);

    ASSERT_TRUE (dispatchUntil ([&]
        { return counter->paints > 0; },
        dispatchTimeoutMs));

    std::set<long> buffers;

    for (auto id : ourSharedMemorySegments())
        if (before.count (id) == 0)
            buffers.insert (id);

    ASSERT_FALSE (buffers.empty()) << "the window painted without a shared-memory image; its buffer cannot be seen here";

    juce::MessageManager::getInstance()->runDispatchLoopUntil (pastJucesReleaseMs);
    const int paintsBefore = counter->paints;
    counter->repaint();

    ASSERT_TRUE (dispatchUntil ([&]
        { return counter->paints > paintsBefore; },
        dispatchTimeoutMs));

    const auto after = ourSharedMemorySegments();

    for (auto id : buffers)
        EXPECT_EQ (after.count (id), 1u) << "the back buffer (segment " << id << ") was let go and made again";
}
} // namespace
