// Corvel's panel on phones and tablets: headless Chromium in a phone's and a
// tablet's touch viewport, paired with the real Corvel window by its QR code,
// against the simulated console, inside the private network. Each test starts
// its own X server, console, Corvel and browsers.

#include "RemoteTestFixture.h"

namespace
{
using namespace RemoteTesting;

TEST_F (RemoteTest, PairingByTheQrAddressOpensTheLivePanelAndTheAddressPairsOnlyWhileItShows)
{
    const auto address = pairingAddress();
    ASSERT_EQ (address.rfind (home + "pair/", 0), 0u) << address;

    auto* phone = openDevice (Device::phone);
    ASSERT_NE (phone, nullptr);
    ASSERT_TRUE (phone->navigate (address)) << phone->getError();
    ASSERT_TRUE (phone->waitFor (Page::isLive, eventTimeoutMs)) << "no live panel at " << phone->getUrl();
    EXPECT_EQ (phone->getUrl(), home);
    EXPECT_TRUE (phone->waitFor ("return document.getElementById('status').textContent === 'Connected';", eventTimeoutMs));

    // The session is a cookie that scripts cannot read.
    const auto cookies = phone->cookies();
    ASSERT_TRUE (cookies.has_value() && cookies->is_array() && cookies->size() == 1) << (cookies ? cookies->dump() : phone->getError());
    EXPECT_EQ ((*cookies)[0].value ("name", ""), AccessControl::cookieName);
    EXPECT_TRUE ((*cookies)[0].value ("httpOnly", false));
    EXPECT_EQ ((*cookies)[0].value ("sameSite", ""), "Strict");
    EXPECT_EQ (text (*phone, "return document.cookie;"), "");

    // Closed, the overlay takes pairing by the address with it.
    closeOverlay();
    auto* late = openDevice (Device::phone);
    ASSERT_NE (late, nullptr);
    ASSERT_TRUE (late->navigate (address));
    EXPECT_TRUE (late->waitFor (Page::isPairing, eventTimeoutMs)) << "a closed pairing still paired " << late->getUrl();
    EXPECT_NE (text (*late, "return document.body.textContent;").find ("expired"), std::string::npos);
}

TEST_F (RemoteTest, WithoutASessionThereIsNoStateAndNoCommand)
{
    waitForFirstRefresh();
    const auto since = mark();

    struct Case
    {
        const char* what;
        HttpExchange::Request request;
        int status;
    };

    HttpExchange::Request upgrade;
    upgrade.target = "/ws";
    upgrade.headers = { { "Upgrade", "websocket" }, { "Connection", "Upgrade" }, { "Sec-WebSocket-Version", "13" }, { "Sec-WebSocket-Key", "dGhlIHNhbXBsZSBub25jZQ==" }, { "Origin", "http://127.0.0.1:" + std::to_string (port) } };
    HttpExchange::Request forged = upgrade;
    forged.headers["Cookie"] = std::string (AccessControl::cookieName) + "=" + std::string (32, '0');
    HttpExchange::Request session;
    session.target = "/session";

    const Case cases[] = {
        { "the WebSocket without a cookie", upgrade, 403 },
        { "the WebSocket with a made-up session", forged, 403 },
        { "the session check", session, 401 },
    };

    for (const auto& c : cases)
    {
        const auto answer = HttpExchange::send (loopback, port, c.request);
        ASSERT_TRUE (answer.has_value()) << c.what;
        EXPECT_EQ (answer->status, c.status) << c.what;
    }

    // A browser without a session gets the pairing form, and its own socket nowhere.
    auto* stranger = openDevice (Device::phone);
    ASSERT_NE (stranger, nullptr);
    ASSERT_TRUE (stranger->navigate (home));
    ASSERT_TRUE (stranger->waitFor (Page::isPairing, eventTimeoutMs));
    EXPECT_TRUE (stranger->find ("#code").has_value());
    ASSERT_TRUE (stranger->script ("window.heard = []; const ws = new WebSocket('ws://' + location.host + '/ws');"
                                   "ws.onmessage = (e) => window.heard.push(e.data); ws.onopen = () => ws.send('{\"cmd\":\"stop\"}');"
                                   "ws.onclose = () => { window.socketClosed = true; };")
                     .has_value())
        << stranger->getError();
    EXPECT_TRUE (stranger->waitFor ("return window.socketClosed === true;", eventTimeoutMs)) << "a WebSocket without a session stayed open";
    EXPECT_EQ (stranger->script ("return window.heard.length;").value_or (-1), 0) << "a WebSocket without a session heard the state";

    std::this_thread::sleep_for (std::chrono::milliseconds (strayFrameWindowMs));
    EXPECT_TRUE (commandFramesSince (since).empty()) << "a command went out without a session";
}

TEST_F (RemoteTest, ATouchSendsItsExactFrameAndEveryControlHasTheWindowsName)
{
    auto* phone = pairedDevice (Device::phone);
    ASSERT_NE (phone, nullptr);
    ASSERT_TRUE (phone->waitFor ("return document.getElementById('page').getAttribute('aria-label') !== 'Page unknown of 24';", eventTimeoutMs));

    struct Press
    {
        std::string selector, name;
        Frame frame;
    };

    const Press presses[] = {
        { tile (5), "Recall 5", WireFrames::make (WireFrames::recall, 4) },
        { tile (12), "Recall 12", WireFrames::make (WireFrames::recall, 11) },
        { command ("stop"), "Stop", stopFrame },
        { command ("tap"), "Tap", WireFrames::make (WireFrames::tap) },
        { command ("step"), "Step", WireFrames::make (WireFrames::sequence, 0, 4) },
        { command ("forward"), "Forward", WireFrames::make (WireFrames::sequence, 0, 3) },
        { command ("reverse"), "Reverse", WireFrames::make (WireFrames::sequence, 0, 1) },
        { command ("bounce"), "Bounce", WireFrames::make (WireFrames::sequence, 0, 2) },
        { master ("fadeon"), "Grand master fade on", WireFrames::make (WireFrames::gmFade, 3) },
        { master ("fadeoff"), "Grand master fade off", WireFrames::make (WireFrames::gmFade, -3) },
    };

    for (const auto& p : presses)
    {
        SCOPED_TRACE (p.name);
        const auto element = phone->find (p.selector);
        ASSERT_TRUE (element.has_value());
        EXPECT_EQ (phone->accessibleName (*element).value_or ("?").rfind (p.name, 0), 0u) << phone->accessibleName (*element).value_or ("?");
        EXPECT_EQ (framesOfTouch (*phone, p.selector), Frames { p.frame });
    }

    // The page picker: the page button names the page, and a page chosen goes out.
    const auto pageButton = phone->find ("#page");
    ASSERT_TRUE (pageButton.has_value());
    EXPECT_EQ (phone->accessibleName (*pageButton).value_or ("?"), "Page 1 of 24");
    ASSERT_TRUE (phone->touch (*pageButton));
    ASSERT_TRUE (phone->waitFor ("return document.getElementById('picker').open;", eventTimeoutMs));
    EXPECT_EQ (framesOfTouch (*phone, "#pages button:nth-child(3)"), Frames { WireFrames::make (WireFrames::pageSet, 2) });
    EXPECT_TRUE (phone->waitFor ("return document.getElementById('page').getAttribute('aria-label') === 'Page 3 of 24';", eventTimeoutMs));

    // Status is announced as it changes.
    EXPECT_EQ (text (*phone, "return document.getElementById('status').getAttribute('role');"), "status");
}

TEST_F (RemoteTest, EveryTargetIsAtLeast44CssPixelsAndEachTileShowsItsNumberAndName)
{
    ASSERT_TRUE (console->desk ("name 5 Stage Wash Warm And Then Some More Words"));
    struct Shape
    {
        Device device;
        int tilesShown;
    };

    const Shape shapes[] = { { Device::phone, 12 }, { Device::phoneLandscape, 12 }, { Device::tablet, 48 }, { Device::tabletLandscape, 48 } };

    for (const auto& shape : shapes)
    {
        SCOPED_TRACE ((int) shape.device);
        auto* device = pairedDevice (shape.device);
        ASSERT_NE (device, nullptr);
        ASSERT_TRUE (device->waitFor ("const t = document.querySelector('" + tile (5) + " .name'); return t !== null && t.textContent !== '';", eventTimeoutMs));

        const auto report = device->script (R"(
            const shown = [...document.querySelectorAll('button')].filter((b) => b.offsetParent !== null && !b.closest('dialog'));
            const small = shown.filter((b) => { const r = b.getBoundingClientRect(); return r.width < 44 || r.height < 44; });
            const off = shown.filter((b) => { const r = b.getBoundingClientRect(); return r.right > innerWidth + 0.5 || r.bottom > innerHeight + 0.5; });
            const tiles = shown.filter((b) => b.classList.contains('tile'));
            const name = document.querySelector('[data-recall="5"] .name');
            const lines = Math.round(name.getBoundingClientRect().height / parseFloat(getComputedStyle(name).lineHeight));
            return { small: small.map((b) => b.getAttribute('aria-label')), off: off.map((b) => b.getAttribute('aria-label')),
                     tiles: tiles.length, scrolls: document.documentElement.scrollHeight > innerHeight + 1, lines: lines,
                     number: document.querySelector('[data-recall="5"] .number').textContent };)");
        ASSERT_TRUE (report.has_value()) << device->getError();
        EXPECT_EQ ((*report)["small"], nlohmann::json::array()) << report->dump();
        EXPECT_EQ ((*report)["off"], nlohmann::json::array()) << report->dump();
        EXPECT_EQ ((*report)["tiles"], shape.tilesShown);
        EXPECT_FALSE ((*report)["scrolls"].get<bool>()) << "the panel does not fit the screen";
        EXPECT_EQ ((*report)["lines"], 2) << "a long name takes two lines";
        EXPECT_EQ ((*report)["number"], "5");
        closeOverlay();
    }
}

TEST_F (RemoteTest, GrandMasterFullOnAndFullOffActOnlyAfterAHold)
{
    auto* phone = pairedDevice (Device::phone);
    ASSERT_NE (phone, nullptr);

    for (const auto& [action, frame] : { std::pair<std::string, Frame> { "fullon", WireFrames::make (WireFrames::gmLevel, 8192) }, { "fulloff", WireFrames::make (WireFrames::gmLevel, 0) } })
    {
        SCOPED_TRACE (action);
        EXPECT_TRUE (framesOfQuietTouch (*phone, master (action)).empty()) << "a tap acted";
        EXPECT_TRUE (framesOfQuietTouch (*phone, master (action), shortOfGmHoldMs).empty()) << "a short hold acted";

        const auto since = mark();
        const auto button = phone->find (master (action));
        ASSERT_TRUE (button.has_value());
        ASSERT_TRUE (phone->touchAndSlide (*button, shortOfGmHoldMs, 0, -150)) << phone->getError();
        std::this_thread::sleep_for (std::chrono::milliseconds (pastGmHoldMs));
        EXPECT_TRUE (commandFramesSince (since).empty()) << "a hold slid off the button acted";

        EXPECT_EQ (framesOfTouch (*phone, master (action), pastGmHoldMs), Frames { frame });
    }
}

TEST_F (RemoteTest, TheLockFiresNothingUntilAHoldOnItUndoesIt)
{
    auto* phone = pairedDevice (Device::phone);
    ASSERT_NE (phone, nullptr);
    const auto lock = phone->find ("#lock");
    ASSERT_TRUE (lock.has_value());

    ASSERT_TRUE (phone->touch (*lock));
    ASSERT_TRUE (phone->waitFor ("return document.body.classList.contains('locked');", eventTimeoutMs));
    EXPECT_EQ (phone->accessibleName (*lock).value_or ("?"), "Locked; hold to unlock");

    for (const auto& [selector, holdMs] : { std::pair<std::string, int> { command ("stop"), 0 }, { tile (1), 0 }, { master ("fullon"), pastGmHoldMs }, { "#page", 0 } })
        EXPECT_TRUE (framesOfQuietTouch (*phone, selector, holdMs).empty()) << selector << " acted while locked";

    EXPECT_FALSE (phone->script ("return document.getElementById('picker').open;").value_or (true).get<bool>()) << "the page picker opened while locked";

    ASSERT_TRUE (phone->touch (*lock, shortOfLockHoldMs));
    EXPECT_TRUE (phone->script ("return document.body.classList.contains('locked');").value_or (false).get<bool>()) << "a short hold unlocked";

    ASSERT_TRUE (phone->touch (*lock, pastLockHoldMs));
    ASSERT_TRUE (phone->waitFor ("return !document.body.classList.contains('locked');", eventTimeoutMs));
    EXPECT_EQ (framesOfTouch (*phone, command ("stop")), Frames { stopFrame });

    // From a keyboard (a screen reader's, an external one): Return locks, a held Space unlocks.
    const std::string isLocked = "return document.body.classList.contains('locked');";
    ASSERT_TRUE (phone->holdKey (*lock, "\uE007")) << phone->getError();
    EXPECT_TRUE (phone->waitFor (isLocked, eventTimeoutMs)) << "Return did not lock";
    ASSERT_TRUE (phone->holdKey (*lock, " ", pastLockHoldMs));
    EXPECT_TRUE (phone->waitFor ("return !document.body.classList.contains('locked');", eventTimeoutMs)) << "a held Space did not unlock";

    const auto fullOff = phone->find (master ("fulloff"));
    ASSERT_TRUE (fullOff.has_value());
    auto since = mark();
    ASSERT_TRUE (phone->holdKey (*fullOff, " "));
    std::this_thread::sleep_for (std::chrono::milliseconds (quietMs));
    EXPECT_TRUE (commandFramesSince (since).empty()) << "a tap of Space on full off acted";
    since = mark();
    ASSERT_TRUE (phone->holdKey (*fullOff, " ", pastGmHoldMs));
    EXPECT_TRUE (waitUntil ([&]
        { return ! commandFramesSince (since).empty(); }));
    EXPECT_EQ (commandFramesSince (since), Frames { WireFrames::make (WireFrames::gmLevel, 0) });
}

TEST_F (RemoteTest, ViewOnlyShowsTheStateAndSendsNothing)
{
    auto* viewer = pairedDevice (Device::phone, true);
    ASSERT_NE (viewer, nullptr);
    EXPECT_TRUE (viewer->waitFor ("return !document.getElementById('view-only').hidden;", eventTimeoutMs));

    ASSERT_TRUE (console->desk ("on 3"));
    EXPECT_TRUE (viewer->waitFor (Page::recallShows (3, true), eventTimeoutMs)) << "view only did not show the desk's change";

    EXPECT_TRUE (viewer->script ("return [...document.querySelectorAll('.command')].every((b) => b.disabled);").value_or (false).get<bool>());

    for (const auto& selector : { command ("stop"), tile (1), master ("fadeon") })
        EXPECT_TRUE (framesOfQuietTouch (*viewer, selector).empty()) << selector << " acted in view only";

    // Nor does a command written straight to the socket.
    const auto since = mark();
    ASSERT_TRUE (viewer->script ("const ws = new WebSocket('ws://' + location.host + '/ws');"
                                 "ws.onopen = () => { ws.send('{\"cmd\":\"stop\"}'); ws.send('{\"cmd\":\"recall\",\"n\":7}'); window.sentRaw = true; };")
                     .has_value())
        << viewer->getError();
    ASSERT_TRUE (viewer->waitFor ("return window.sentRaw === true;", eventTimeoutMs)) << "the second socket never opened";
    std::this_thread::sleep_for (std::chrono::milliseconds (1500));
    EXPECT_TRUE (commandFramesSince (since).empty()) << "a view-only session's command reached the console";
}

TEST_F (RemoteTest, ForgettingADeviceInTheWindowEndsItsSession)
{
    auto* phone = pairedDevice (Device::phone);
    ASSERT_NE (phone, nullptr);

    ASSERT_TRUE (openOverlay());
    const auto forget = overlayLayout (1).forgetButtons;
    ASSERT_EQ (forget.size(), 1u);
    driver().click (forget[0].getCentre());

    EXPECT_TRUE (phone->waitFor (Page::isPairing, eventTimeoutMs)) << "a forgotten device kept its panel";
    EXPECT_EQ (phone->script ("return fetch('/session').then((r) => r.status);").value_or (0), 401);
    closeOverlay();
}

TEST_F (RemoteTest, LinkDownShowsTheBannerAndDisablesTheControls)
{
    auto* phone = pairedDevice (Device::phone);
    ASSERT_NE (phone, nullptr);
    ASSERT_TRUE (phone->waitFor ("return document.getElementById('status').textContent === 'Connected';", eventTimeoutMs));

    console->kill();

    EXPECT_TRUE (phone->waitFor ("return document.getElementById('status').textContent === 'Searching...';", eventTimeoutMs));
    EXPECT_TRUE (phone->waitFor ("const b = document.getElementById('banner'); return !b.hidden && b.textContent.length > 0;", eventTimeoutMs));
    EXPECT_TRUE (phone->script ("return [...document.querySelectorAll('.command')].every((b) => b.disabled);").value_or (false).get<bool>())
        << "controls stayed enabled with the console away";
    phone->saveScreenshot (folder.getChildFile ("link-down.png"));
}

TEST_F (RemoteTest, APhoneThatReconnectsGetsTheFullState)
{
    auto* phone = pairedDevice (Device::phone);
    ASSERT_NE (phone, nullptr);
    ASSERT_TRUE (phone->waitFor (Page::recallShows (3, false), eventTimeoutMs));

    // The phone's network goes; the window drops its connection, and the desk changes meanwhile.
    ASSERT_TRUE (phone->setOffline (true)) << phone->getError();
    ASSERT_TRUE (openOverlay());
    driver().click (overlayLayout (1).disconnectButtons.at (0).getCentre());
    EXPECT_TRUE (phone->waitFor ("return document.getElementById('status').textContent === 'Reconnecting...' && document.querySelectorAll('.tile.active').length === 0 || document.body.classList.contains('offline');", eventTimeoutMs));
    ASSERT_TRUE (console->desk ("page 6"));
    ASSERT_TRUE (console->desk ("on 3")); // on page 6
    std::this_thread::sleep_for (std::chrono::milliseconds (1000));
    EXPECT_TRUE (phone->script ("return document.body.classList.contains('offline');").value_or (false).get<bool>()) << "the phone came back while offline";
    closeOverlay();

    ASSERT_TRUE (phone->setOffline (false));
    EXPECT_TRUE (phone->waitFor (Page::recallShows (3, true), eventTimeoutMs)) << "the phone came back without what changed meanwhile";
    EXPECT_TRUE (phone->waitFor ("return document.getElementById('page').getAttribute('aria-label') === 'Page 6 of 24';", eventTimeoutMs));
    EXPECT_EQ (text (*phone, Page::status), "Connected");
}

TEST_F (RemoteTest, AfterCorvelRestartsThePageAsksToPairAgain)
{
    auto* phone = pairedDevice (Device::phone);
    ASSERT_NE (phone, nullptr);

    session->getCorvel().stop();
    EXPECT_TRUE (phone->waitFor ("return document.getElementById('status').textContent === 'Reconnecting...';", eventTimeoutMs));

    // A new run knows no session of the old one's.
    ChildProcess again;
    ASSERT_TRUE (session->startCorvel (again, "corvel-again.log", corvelArguments()));
    EXPECT_TRUE (phone->waitFor (Page::isPairing, eventTimeoutMs)) << "the page did not go back to pairing: " << phone->getUrl();
    EXPECT_EQ (phone->getUrl(), home);
    again.stop();
}

TEST_F (RemoteTest, ADeskChangeShowsOnTwoDevicesAndTheWindow)
{
    auto* phone = pairedDevice (Device::phone);
    auto* tablet = pairedDevice (Device::tablet);
    ASSERT_TRUE (phone != nullptr && tablet != nullptr);

    // Recall 3 in the phone's bank, recall 40 beyond it: the tablet shows both.
    const auto windowTile = panel().recallButton (2);
    const auto off = settledPicture (windowTile);

    ASSERT_TRUE (console->desk ("on 3"));
    ASSERT_TRUE (console->desk ("name 40 Finale"));
    ASSERT_TRUE (console->desk ("on 40"));

    for (auto* device : { phone, tablet })
        EXPECT_TRUE (device->waitFor (Page::recallShows (3, true), eventTimeoutMs));

    EXPECT_TRUE (waitUntil ([&]
        { return changeFrom (off, windowTile) > lampChange; }))
        << "the window's tile did not light";
    EXPECT_TRUE (tablet->waitFor (Page::recallShows (40, true), eventTimeoutMs));
    EXPECT_TRUE (tablet->waitFor ("return document.querySelector('" + tile (40) + "').getAttribute('aria-label') === 'Recall 40, Finale, active';", eventTimeoutMs));

    // The phone's own bank: 37 to 48 shows the same.
    const auto lastBank = phone->find ("#banks button:nth-child(4)");
    ASSERT_TRUE (lastBank.has_value());
    ASSERT_TRUE (phone->touch (*lastBank));
    EXPECT_TRUE (phone->waitFor (Page::recallShows (40, true), eventTimeoutMs));
    EXPECT_TRUE (phone->script ("return document.querySelector('" + tile (3) + "').hidden;").value_or (false).get<bool>());

    // A press on one device shows on the other.
    ASSERT_TRUE (console->desk ("off 3"));
    EXPECT_TRUE (tablet->waitFor (Page::recallShows (3, false), eventTimeoutMs));
    EXPECT_EQ (framesOfTouch (*tablet, tile (3)), Frames { WireFrames::make (WireFrames::recall, 2) });
    EXPECT_TRUE (tablet->waitFor (Page::recallShows (3, true), eventTimeoutMs)) << "the press did not show where it was made";
}
} // namespace
