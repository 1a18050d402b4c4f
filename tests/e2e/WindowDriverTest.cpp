// The driver itself: its geometry against the panel's own layout, and its
// XTest input and screen reading against plain X windows of the test's own
// on a private X server.

#include "window/WindowDriver.h"
#include "ui/LivePanelComponent.h"
#include "ui/PagePickerComponent.h"
#include "window/PanelGeometry.h"
#include "window/TestIsolation.h"
#include "window/XvfbServer.h"

#include <gtest/gtest.h>

// After JUCE and gtest: Xlib's macros (None, Bool, Status...) would clash with them.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <thread>

namespace
{
namespace Layout = LivePanelLayout;

// Looks at direct children only and returns the first whose name is equal, so a part nested deeper
// is not found. Callers assert on nullptr before they use the result.
juce::Component* childNamed (juce::Component& parent, const juce::String& name)
{
    for (auto* child : parent.getChildren())
        if (child->getName() == name)
            return child;

    return nullptr;
}

//==============================================================================
struct NamedPart
{
    const char* name;
    const Layout::Placement& placement;
};

// The strings must equal the component names LivePanelComponent gives its children, since
// childNamed() finds them by name; a part renamed there fails the ASSERT_NE in the test below.
const NamedPart parts[] = {
    { "stop button", Layout::stopButton },
    { "tap button", Layout::tapButton },
    { "step button", Layout::stepButton },
    { "forward button", Layout::forwardButton },
    { "reverse button", Layout::reverseButton },
    { "bally button", Layout::ballyButton },
    { "gm full on", Layout::gmFullOnButton },
    { "gm fade on", Layout::gmFadeOnButton },
    { "gm fade off", Layout::gmFadeOffButton },
    { "gm full off", Layout::gmFullOffButton },
    { "gm label", Layout::gmLabel },
    { "function button", Layout::functionButton },
    { "function label", Layout::functionLabel },
    { "connect label", Layout::connectLabel },
    { "page button", Layout::pageButton },
    { "page label", Layout::pageLabel },
    { "info button", Layout::infoButton },
};

// Panel sizes of every layout, with odd sizes where the rounding of halves shows.
const juce::Rectangle<int> windowSizes[] = { { 320, 480 }, { 480, 320 }, { 1024, 768 }, { 333, 517 }, { 999, 999 }, { 1000, 1000 }, { 1241, 703 }, { 1200, 1600 } };

TEST (PanelGeometry, PutsEveryPartWhereThePanelPutsIt)
{
    LpNet net;
    ConsoleMirror mirror { net };
    LivePanelComponent livePanel (mirror);

    for (const auto& size : windowSizes)
    {
        SCOPED_TRACE (size.toString());
        const auto window = size.withPosition (37, 11);
        const PanelGeometry geometry (window);
        const auto content = geometry.getPanelBounds();
        EXPECT_EQ (PanelGeometry::windowForPanel (content), window);

        livePanel.setSize (content.getWidth(), content.getHeight());

        for (const auto& part : parts)
        {
            SCOPED_TRACE (part.name);
            auto* child = childNamed (livePanel, part.name);
            ASSERT_NE (child, nullptr);
            EXPECT_EQ (geometry.element (part.placement), child->getBounds() + content.getPosition());
        }

        for (int i = 0; i < Layout::recallGrids[geometry.getLayout()].size(); ++i)
        {
            SCOPED_TRACE (i);
            auto* button = childNamed (livePanel, "recall button " + juce::String (i + 1));
            ASSERT_NE (button, nullptr);
            EXPECT_TRUE (button->isVisible());
            EXPECT_EQ (geometry.recallButton (i), button->getBounds() + content.getPosition());
        }

        PagePickerComponent picker (0);
        picker.setBounds (content.withZeroOrigin());

        for (int i = 0; i < PagePickerComponent::numPages; ++i)
        {
            SCOPED_TRACE (i);
            auto* cell = picker.getChildComponent (i);
            ASSERT_NE (cell, nullptr);
            EXPECT_EQ (geometry.pageCell (i), cell->getBounds() + content.getPosition());
        }
    }
}

TEST (PanelGeometry, ChoosesTheLayoutAsThePanelDoes)
{
    struct Case
    {
        int width, height;
        Layout::Layout expected;
    };

    // These are panel sizes, not window sizes, chosen around the limits: 999 x 999 is still
    // landscape, 1000 x 999 is wide, and 1000 x 1001 is portrait because it is taller than it is
    // broad, although its width reaches 1000.
    const Case cases[] = { { 320, 480, Layout::portrait }, { 480, 320, Layout::landscape }, { 999, 999, Layout::landscape }, { 1000, 999, Layout::wide }, { 1000, 1001, Layout::portrait } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height));
        EXPECT_EQ (PanelGeometry (PanelGeometry::windowForPanel ({ 0, 0, c.width, c.height })).getLayout(), c.expected);
    }
}

