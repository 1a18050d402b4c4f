/*
 * Drives a panel with a console behind it through opening, using and closing its page picker and
 * About view, then compares the component tree and the frames the console received. The fixture
 * looks the open overlay up in the panel and clicks or presses keys as a user would. Clicks made
 * with triggerClick() arrive through the message loop, so a test pumps until the overlay appears
 * or goes, or for a fixed time when it expects nothing to happen. Tests that compare frames call
 * settle() before the steps they judge and flushEvents() before they read the frames.
 */
#include "ButtonFrames.h"
#include "PanelWithConsole.h"

#include "ui/AboutComponent.h"
#include "ui/PagePickerComponent.h"

using namespace PanelTestUtils;

namespace
{
// Holds no overlay pointer of its own: each lookup asks the panel again, so a closed overlay shows
// up as null at the next call.
class Overlays : public PanelWithConsole
{
protected:
    juce::Component* overlay() { return openOverlay (*panel); }

    // Null both when nothing is open and when the other kind of overlay is, so a null check also
    // tells which one opened.
    PagePickerComponent* picker() { return dynamic_cast<PagePickerComponent*> (overlay()); }
    AboutComponent* about() { return dynamic_cast<AboutComponent*> (overlay()); }

    // Needs an open picker, which it dereferences unchecked. Labels count from 1 and children from
    // 0, so label 7 is child 6.
    juce::Button* pickerButton (int label) { return dynamic_cast<juce::Button*> (picker()->getChildComponent (label - 1)); }

    /** Presses and releases key through the panel's key handling and lets the press land. */
    void pressKey (const juce::KeyPress& key)
    {
        panel->keyPressed (key);
        panel->keyStateChanged (false);
        drainMessages();
    }

    // Pumps messages because triggerClick() only posts the click. A failed ASSERT_TRUE returns
    // from open() alone, not from the test that called it.
    void open (const juce::String& opener)
    {
        button (opener).triggerClick();
        ASSERT_TRUE (pumpUntil ([this]
            { return overlay() != nullptr; }));
    }
};
} // namespace

TEST_F (Overlays, OpenOverlayCoversThePanelAndBlocksASecondOne)
{
    open ("page button");
    ASSERT_NE (picker(), nullptr);
    EXPECT_EQ (overlay()->getBounds(), panel->getLocalBounds());
    EXPECT_TRUE (overlay()->isVisible());

    // Keeping the pointer catches an overlay that was swapped for a new one, which a count of one
    // would miss.
    auto* first = overlay();
    quickClick (button ("info button"));
    quickClick (button ("page button"));
    EXPECT_EQ (overlaysOpen (*panel), 1);
    EXPECT_EQ (overlay(), first);

    // Two landscape shapes, one on each side of 1000 pixels, and a portrait one: the overlay has
    // to follow each resize while it is open.
    for (auto size : { juce::Point<int> (1024, 768), { 480, 320 }, { 999, 1200 } })
    {
        panel->setSize (size.x, size.y);
        EXPECT_EQ (overlay()->getBounds(), juce::Rectangle<int> (0, 0, size.x, size.y));
    }

    // The overlay takes presses over the panel's buttons.
    panel->setVisible (true);
    // getComponentAt() finds nothing in an invisible component, hence setVisible() first. It
    // returns the deepest hit, so either the overlay or one of its children is a right answer.
    const auto stopCentre = button ("stop button").getBounds().getCentre();
    EXPECT_TRUE (overlay()->isParentOf (panel->getComponentAt (stopCentre)) || panel->getComponentAt (stopCentre) == overlay());
}

TEST_F (Overlays, PickerStartsFromTheCurrentPage)
{
    // Pages count from 0 in the console and from 1 on the buttons: page 4 highlights the button
    // labelled 5.
    ASSERT_TRUE (net.setPage (4));
    refresh();
    open ("page button");
    ASSERT_NE (picker(), nullptr);
    EXPECT_EQ (picker()->getPage(), 4);
    EXPECT_EQ (pickerButton (5)->findColour (juce::TextButton::buttonColourId), juce::Colours::lightblue);
}

TEST_F (Overlays, ChoosingAPageSetsItClosesThePickerAndRefreshes)
{
    open ("page button");
    settle();

    pickerButton (7)->triggerClick();
    ASSERT_TRUE (pumpUntil ([this]
        { return overlay() == nullptr; }));
    flushEvents();

    // Label 7 goes out as page 6, and the label text turns it back into 7.
    EXPECT_EQ (framesOf ("pageSet"), std::vector<WireFrames::Bytes> { WireFrames::make (WireFrames::pageSet, 6) });
    EXPECT_EQ (recallQueries(), range (0, 12));
    EXPECT_EQ (text ("page label"), "Page: 7");
    EXPECT_EQ (recallText (1), recallName (6, 0));
}

TEST_F (Overlays, TwoQuickClicksSetThePageOnceToTheLastChoice)
{
    // Counted before the picker opens, so that a leftover picker shows up even if it is hidden.
    const auto closedChildren = panel->getNumChildComponents();
    open ("page button");
    settle();

    // Both clicks are posted before any message is handled, so the second is already waiting when
    // the first is taken up.
    pickerButton (3)->triggerClick();
    pickerButton (9)->triggerClick();
    ASSERT_TRUE (pumpUntil ([this]
        { return overlay() == nullptr; }));
    pumpFor (200); // lets the second message arrive and find the slot empty
    flushEvents();

    // One frame only, with page 8 for the button labelled 9; the choice of 3 leaves no trace.
    EXPECT_EQ (framesOf ("pageSet"), std::vector<WireFrames::Bytes> { WireFrames::make (WireFrames::pageSet, 8) });
    EXPECT_EQ (recallQueries(), range (0, 12));
    EXPECT_EQ (text ("page label"), "Page: 9");
    EXPECT_EQ (panel->getNumChildComponents(), closedChildren) << "the second click left a picker behind";
}

