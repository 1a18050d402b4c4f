#include "ButtonFrames.h"
#include "PanelWithConsole.h"

#include "consoles/FakeResolver.h"

using namespace PanelTestUtils;

namespace
{
using LivePanelLamp = PanelWithConsole;
} // namespace

TEST_F (LivePanelLamp, APressLightsItsLampAsSoonAsTheMirrorKnowsWithoutATick)
{
    panel->stopTimer();
    quickClick (button ("recall button 3"));

    // The round the press brought forward tells the panel, which redraws at once.
    ASSERT_TRUE (pumpUntil ([this]
        { return button ("recall button 3").getTitle().endsWith (", active"); }));
    EXPECT_TRUE (showsArt (*PanelTestUtils::recallButton (*panel, 3), true));
    EXPECT_EQ (recallText (3), recallName (0, 2));
}

namespace
{
// The texts expected of one button: the title for assistive technology, and the tooltip, which
// adds the key.
struct TitleCase
{
    const char* button;
    const char* title;
    const char* tooltip;
};

// These texts hold for the panel as it starts, in portrait on the first page and the Func bank.
// Titles count recalls and pages from 1, while the console's names count from 0, so Recall 12 is
// p0r11.
const std::vector<TitleCase> titleCases = {
    { "stop button", "Stop", "Stop (key Space)" },
    { "reverse button", "Reverse", "Reverse (key Left)" },
    { "forward button", "Forward", "Forward (key Right)" },
    { "bally button", "Bounce", "Bounce (key B)" },
    { "tap button", "Tap", "Tap (key T)" },
    { "step button", "Step", "Step (key S)" },
    { "gm full on", "Grand master full on", "Grand master full on (key Ctrl+Up)" },
    { "gm fade on", "Grand master fade on", "Grand master fade on (key Ctrl+Page Up)" },
    { "gm fade off", "Grand master fade off", "Grand master fade off (key Ctrl+Page Down)" },
    { "gm full off", "Grand master full off", "Grand master full off (key Ctrl+Down)" },
    { "info button", "About", "About (key I)" },
    { "page button", "Page 1 of 24", "Page 1 of 24; choose a page (key P)" },
    { "function button", "Bank Func, recalls 1 to 12; next bank", "Bank Func, recalls 1 to 12; next bank (key F)" },
    { "recall button 1", "Recall 1, p0r0", "Recall 1, p0r0 (key 1)" },
    { "recall button 12", "Recall 12, p0r11", "Recall 12, p0r11 (key O)" },
};
} // namespace

TEST_F (LivePanelLamp, EveryButtonHasAnAccessibleTitleAndATooltipWithItsKey)
{
    for (const auto& c : titleCases)
    {
        SCOPED_TRACE (c.button);
        EXPECT_EQ (button (c.button).getTitle(), c.title);
        EXPECT_EQ (button (c.button).getTooltip(), c.tooltip);
    }

    // Goes over the panel's direct children rather than the table, so that a button missing from
    // the table still needs a title. The cast gives null for labels and other children, which are
    // skipped.
    for (auto* child : panel->getChildren())
    {
        if (auto* b = dynamic_cast<juce::Button*> (child))
        {
            EXPECT_TRUE (b->getTitle().isNotEmpty()) << b->getName();
        }
    }
}

TEST_F (LivePanelLamp, TitlesFollowTheBankThePageAndTheLamp)
{
    quickClick (button ("function button"));
    EXPECT_EQ (button ("function button").getTitle(), "Bank Shift, recalls 13 to 24; next bank");
    // Checked before the replies are in: the number changes with the click, but the name has to
    // wait for the console. Button 5 in bank 1 is 12 + 5 = 17, and its name, once read, ends in
    // r16.
    EXPECT_EQ (button ("recall button 5").getTitle(), "Recall 17") << "nothing of recall 5 under recall 17's number";
    flushEvents();
    EXPECT_EQ (button ("recall button 5").getTitle(), "Recall 17, p0r16");

    quickClick (button ("recall button 5"));
    // The press alone does not light the lamp; the round that this tick runs reads the state back
    // and adds "active".
    tick();
    EXPECT_EQ (button ("recall button 5").getTitle(), "Recall 17, p0r16, active");
    EXPECT_EQ (button ("recall button 5").getTooltip(), "Recall 17, p0r16, active (key 5)");

    // The page is counted from 0 here, so 2 appears as page 3 in the title and as p2 in the names.
    // The recall lit on the first page is no longer announced as active.
    ASSERT_TRUE (net.setPage (2));
    refresh();
    EXPECT_EQ (button ("page button").getTitle(), "Page 3 of 24");
    EXPECT_EQ (button ("recall button 5").getTitle(), "Recall 17, p2r16");

    // Recalls beyond the first twelve have no key.
    panel->setSize (1200, 800);
    flushEvents();
    EXPECT_EQ (button ("recall button 30").getTooltip(), "Recall 30, p2r29");
}