TEST (PanelGeometry, CloseButtonIsTheRightmostOfTheTitleBar)
{
    const PanelGeometry geometry ({ 640, 360, 320, 480 });
    // The button spans x 925 to 956, which leaves 4 pixels to the window's right edge at 960, and
    // y 364 to 390, where the panel begins.
    EXPECT_EQ (geometry.closeButton(), juce::Rectangle<int> (640 + 320 - 35, 364, 31, 26));
    // The content is inset by 4 pixels left, right and at the bottom and by 30 at the top: 320 - 8
    // = 312 wide and 480 - 34 = 446 high.
    EXPECT_EQ (geometry.getPanelBounds(), juce::Rectangle<int> (644, 390, 312, 446));
}

//==============================================================================
/** A plain X window of the test's own, recording what reaches it. */
class PlainWindow
{
public:
    PlainWindow (Display* d, const char* title, juce::Rectangle<int> bounds, unsigned long colour, bool mapped)
        : display (d)
    {
        // With a border width of 0 the window covers exactly the given bounds, so tests can
        // compare geometry and edge pixels without an allowance.
        window = XCreateSimpleWindow (display, DefaultRootWindow (display), bounds.getX(), bounds.getY(), (unsigned int) bounds.getWidth(), (unsigned int) bounds.getHeight(), 0, 0, colour);
        XStoreName (display, window, title);
        // Selected before the window is mapped, so no input can arrive unrecorded. Map and expose
        // events are not selected and so do not add to the counts in waitForEvents().
        XSelectInput (display, window, ButtonPressMask | ButtonReleaseMask | KeyPressMask | KeyReleaseMask);

        if (mapped)
            XMapRaised (display, window);

        // The driver has its own connection to the server, so the requests must be processed, not
        // just queued, before it looks for the window. False keeps events already queued.
        XSync (display, False);
    }

    // The display is borrowed and must still be open here. It is, because a test's local windows
    // go before the fixture's TearDown() closes it.
    ~PlainWindow()
    {
        XDestroyWindow (display, window);
        XSync (display, False);
    }

    void setColour (unsigned long colour)
    {
        // A new background does not repaint what is already shown; XClearWindow() fills the window
        // with it, and the XSync() lets the driver read the new pixels at once.
        XSetWindowBackground (display, window, colour);
        XClearWindow (display, window);
        XSync (display, False);
    }

    /** Waits for count events of the window (input is delivered asynchronously). */
    std::vector<XEvent> waitForEvents (size_t count)
    {
        // May come back with fewer than count events once the deadline passes, so callers assert
        // the size before indexing. Events beyond count stay queued for the next call.
        std::vector<XEvent> events;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);

        while (events.size() < count && std::chrono::steady_clock::now() < deadline)
        {
            // XNextEvent() blocks while the queue is empty and would overrun the deadline, so it
            // is called only when something is pending.
            if (XPending (display) == 0)
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (20));
                continue;
            }

            XEvent e;
            XNextEvent (display, &e);

            // Events for other windows on this connection are taken off the queue and dropped, so
            // two windows cannot be waited on in turn without losing input.
            if (e.xany.window == window)
                events.push_back (e);
        }

        return events;
    }

    Display* display;
    Window window;
};

// Gives each test a private X server with two connections to it: display, on which the test makes
// its windows and receives events, and the driver's own.
class WindowDriverOnX : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Checked before anything is started; a fatal failure in SetUp() skips the test body,
        // though TearDown() still runs.
        const auto why = TestIsolation::whyNotPrivateNetwork();
        ASSERT_TRUE (why.empty()) << why;

        const auto folder = juce::File (CORVEL_E2E_OUTPUT).getChildFile ("WindowDriverOnX");
        folder.createDirectory();
        ASSERT_TRUE (xvfb.start (folder.getChildFile ("xvfb.log").getFullPathName().toStdString())) << xvfb.getError();

        display = XOpenDisplay (xvfb.getDisplayName().c_str());
        ASSERT_NE (display, nullptr);
        driver = std::make_unique<WindowDriver> (xvfb.getDisplayName());
        ASSERT_TRUE (driver->isConnected());
    }

    void TearDown() override
    {
        // Both connections end before the server does, as xvfb is only destroyed with the fixture,
        // after this. Xlib ends the process when it loses the server under an open connection. The
        // null check covers a SetUp() that failed early.
        driver = nullptr;

        if (display != nullptr)
            XCloseDisplay (display);
    }

    XvfbServer xvfb;
    Display* display = nullptr;
    std::unique_ptr<WindowDriver> driver;
};

