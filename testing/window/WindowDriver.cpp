/*
 * Drives and observes a window on an X display the way a user would, through a single Xlib
 * connection. Waiting for a window by title stores its id, and the geometry, focus and panel calls
 * then work on that id. Mouse and key input goes through the XTest extension to the server, not to
 * a particular window, so pointer position and keyboard focus decide who receives it. Pixels are
 * read from the root window. Check isConnected() before sending input, since those methods use the
 * display directly.
 */
#include "WindowDriver.h"

#include "process/ChildProcess.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

// Windows come and go under the driver's feet; an X error must not end the test.
int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}

// Tests the condition before the deadline, so it runs at least once even with a timeout of 0. The
// deadline is checked between sleeps, so a wait can overrun by about one poll interval plus the
// time the condition takes.
bool pollUntil (const std::function<bool()>& condition, int timeoutMs, int pollMs = 50)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds (timeoutMs);

    while (! condition())
    {
        if (Clock::now() >= deadline)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (pollMs));
    }

    return true;
}

struct ImageDeleter
{
    void operator() (XImage* image) const
    {
        if (image != nullptr)
            XDestroyImage (image);
    }
};

using ImagePtr = std::unique_ptr<XImage, ImageDeleter>;
} // namespace

struct WindowDriver::Connection
{
    Display* display = nullptr;
    ::Window root = 0;
    std::map<KeySym, KeyCode> usKeys; // what each key types on the layout the server started with

    // The mapping is a flat table with perKey symbols for each key code: with first 8 and perKey
    // 4, the shifted symbol of code 10 is at (10 - 8) * 4 + 1 = 9. emplace keeps the first entry
    // for a symbol, which is what gives the unshifted pass its priority. Levels past the second
    // are not read.
    void readKeyboard()
    {
        int first = 0, last = 0, perKey = 0;
        XDisplayKeycodes (display, &first, &last);
        auto* symbols = XGetKeyboardMapping (display, (KeyCode) first, last - first + 1, &perKey);

        if (symbols == nullptr)
            return;

        // Unshifted symbols first, so a key is found where it is typed plainly.
        for (int level = 0; level < std::min (perKey, 2); ++level)
            for (int code = first; code <= last; ++code)
                if (const auto symbol = symbols[(code - first) * perKey + level]; symbol != NoSymbol)
                    usKeys.emplace (symbol, (KeyCode) code);

        XFree (symbols);
    }

    std::string textProperty (::Window w, const char* name) const
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, remaining = 0;
        unsigned char* data = nullptr;
        std::string text;

        // The length 1024 counts 32-bit units, so at most 4096 bytes are read. A missing property
        // still returns Success but leaves data null.
        if (XGetWindowProperty (display, w, XInternAtom (display, name, False), 0, 1024, False, AnyPropertyType, &type, &format, &count, &remaining, &data) == Success
            && data != nullptr)
        {
            // Only with format 8 is count a number of bytes; other formats yield an empty string,
            // but their data must still be freed.
            if (format == 8)
                text.assign (reinterpret_cast<const char*> (data), count);

            XFree (data);
        }

