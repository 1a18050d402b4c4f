// The desktop's scale as the patched JUCE reads it from a private X server:
// XSETTINGS first, then GDK_SCALE, then the X resource Xft.dpi.

#include "window/XvfbServer.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// Last: Xlib's macros (None, Bool, Status) would break the C++ headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace
{
int ignoreXError (Display*, XErrorEvent*) { return 0; }

/** A settings manager of our own, as a desktop's settings daemon is: it owns
    the XSETTINGS selection and publishes one integer setting, the scale. */
class SettingsManager final
{
public:
    explicit SettingsManager (Display* d)
        : display (d),
          window (XCreateSimpleWindow (d, DefaultRootWindow (d), 0, 0, 1, 1, 0, 0, 0)),
          settingsAtom (XInternAtom (d, "_XSETTINGS_SETTINGS", False))
    {
        XSetSelectionOwner (d, XInternAtom (d, "_XSETTINGS_S0", False), window, CurrentTime);
    }

    /** Publishes Gdk/WindowScalingFactor (0: the desktop sets no scale). */
    void publishScale (int scale)
    {
        const std::string name = "Gdk/WindowScalingFactor";
        const auto serial = ++lastSerial;
        std::vector<unsigned char> bytes;

        const auto card16 = [&] (unsigned v)
        { bytes.insert (bytes.end(), { (unsigned char) v, (unsigned char) (v >> 8) }); };
        const auto card32 = [&] (unsigned v)
        { bytes.insert (bytes.end(), { (unsigned char) v, (unsigned char) (v >> 8), (unsigned char) (v >> 16), (unsigned char) (v >> 24) }); };

        bytes.insert (bytes.end(), { LSBFirst, 0, 0, 0 });
        card32 (serial);
        card32 (1);
        bytes.insert (bytes.end(), { 0, 0 }); // an integer setting, then padding
        card16 ((unsigned) name.size());
        bytes.insert (bytes.end(), name.begin(), name.end());
        bytes.resize ((bytes.size() + 3) & ~(size_t) 3, 0);
        card32 (serial);
        card32 ((unsigned) scale);

        XChangeProperty (display, window, settingsAtom, settingsAtom, 8, PropModeReplace, bytes.data(), (int) bytes.size());
        XSync (display, False);
    }

    ::Window getWindow() const { return window; }

private:
    Display* display;
    ::Window window;
    Atom settingsAtom;
    unsigned lastSerial = 0;
};

struct ScaleCase
{
    const char* what;
    int xsettingsScale; // 0: none published
    std::optional<std::string> gdkScale; // the environment variable, unset when empty
    std::optional<std::string> resources; // the root window's resource database, none when empty
    double expected; // 0: the desktop gives no scale
};

const ScaleCase scaleCases[] = {
    { "nothing set", 0, {}, {}, 0.0 },
    { "XSETTINGS alone", 2, {}, {}, 2.0 },
    { "XSETTINGS before GDK_SCALE and Xft.dpi", 3, "2", "Xft.dpi:\t192\n", 3.0 },
    { "GDK_SCALE", 0, "2", {}, 2.0 },
    { "GDK_SCALE before Xft.dpi", 0, "2", "Xft.dpi: 144\n", 2.0 },
    { "GDK_SCALE that is no whole number: Xft.dpi instead", 0, "1.5", "Xft.dpi: 144\n", 1.5 },
    { "GDK_SCALE 0: none", 0, "0", {}, 0.0 },
    { "Xft.dpi 192 among other resources", 0, {}, "Xcursor.size:\t48\nXft.antialias:\t1\nXft.dpi:\t192\nXft.hinting:\t1\n", 2.0 },
    { "Xft.dpi 144", 0, {}, "Xft.dpi: 144\n", 1.5 },
    { "Xft.dpi below 96 never shrinks", 0, {}, "Xft.dpi:\t72\n", 1.0 },
    { "Xft.dpi that is no number", 0, {}, "Xft.dpi:\tlarge\n", 0.0 },
    { "another resource's dpi", 0, {}, "Xft.dpiScale: 3\nXterm.dpi: 192\n", 0.0 },
};
} // namespace

TEST (DesktopScale, ComesFromXSettingsElseGdkScaleElseXftDpi)
{
    // JUCE keeps its display open until the framework shuts down after the
    // last test, so the server is stopped only when the program ends.
    static XvfbServer xvfb;
    const std::filesystem::path logs = CORVEL_E2E_OUTPUT "/DesktopScaleTest";
    std::filesystem::create_directories (logs);
    ASSERT_TRUE (xvfb.start ((logs / "xvfb.log").string())) << xvfb.getError();
    XSetErrorHandler (ignoreXError);

    auto* tester = XOpenDisplay (xvfb.getDisplayName().c_str());
    ASSERT_NE (tester, nullptr);

    // JUCE looks for the settings manager once, as it opens its display.
    SettingsManager manager (tester);
    manager.publishScale (0);
    ::setenv ("DISPLAY", xvfb.getDisplayName().c_str(), 1);

    auto* windowSystem = juce::XWindowSystem::getInstance();
    ASSERT_NE (windowSystem->getDisplay(), nullptr);
    auto* settings = windowSystem->getXSettings();
    ASSERT_NE (settings, nullptr) << "JUCE did not find the settings manager";
    ASSERT_EQ (settings->getSettingsWindow(), manager.getWindow());

    const auto resourceManager = XInternAtom (tester, "RESOURCE_MANAGER", False);

    for (const auto& c : scaleCases)
    {
        SCOPED_TRACE (c.what);
        manager.publishScale (c.xsettingsScale);

        if (c.gdkScale)
            ::setenv ("GDK_SCALE", c.gdkScale->c_str(), 1);
        else
            ::unsetenv ("GDK_SCALE");

        if (c.resources)
            XChangeProperty (tester, DefaultRootWindow (tester), resourceManager, XA_STRING, 8, PropModeReplace, (const unsigned char*) c.resources->data(), (int) c.resources->size());
        else
            XDeleteProperty (tester, DefaultRootWindow (tester), resourceManager);

        XSync (tester, False);
        settings->update(); // as JUCE does when the settings manager's property changes

        EXPECT_DOUBLE_EQ (windowSystem->getDesktopScaleFactor(), c.expected);
    }

    ::unsetenv ("GDK_SCALE");
    XCloseDisplay (tester);
}
