#include "PanelWithConsole.h"

using namespace PanelTestUtils;

namespace
{
using LivePanelRefresh = PanelWithConsole;
} // namespace

TEST_F (LivePanelRefresh, ConnectionShowsStatusPageAndTheFirstTwelveRecalls)
{
    EXPECT_EQ (text ("connect label"), "Connected");
    EXPECT_EQ (text ("page label"), "Page: 1");

    for (int n = 1; n <= 12; ++n)
        EXPECT_EQ (recallText (n), recallName (0, n - 1)) << n;

    for (int n = 13; n <= 48; ++n)
        EXPECT_EQ (recallText (n), juce::String()) << n;

    refresh();
    // The exact list matters: one refresh asks for the twelve visible recalls and no others.
    EXPECT_EQ (recallQueries(), range (0, 12));
    EXPECT_EQ (framesOf ("pageQuery").size(), 2u); // before and after the recalls
}

TEST_F (LivePanelRefresh, PageLabelIsOneBased)
{
    // Page 23 on the net must read "Page: 24". The recall names are checked as well, so a new page
    // number over the old page's recalls would fail.
    for (int page : { 0, 23, 5 })
    {
        SCOPED_TRACE (page);
        ASSERT_TRUE (net.setPage (page));
        refresh();
        EXPECT_EQ (text ("page label"), "Page: " + juce::String (page + 1));
        EXPECT_EQ (recallText (1), recallName (page, 0));
        EXPECT_EQ (recallText (12), recallName (page, 11));
    }
}

TEST_F (LivePanelRefresh, ActiveRecallIsStretchedInactiveIsFitted)
{
    ASSERT_TRUE (net.doRecall (3)); // toggles recall 3 on
    refresh();

    ImageRectRecorder recorder;

    for (int n = 1; n <= 12; ++n)
    {
        SCOPED_TRACE (n);
        auto* b = recallButton (*panel, n);
        // The net was given recall 3 counted from 0, which is button 4.
        const bool active = n == 4;
        EXPECT_TRUE (showsArt (*b, active));
        const auto drawnAt = recorder.paintAndRecord (*b);
        // Active art fills the whole 61 x 60 button. Inactive art keeps its proportions, which
        // leaves it 56 high with 2 spare rows above and below.
        EXPECT_EQ (drawnAt, active ? juce::Rectangle<int> (0, 0, 61, 60) : juce::Rectangle<int> (0, 2, 61, 56));
        EXPECT_EQ (recorder.lastImage.getBounds(), drawnAt.withZeroOrigin()) << "the art is drawn at its own size, unscaled";
    }

    // Held, the active image is darkened like any other.
    auto* fourth = recallButton (*panel, 4);
    fourth->setState (juce::Button::buttonDown);
    recorder.paintAndRecord (*fourth);
    EXPECT_EQ (recorder.lastOverlay, juce::Colour (0x20000000));
    fourth->setState (juce::Button::buttonNormal);
}

TEST_F (LivePanelRefresh, BankChoosesWhichTwelveRecallsAreRead)
{
    // Each pass adds one click to those before it, so the passes depend on their order. Bank 1
    // reads recalls 12 to 23 and bank 3 reads 36 to 47.
    for (int bank = 1; bank <= 3; ++bank)
    {
        SCOPED_TRACE (bank);
        // Has to come before the click, so that the list checked below holds only the queries this
        // click caused.
        settle();
        quickClick (button ("function button"));
        flushEvents();
        EXPECT_EQ (recallQueries(), range (bank * 12, 12));
        EXPECT_EQ (recallText (1), recallName (0, bank * 12));
        EXPECT_EQ (recallText (12), recallName (0, bank * 12 + 11));
    }
}

TEST_F (LivePanelRefresh, WideLayoutReadsAllFortyEightOnceOnEntry)
{
    // Starts from the third bank, whose recalls begin at 24. A wide layout that kept the bank
    // would not read from 0.
    quickClick (button ("function button"));
    quickClick (button ("function button"));
    EXPECT_EQ (text ("function label"), "Ctlr");
    settle();

    panel->setSize (1024, 768);
    flushEvents();
    EXPECT_EQ (recallQueries(), range (0, 48));
    EXPECT_EQ (text ("function label"), "Func");

    for (int n = 1; n <= 48; ++n)
    {
        EXPECT_TRUE (recallButton (*panel, n)->isVisible());
        EXPECT_EQ (recallText (n), recallName (0, n - 1)) << n;
    }

    // Further wide sizes and the way back do not refresh.
    settle();
    panel->setSize (1280, 800);
    panel->setSize (480, 320);
    flushEvents();
    EXPECT_TRUE (recallQueries().empty());
    EXPECT_TRUE (button ("function button").isVisible());
    EXPECT_EQ (text ("function label"), "Func");
    EXPECT_EQ (recallText (1), recallName (0, 0));
}