        return text;
    }

    // JUCE sets WM_NAME as UTF8_STRING, which XFetchName does not read.
    std::string titleOf (::Window w) const
    {
        const auto title = textProperty (w, "_NET_WM_NAME");
        return title.empty() ? textProperty (w, "WM_NAME") : title;
    }

    // Walks the tree depth first, adding a parent before its descendants. Siblings come in
    // stacking order, bottom one first. A window that vanishes during the walk fails its attribute
    // query and is skipped.
    void collect (::Window parent, const std::string& title, TitleMatch match, std::vector<WindowId>& found) const
    {
        ::Window rootReturn = 0, parentReturn = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;

        if (XQueryTree (display, parent, &rootReturn, &parentReturn, &children, &count) == 0)
            return;

        for (unsigned int i = 0; i < count; ++i)
        {
            XWindowAttributes attributes;

            if (XGetWindowAttributes (display, children[i], &attributes) == 0 || attributes.map_state != IsViewable)
                continue;

            const auto shown = titleOf (children[i]);

            // rfind from position 0 can match only at the start, so this is a prefix test:
            // "Corvel" would accept "Corvel - Setup" but not "My Corvel".
            if (match == TitleMatch::whole ? shown == title : shown.rfind (title, 0) == 0)
                found.push_back (children[i]);

            collect (children[i], title, match, found);
        }

        if (children != nullptr)
            XFree (children);
    }

    // Reads the root window, so the result is what the screen shows there, including other windows
    // lying on top. The pointer is null for an empty area or when the server refuses the request,
    // as it does for an area reaching off the screen.
    ImagePtr capture (juce::Rectangle<int> area) const
    {
        if (area.isEmpty())
            return {};

        return ImagePtr (XGetImage (display, root, area.getX(), area.getY(), (unsigned int) area.getWidth(), (unsigned int) area.getHeight(), AllPlanes, ZPixmap));
    }
};

WindowDriver::WindowDriver (const std::string& displayName)
    : displayName (displayName),
      x (std::make_unique<Connection>())
{
    // The handler applies to the whole process, not just this connection. It covers failed
    // requests; a lost connection goes to Xlib's separate I/O error handler.
    XSetErrorHandler (ignoreXError);
    x->display = XOpenDisplay (displayName.c_str());

    if (x->display != nullptr)
    {
        x->root = DefaultRootWindow (x->display);
        x->readKeyboard();
    }
}

WindowDriver::~WindowDriver()
{
    if (x->display != nullptr)
        XCloseDisplay (x->display);
}

bool WindowDriver::isConnected() const
{
    return x->display != nullptr;
}

void WindowDriver::sync() const
{
    // Sends the buffered requests and waits until the server has processed them; False keeps
    // queued events. It does not wait for Corvel to react, so callers that need a reaction have to
    // poll for it.
    XSync (x->display, False);
}

std::vector<WindowDriver::WindowId> WindowDriver::findWindows (const std::string& title, TitleMatch match) const
{
    std::vector<WindowId> found;

    if (isConnected())
        x->collect (x->root, title, match, found);

    return found;
}

// Stores the first match as the window the other methods use. Each poll overwrites it, so a
// timeout leaves it at 0 and a previously found window is forgotten.
bool WindowDriver::waitForWindow (const std::string& title, int timeoutMs, int pollMs, TitleMatch match)
{
    return pollUntil ([&]
        {
            const auto found = findWindows (title, match);
            window = found.empty() ? 0 : found.front();
            return window != 0; },
        timeoutMs,
        pollMs);
}

// Unmapped windows count as gone, because the search skips them. The stored window id stays
// unchanged.
bool WindowDriver::waitForNoWindow (const std::string& title, int timeoutMs)
{
    return pollUntil ([&]
        { return findWindows (title).empty(); },
        timeoutMs);
}

std::optional<juce::Rectangle<int>> WindowDriver::getGeometry() const
{
    if (! isConnected() || window == 0)
        return std::nullopt;

    XWindowAttributes attributes;

    if (XGetWindowAttributes (x->display, window, &attributes) == 0 || attributes.map_state != IsViewable)
        return std::nullopt;

    int screenX = 0, screenY = 0;
    ::Window child = 0;

    // The attributes give a position relative to the parent window, so the window's own origin is
    // translated to root coordinates instead.
    if (XTranslateCoordinates (x->display, window, x->root, 0, 0, &screenX, &screenY, &child) == 0)
        return std::nullopt;

    return juce::Rectangle<int> { screenX, screenY, attributes.width, attributes.height };
}

std::optional<PanelGeometry> WindowDriver::getPanel() const
{
    if (const auto bounds = getGeometry())
        return PanelGeometry (*bounds);

    return std::nullopt;
}