TEST_F (WindowDriverOnX, FindsOnlyMappedWindowsWithTheTitle)
{
    // One window has the right title but is not mapped, the other is mapped under another title;
    // neither may count.
    PlainWindow hidden (display, WindowDriver::corvelTitle, { 10, 10, 50, 50 }, 0x0000ff, false);
    PlainWindow other (display, "Not Corvel", { 100, 10, 50, 50 }, 0x00ff00, true);
    EXPECT_TRUE (driver->findWindows().empty());

    PlainWindow shown (display, WindowDriver::corvelTitle, { 200, 100, 120, 80 }, 0xff0000, true);
    ASSERT_TRUE (driver->waitForWindow());
    EXPECT_EQ (driver->getWindow(), shown.window);
    EXPECT_EQ (driver->findWindows(), std::vector<WindowDriver::WindowId> { shown.window });
    EXPECT_EQ (driver->getGeometry(), juce::Rectangle<int> (200, 100, 120, 80));

    // The window still exists after this, so the driver must treat an unmapped window as gone and
    // report no geometry for it.
    XUnmapWindow (display, shown.window);
    XSync (display, False);
    EXPECT_TRUE (driver->waitForNoWindow());
    EXPECT_FALSE (driver->getGeometry().has_value());
}

TEST_F (WindowDriverOnX, FindsWindowsByTheStartOfTheirTitle)
{
    // Contains the word, but not at the start, so a search anywhere in the title would wrongly
    // find it.
    PlainWindow inside (display, "Not Corvel", { 100, 10, 50, 50 }, 0x00ff00, true);
    PlainWindow longer (display, "Corvel and more", { 200, 100, 120, 80 }, 0xff0000, true);

    ASSERT_TRUE (driver->waitForWindow (WindowDriver::corvelTitle, WindowDriver::defaultTimeoutMs, 50, WindowDriver::TitleMatch::start));
    EXPECT_EQ (driver->getWindow(), longer.window);
    EXPECT_EQ (driver->findWindows (WindowDriver::corvelTitle, WindowDriver::TitleMatch::start), std::vector<WindowDriver::WindowId> { longer.window });
    // Without a TitleMatch argument the whole title must be equal.
    EXPECT_TRUE (driver->findWindows (WindowDriver::corvelTitle).empty()) << "no title is Corvel alone";
}

TEST_F (WindowDriverOnX, MovesAndResizesTheWindow)
{
    PlainWindow shown (display, WindowDriver::corvelTitle, { 200, 100, 120, 80 }, 0xff0000, true);
    ASSERT_TRUE (driver->waitForWindow());

    const juce::Rectangle<int> target { 40, 50, 333, 222 };
    ASSERT_TRUE (driver->setGeometry (target));
    EXPECT_EQ (driver->getGeometry(), target);
}

TEST_F (WindowDriverOnX, ReadsPixelsHashesAndPictures)
{
    PlainWindow shown (display, WindowDriver::corvelTitle, { 200, 100, 120, 80 }, 0x233845, true);
    ASSERT_TRUE (driver->waitForWindow());

    const juce::Rectangle<int> area { 210, 110, 20, 20 };
    // Points are in screen coordinates. The window covers x 200 to 319 and y 100 to 179, so these
    // are its first and last pixels, and 199 is just outside.
    EXPECT_EQ (driver->pixelAt ({ 200, 100 }), 0x233845u);
    EXPECT_EQ (driver->pixelAt ({ 319, 179 }), 0x233845u);
    EXPECT_NE (driver->pixelAt ({ 199, 100 }), 0x233845u);

    const auto before = driver->areaHash (area);
    EXPECT_EQ (driver->areaHash (area), before);
    // Moved left by 20 the area covers x 190 to 209, of which 190 to 199 lie off the window.
    EXPECT_NE (driver->areaHash (area.translated (-20, 0)), before) << "half the area is outside the window";

    shown.setColour (0x182d3a);
    EXPECT_EQ (driver->pixelAt ({ 250, 150 }), 0x182d3au);
    EXPECT_NE (driver->areaHash (area), before);

    const auto file = juce::File (CORVEL_E2E_OUTPUT).getChildFile ("WindowDriverOnX/plain.png");
    ASSERT_TRUE (driver->saveScreenshot (file));
    const auto picture = juce::ImageFileFormat::loadFrom (file);
    ASSERT_TRUE (picture.isValid());
    // The picture holds the window alone, not the screen, so its pixel 60, 40 is the window's
    // middle. It is read back as opaque, hence the ff in front of the colour.
    EXPECT_EQ (picture.getBounds(), juce::Rectangle<int> (120, 80));
    EXPECT_EQ (picture.getPixelAt (60, 40).getARGB(), 0xff182d3au);
}