TEST_F (LivePanelRefresh, LosingTheConsoleClearsEverythingInOneRefreshAndRegainingRefreshes)
{
    ASSERT_TRUE (net.doRecall (0));
    ASSERT_TRUE (net.doRecall (11));
    refresh();
    ASSERT_TRUE (showsArt (*recallButton (*panel, 1), true));
    ASSERT_EQ (recallText (1), recallName (0, 0));

    console.kill();

    // The link sees the connection end at once, with no query or tick to find it.
    bool consistent = true;
    ASSERT_TRUE (pumpUntil ([&]
        {
                                if (text ("connect label") != "Searching...")
                                    return false;

                                consistent = text ("page label") == "Page: ?";

                                for (int n = 1; n <= 12; ++n)
                                    consistent = consistent && recallText (n).isEmpty()
                                                 && showsArt (*recallButton (*panel, n), false);

                                return true; },
        30000));
    EXPECT_TRUE (consistent);

    ConsoleProcess again;
    ASSERT_TRUE (again.start ({ "--show", showFile.getFile().getFullPathName().toStdString() })) << again.getError();
    // The killed console answered a poll moments ago, so the status may name the new one.
    ASSERT_TRUE (pumpUntil ([&]
        { return text ("connect label").startsWith ("Connected"); },
        30000));
    EXPECT_TRUE (again.waitForCount (ConsoleProcess::frame ("recallQuery"), 12));
    EXPECT_TRUE (pumpUntil ([&]
        { return recallText (12) == recallName (0, 11); }));
    EXPECT_EQ (text ("page label"), "Page: 1");
    panel = nullptr;
}

TEST_F (LivePanelRefresh, ARoundThatFindsTheDeskChangedRedrawsThePanelAtOnce)
{
    // Another operator changes the page and puts a recall on.
    ASSERT_TRUE (net.setPage (7));
    ASSERT_TRUE (net.doRecall (5));
    settle();
    panel->stopTimer(); // the mirror tells the panel; its tick is only a check

    tick();
    EXPECT_EQ (text ("page label"), "Page: 8");
    EXPECT_EQ (recallText (1), recallName (7, 0));
    EXPECT_TRUE (showsArt (*recallButton (*panel, 6), true));
    EXPECT_TRUE (button ("recall button 6").getTitle().endsWith (", active"));
    EXPECT_EQ (button ("page button").getTitle(), "Page 8 of 24");
}

TEST (LivePanelRefreshOffline, WithoutConsoleNothingIsAskedAndNothingShown)
{
    LpNet net;
    ConsoleMirror mirror (net);
    LivePanelComponent panel (mirror);
    panel.updatePage();
    drainMessages();
    EXPECT_EQ (label (panel, "page label")->getText(), "Page ?");
    EXPECT_EQ (label (panel, "connect label")->getText(), "Searching...");
    EXPECT_TRUE (showsArt (*recallButton (panel, 1), false));
    EXPECT_TRUE (recallLabel (panel, 1)->getText().isEmpty());
}

TEST (LivePanelRefreshOffline, ALinkLostBeforeThePageWasReadSaysThePageIsUnknown)
{
    // The console closes each connection at the first frame, the page query, unanswered.
    ConsoleProcess console;
    ASSERT_TRUE (console.start ({ "--close-after", "1" })) << console.getError();

    LpNet net;
    ConsoleMirror mirror (net);
    LivePanelComponent panel (mirror);
    EXPECT_TRUE (pumpUntil ([&]
        { return label (panel, "page label")->getText() == "Page: ?"; }))
        << label (panel, "page label")->getText();
    EXPECT_TRUE (console.waitForCount (ConsoleProcess::frame ("pageQuery"), 1)) << "the page was never asked for";
    EXPECT_TRUE (recallLabel (panel, 1)->getText().isEmpty());
}