bool WindowDriver::setGeometry (juce::Rectangle<int> bounds, int timeoutMs)
{
    if (! getGeometry())
        return false;

    XMoveResizeWindow (x->display, window, bounds.getX(), bounds.getY(), (unsigned int) bounds.getWidth(), (unsigned int) bounds.getHeight());
    sync();

    // The server's processing of the request is no proof of the final size, so the geometry is
    // read back until it equals the requested bounds. A window that vanishes meanwhile gives an
    // empty optional, which never equals them.
    return pollUntil ([&]
        { return getGeometry() == bounds; },
        timeoutMs);
}

void WindowDriver::moveTo (juce::Point<int> position)
{
    // Screen number -1 means the screen the pointer is already on.
    XTestFakeMotionEvent (x->display, -1, position.x, position.y, CurrentTime);
    sync();
}

void WindowDriver::fakeButton (bool down)
{
    XTestFakeButtonEvent (x->display, Button1, down ? True : False, CurrentTime);
    sync();
}

void WindowDriver::pressButton()
{
    fakeButton (true);
}

void WindowDriver::releaseButton()
{
    fakeButton (false);
}

void WindowDriver::click (juce::Point<int> position)
{
    moveTo (position);
    fakeButton (true);
    // Keeps the button down for a while, so that press and release reach the program as separate
    // moments in time.
    std::this_thread::sleep_for (std::chrono::milliseconds (holdMs));
    fakeButton (false);
}

// Unlike click(), queues motion, press and release without a pause or a sync between them, to test
// input that arrives almost at once.
void WindowDriver::quickClick (juce::Point<int> position)
{
    XTestFakeMotionEvent (x->display, -1, position.x, position.y, CurrentTime);
    XTestFakeButtonEvent (x->display, Button1, True, CurrentTime);
    XTestFakeButtonEvent (x->display, Button1, False, CurrentTime);
    sync();
}

bool WindowDriver::clickCloseButton()
{
    const auto panel = getPanel();

    if (! panel)
        return false;

    click (panel->closeButton().getCentre());
    return true;
}

void WindowDriver::focusWindow()
{
    if (window != 0)
    {
        XSetInputFocus (x->display, window, RevertToPointerRoot, CurrentTime);
        sync();
    }
}

// 0 can stand for "no such key" because X key codes start at 8.
unsigned int WindowDriver::labelledKeyCode (KeySymbol key) const
{
    const auto found = x->usKeys.find ((KeySym) key);
    return found != x->usKeys.end() ? found->second : 0;
}

std::vector<unsigned int> WindowDriver::modifierKeyCodes (int modifiers) const
{
    std::vector<unsigned int> codes;

    // A modifier the keyboard lacks is left out rather than making the call fail.
    for (const auto& [flag, symbol] : { std::pair { shift, XK_Shift_L }, std::pair { control, XK_Control_L }, std::pair { alt, XK_Alt_L } })
        if ((modifiers & flag) != 0)
            if (const auto code = labelledKeyCode (symbol); code != 0)
                codes.push_back (code);

    return codes;
}

bool WindowDriver::holdKey (KeySymbol key, int modifiers)
{
    const auto code = labelledKeyCode (key);

    if (code == 0)
        return false;

    // Modifiers go down first, so that the key press already carries their state.
    for (const auto modifier : modifierKeyCodes (modifiers))
        XTestFakeKeyEvent (x->display, modifier, True, CurrentTime);

    XTestFakeKeyEvent (x->display, code, True, CurrentTime);
    sync();
    return true;
}

// Undoes holdKey() in reverse: the key first, then the modifiers from last to first. Pass the same
// modifiers as for the press, or some stay down on the server.
void WindowDriver::releaseKey (KeySymbol key, int modifiers)
{
    if (const auto code = labelledKeyCode (key); code != 0)
        XTestFakeKeyEvent (x->display, code, False, CurrentTime);

    const auto modifierCodes = modifierKeyCodes (modifiers);

    for (auto i = modifierCodes.rbegin(); i != modifierCodes.rend(); ++i)
        XTestFakeKeyEvent (x->display, *i, False, CurrentTime);

    // The server has stamped the release; the next press must come a later millisecond.
    sync();
    std::this_thread::sleep_for (std::chrono::milliseconds (keyGapMs));
}