TEST_F (WindowDriverOnX, ClicksPressAtThePointThenRelease)
{
    PlainWindow shown (display, WindowDriver::corvelTitle, { 200, 100, 120, 80 }, 0xff0000, true);
    ASSERT_TRUE (driver->waitForWindow());

    using Click = void (WindowDriver::*) (juce::Point<int>);
    // Both methods go through the same checks, so they need the same signature.
    const std::pair<const char*, Click> clicks[] = { { "click", &WindowDriver::click }, { "quick click", &WindowDriver::quickClick } };

    for (const auto& [name, click] : clicks)
    {
        SCOPED_TRACE (name);
        ((*driver).*click) ({ 230, 125 });
        // Taking both events off the queue lets the second round start without leftovers from the
        // first.
        const auto events = shown.waitForEvents (2);
        ASSERT_EQ (events.size(), 2u);
        EXPECT_EQ (events[0].type, ButtonPress);
        EXPECT_EQ (events[0].xbutton.button, (unsigned int) Button1);
        // Events carry window coordinates: 230 - 200 = 30 and 125 - 100 = 25.
        EXPECT_EQ (events[0].xbutton.x, 30);
        EXPECT_EQ (events[0].xbutton.y, 25);
        EXPECT_EQ (events[1].type, ButtonRelease);
        EXPECT_EQ (events[1].xbutton.x, 30);
    }
}

TEST_F (WindowDriverOnX, PressesKeysWithTheirModifiers)
{
    PlainWindow shown (display, WindowDriver::corvelTitle, { 200, 100, 120, 80 }, 0xff0000, true);
    ASSERT_TRUE (driver->waitForWindow());
    // The X server delivers key events according to the input focus, so without this the window
    // might receive none.
    driver->focusWindow();

    struct Case
    {
        WindowDriver::KeySymbol key;
        int modifiers;
        unsigned int expectedState;
    };

    const Case cases[] = {
        { XK_Return, WindowDriver::noModifiers, 0 },
        { XK_a, WindowDriver::shift, ShiftMask },
        { XK_Tab, WindowDriver::control | WindowDriver::shift, ControlMask | ShiftMask },
        { XK_F5, WindowDriver::alt, Mod1Mask },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (XKeysymToString (c.key));
        ASSERT_TRUE (driver->pressKey (c.key, c.modifiers));

        // The modifiers' own presses and releases come too; the key's pair carries their state.
        std::vector<XEvent> keyEvents;

        // Each modifier is one bit and adds a press and a release: control with shift gives 2 + 2
        // * 2 = 6 events. All are taken, so none spill into the next case. Index 0 looks up the
        // unshifted symbol, so XK_a matches even with shift held.
        for (const auto& e : shown.waitForEvents (2 + 2 * (size_t) __builtin_popcount ((unsigned) c.modifiers)))
            if (XLookupKeysym (const_cast<XKeyEvent*> (&e.xkey), 0) == c.key)
                keyEvents.push_back (e);

        ASSERT_EQ (keyEvents.size(), 2u);
        EXPECT_EQ (keyEvents[0].type, KeyPress);
        // The state is that just before the event, so modifiers must go down before the key. The
        // mask ignores other bits, such as lock keys.
        EXPECT_EQ (keyEvents[0].xkey.state & (ShiftMask | ControlMask | Mod1Mask), c.expectedState);
        EXPECT_EQ (keyEvents[1].type, KeyRelease);
    }

    EXPECT_FALSE (driver->pressKey (0x12345678)) << "a key the keyboard does not have";
}

TEST_F (WindowDriverOnX, PressesTheSameKeyAgainInALaterMillisecond)
{
    PlainWindow shown (display, WindowDriver::corvelTitle, { 200, 100, 120, 80 }, 0xff0000, true);
    ASSERT_TRUE (driver->waitForWindow());
    driver->focusWindow();

    // A release and a press of one key stamped alike read as auto-repeat.
    constexpr int presses = 10;

    for (int i = 0; i < presses; ++i)
        ASSERT_TRUE (driver->pressKey (XK_t));

    const auto events = shown.waitForEvents (2 * presses);
    ASSERT_EQ (events.size(), 2u * presses);

    // Events alternate press and release, so odd indices are releases: 1 is paired with 2, and so
    // on to 17 with 18. The last release, 19, has no press after it.
    for (size_t i = 1; i + 1 < events.size(); i += 2)
    {
        SCOPED_TRACE (i);
        ASSERT_EQ (events[i].type, KeyRelease);
        ASSERT_EQ (events[i + 1].type, KeyPress);
        // Event times are the server's, in milliseconds; equal stamps fail too, as the comparison
        // is strict.
        EXPECT_GT (events[i + 1].xkey.time, events[i].xkey.time);
    }
}
} // namespace