TEST_F (LivePanelLamp, StatusTooltipNamesTheConsoleWhileTheTextStaysShort)
{
    // The tooltip may be filled in later than the connection itself, so the test waits for it
    // before comparing.
    ASSERT_TRUE (pumpUntil ([this]
        { return label (*panel, "connect label")->getTooltip().isNotEmpty(); }));
    EXPECT_EQ (text ("connect label"), "Connected");
    EXPECT_EQ (label (*panel, "connect label")->getTooltip(),
        "Connected to the console at 127.0.0.1:" + juce::String (console.getTcpPort()));

    console.kill();
    ASSERT_TRUE (pumpUntil ([this]
        { return text ("connect label") == "Searching..."; }));
    // A console that fails soon after connecting is tried again after a
    // pause, which the tooltip's second line explains.
    const auto tip = juce::StringArray::fromLines (label (*panel, "connect label")->getTooltip());
    EXPECT_EQ (tip[0], "Searching for the console");
    // The second line is optional because it depends on whether a pause is running at this moment;
    // the test accepts both cases and checks the wording only if the line is there.
    EXPECT_LE (tip.size(), 2);

    if (tip.size() == 2)
    {
        EXPECT_TRUE (tip[1].contains ("next try at")) << tip[1];
    }
}

TEST (LivePanelStatus, WhileNotConnectedTheTooltipNamesTheConsoleBeingTried)
{
    // A named console whose name service has not answered yet.
    auto resolver = std::make_shared<FakeResolver> (std::vector<juce::String> { "127.0.0.1" }, true);
    LpNet net ("desk.example.net", 3032, { resolver, {}, {} });
    ConsoleMirror mirror (net);
    LivePanelComponent panel (mirror);
    ASSERT_TRUE (resolver->waitForCalls (1, 15000));

    EXPECT_TRUE (pumpUntil ([&panel]
        { return label (panel, "connect label")->getTooltip() == "Trying to reach the console at desk.example.net:3032"; }));
    EXPECT_EQ (label (panel, "connect label")->getText(), "Searching...");
    resolver->release();
}

namespace
{
// A recall name and the text expected for it. Some literals below are split after an escape
// because a hex escape takes in every hex digit that follows: in "\xa7" "ade", the letters a, d
// and e would otherwise become part of the escape.
struct NameCase
{
    const char* what;
    const char* name; // UTF-8, as the desk names the recall
    const char* shown; // UTF-8, on the tile and in its accessible title
};

// U+FFFD stands in for each character that would act rather than show.
const NameCase nameCases[] = {
    { "plain UTF-8", "Fa\xc3\xa7"
                     "ade wash \xe2\x86\x92 blue",
        "Fa\xc3\xa7"
        "ade wash \xe2\x86\x92 blue" },
    { "combining marks", "Cafe\xcc\x81 n\xcc\x83", "Cafe\xcc\x81 n\xcc\x83" },
    { "C0 controls and DEL", "Blue\tfront\x1b[31m red\x7f", "Blue\xef\xbf\xbd"
                                                            "front\xef\xbf\xbd[31m red\xef\xbf\xbd" },
    { "a C1 control", "Line\xc2\x85next", "Line\xef\xbf\xbdnext" },
    { "right-to-left override", "Wash \xe2\x80\xae"
                                "eulb",
        "Wash \xef\xbf\xbd"
        "eulb" },
    { "bidi marks, embeddings and isolates", "A\xe2\x80\x8f"
                                             "B\xe2\x80\xaa"
                                             "C\xe2\x81\xa7"
                                             "D\xd8\x9c"
                                             "E",
        "A\xef\xbf\xbd"
        "B\xef\xbf\xbd"
        "C\xef\xbf\xbd"
        "D\xef\xbf\xbd"
        "E" },
    { "line and paragraph separators", "One\xe2\x80\xa8Two\xe2\x80\xa9", "One\xef\xbf\xbdTwo\xef\xbf\xbd" },
};
} // namespace

TEST_F (LivePanelLamp, NamesAreShownAndAnnouncedAsNamesNeverAsControls)
{
    for (const auto& c : nameCases)
    {
        SCOPED_TRACE (c.what);
        settle();
        // The desk counts recalls from 0, so its recall 2 is button 3 on the panel.
        ASSERT_TRUE (console.desk (std::string ("name 2 ") + c.name));
        // The new name must have taken effect at the console before the refresh, or the panel
        // could read the previous case's name.
        ASSERT_TRUE (console.waitForEvent (ConsoleProcess::event ("desk")));
        refresh();

        // Decoded explicitly as UTF-8, since juce::String's plain constructor from a char pointer
        // is meant for ASCII.
        const auto shown = juce::String::fromUTF8 (c.shown);
        EXPECT_EQ (recallText (3), shown);
        EXPECT_EQ (button ("recall button 3").getTitle(), "Recall 3, " + shown);
        EXPECT_EQ (button ("recall button 3").getTooltip(), "Recall 3, " + shown + " (key 3)");
    }
}