bool WindowDriver::pressKey (KeySymbol key, int modifiers)
{
    if (! holdKey (key, modifiers))
        return false;

    std::this_thread::sleep_for (std::chrono::milliseconds (holdMs));
    releaseKey (key, modifiers);
    return true;
}

// The key table is deliberately not read again: later presses still name keys by their starting
// labels, while the program receives whatever the new layout puts on them. Returns true only if
// setxkbmap exits with status 0 in time.
bool WindowDriver::setKeyboardLayout (const std::string& layout)
{
    ChildProcess setxkbmap;

    if (! setxkbmap.start ({ "/usr/bin/setxkbmap", "-display", displayName, layout }))
        return false;

    const auto status = setxkbmap.waitForExit (defaultTimeoutMs);
    sync();
    return status.has_value() && *status == 0;
}

void WindowDriver::unfocusWindow()
{
    // With the focus set to None, the server discards key events until some window gets the focus
    // again.
    XSetInputFocus (x->display, None, RevertToNone, CurrentTime);
    sync();
}

std::uint32_t WindowDriver::pixelAt (juce::Point<int> position) const
{
    const auto image = x->capture ({ position.x, position.y, 1, 1 });
    // Keeps the low 24 bits. A failed capture also gives 0, the same value as a black pixel.
    return image != nullptr ? (std::uint32_t) (XGetPixel (image.get(), 0, 0) & 0xffffff) : 0;
}

// Compares areas cheaply: equal pixels give equal hashes. The size is not mixed in, so compare
// areas of the same shape. 0 means the capture failed.
std::uint64_t WindowDriver::areaHash (juce::Rectangle<int> area) const
{
    const auto image = x->capture (area);
    std::uint64_t hash = 14695981039346656037ull; // FNV-1a

    if (image == nullptr)
        return 0;

    for (int py = 0; py < image->height; ++py)
        for (int px = 0; px < image->width; ++px)
        {
            const auto pixel = (std::uint32_t) (XGetPixel (image.get(), px, py) & 0xffffff);

            // Feeds three bytes per pixel, lowest first: 0x102030 goes in as 0x30, 0x20, 0x10.
            for (int shift = 0; shift < 24; shift += 8)
                hash = (hash ^ ((pixel >> shift) & 0xff)) * 1099511628211ull;
        }

    return hash;
}

juce::Image WindowDriver::grab (juce::Rectangle<int> area) const
{
    const auto image = x->capture (area);

    if (image == nullptr)
        return {};

    juce::Image picture (juce::Image::RGB, image->width, image->height, false);
    juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::writeOnly);

    for (int py = 0; py < image->height; ++py)
        for (int px = 0; px < image->width; ++px)
            pixels.setPixelColour (px, py, juce::Colour ((juce::uint32) (0xff000000 | XGetPixel (image.get(), px, py))));

    return picture;
}

bool WindowDriver::saveScreenshot (const juce::File& file) const
{
    if (! isConnected())
        return false;

    auto area = getGeometry();

    // Without a visible window the whole screen is saved, so a failed wait can still leave a
    // picture to look at.
    if (! area)
    {
        const auto* screen = DefaultScreenOfDisplay (x->display);
        area = juce::Rectangle<int> { 0, 0, WidthOfScreen (screen), HeightOfScreen (screen) };
    }

    const auto picture = grab (*area);

    if (! picture.isValid())
        return false;

    file.getParentDirectory().createDirectory();
    // A JUCE FileOutputStream appends to an existing file, so an old picture has to go first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && png.writeImageToStream (picture, out);
}