TEST_F (Overlays, DoneAndEscapeCloseWithoutRefreshAndCommandMessagesCloseNothing)
{
    struct Case
    {
        const char* opener;
        bool done; // the About view's own "Done"; otherwise Escape
    };

    for (const auto& c : { Case { "info button", true }, Case { "info button", false }, Case { "page button", false } })
    {
        SCOPED_TRACE (juce::String (c.opener) + (c.done ? " Done" : " Escape"));
        open (c.opener);
        settle();

        // No message closes an overlay: only the overlay itself, or Escape.
        for (int id : { 666, 42, -1 })
            panel->postCommandMessage (id);

        // There is no event to wait for when nothing should happen, so the loop runs for a fixed
        // time.
        pumpFor (200);
        ASSERT_NE (overlay(), nullptr) << "a command message closed the overlay";

        if (c.done)
            PanelTestUtils::findChild<juce::Button> (*about(), "new button")->triggerClick();
        else
            EXPECT_TRUE (panel->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));

        ASSERT_TRUE (pumpUntil ([this]
            { return overlay() == nullptr; }));
        flushEvents();
        // Closing without a choice sends no command and reads no recalls, unlike closing through a
        // page button.
        EXPECT_TRUE (commandFrames().empty());
        EXPECT_TRUE (recallQueries().empty());
    }
}

TEST_F (Overlays, AChoiceFromAPickerClosedSinceIsNeverApplied)
{
    open ("page button");
    settle();

    // A page chosen, then Escape and P before the choice is taken up.
    pickerButton (5)->triggerClick();
    EXPECT_TRUE (panel->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    quickClick (button ("page button"));
    auto* second = picker();
    ASSERT_NE (second, nullptr);

    // Gives the old choice time to arrive. If it were applied, a pageSet frame for page 4 would be
    // among the events.
    pumpFor (300);
    flushEvents();
    EXPECT_TRUE (framesOf ("pageSet").empty()) << "the closed picker's choice went out";
    EXPECT_EQ (picker(), second) << "the new picker closed";
}

TEST_F (Overlays, AboutViewOpensFreshEachTime)
{
    open ("info button");
    ASSERT_NE (about(), nullptr);
    EXPECT_EQ (overlay()->getBounds(), panel->getLocalBounds());
    // A SafePointer turns null when its component is destroyed. A raw pointer could not tell, as a
    // later overlay may reuse the address.
    juce::Component::SafePointer<juce::Component> first (overlay());

    PanelTestUtils::findChild<juce::Button> (*about(), "new button")->triggerClick();
    ASSERT_TRUE (pumpUntil ([this]
        { return overlay() == nullptr; }));
    EXPECT_EQ (first.getComponent(), nullptr); // deleted, not just hidden

    open ("info button");
    EXPECT_NE (about(), nullptr);
}

TEST_F (Overlays, PressesAndClosingsAcrossAnOverlayLeaveThePanelWhole)
{
    struct Case
    {
        const char* what;
        // Run inside the loop below, not while the table is built, so each case meets the panel as
        // the case before left it.
        std::function<void()> steps;
        std::vector<WireFrames::Bytes> frames; // sent by the steps, in order
        bool pickerOpenAfter;
    };

    const Case cases[] = {
        { "mouse down on tile 1, P, the mouse moved away and let go, Escape, 1", [this]
            {
                auto& tile = button ("recall button 1");
                {
                    MouseButtonHeld held;
                    // Called through Component, where mouseDown() is public; Button overrides it
                    // as protected.
                    static_cast<juce::Component&> (tile).mouseDown (mouseEventOn (tile, juce::ModifierKeys::leftButtonModifier));
                    pressKey (juce::KeyPress ('p'));
                    EXPECT_NE (picker(), nullptr) << "P opened no picker";
                    tile.setState (juce::Button::buttonNormal); // moved away: the release brings no click
                }
                pressKey (juce::KeyPress (juce::KeyPress::escapeKey));
                // Key 1 works the same tile, so the second recall frame shows that it still
                // answers after an overlay covered it in the middle of a press.
                pressKey (juce::KeyPress ('1'));
            },
            { ButtonFrames::recall (0), ButtonFrames::recall (0) },
            false },
        { "Done in the About view, then Escape and the page picker before the Done is taken up", [this]
            {
                open ("info button");
                quickClick (*PanelTestUtils::findChild<juce::Button> (*about(), "new button"));
                EXPECT_TRUE (panel->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
                // The Done click is still queued for a view that Escape has closed; it must not
                // close the picker that took its place.
                quickClick (button ("page button"));
                EXPECT_NE (picker(), nullptr) << "the page button opened no picker";
                pumpFor (300);
            },
            {},
            true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        settle();
        c.steps();
        drainMessages();
        flushEvents();
        EXPECT_EQ (commandFrames(), c.frames);
        EXPECT_EQ (picker() != nullptr, c.pickerOpenAfter);

        // The cases share one panel, so an overlay left open would block the opener of the next
        // case.
        if (overlay() != nullptr)
            pressKey (juce::KeyPress (juce::KeyPress::escapeKey));
    }
}
