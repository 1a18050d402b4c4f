#include "app/ContentComp.h"
#include "link/LpNet.h"
#include "ui/LivePanelComponent.h"
#include "ui/PagePickerComponent.h"

#include <gtest/gtest.h>

namespace
{
// A view that reports its own deletion.
class FlaggedView final : public juce::Component
{
public:
    // Holds a reference to the caller's flag and writes to it on destruction, so the flag must
    // outlive the view.
    explicit FlaggedView (bool& deletedFlag) : deleted (deletedFlag) {}
    ~FlaggedView() override { deleted = true; }

private:
    bool& deleted;
};

class ContentCompTest : public ::testing::Test
{
protected:
    // The views outlive the test body inside content, so their flags live here.
    bool firstDeleted = false;
    bool secondDeleted = false;
    LpNet net;
    ConsoleMirror mirror { net };
    ContentComp content { mirror };
};
} // namespace

TEST_F (ContentCompTest, StartsWithTheLivePanelFillingIt)
{
    ASSERT_EQ (content.getNumChildComponents(), 1);
    auto* panel = dynamic_cast<LivePanelComponent*> (content.getChildComponent (0));
    ASSERT_NE (panel, nullptr);
    EXPECT_TRUE (panel->isVisible());

    // The sizes grow and then shrink, so a panel that was laid out only once would fail.
    for (auto size : { juce::Point<int> (312, 446), juce::Point<int> (1016, 734), juce::Point<int> (100, 100) })
    {
        content.setSize (size.x, size.y);
        EXPECT_EQ (panel->getBounds(), content.getLocalBounds());
    }
}

TEST_F (ContentCompTest, NewViewReplacesAndDeletesTheOldOne)
{
    content.setSize (312, 446);
    // A SafePointer turns null when its component is deleted, which lets the check after
    // showView() see the deletion without touching freed memory.
    juce::Component::SafePointer<juce::Component> panel (content.getChildComponent (0));
    ASSERT_NE (panel, nullptr);

    auto* first = new FlaggedView (firstDeleted);
    // The view is passed as a raw pointer and content takes ownership, so no test deletes it.
    content.showView (first);

    EXPECT_EQ (panel, nullptr);
    ASSERT_EQ (content.getNumChildComponents(), 1);
    EXPECT_EQ (content.getChildComponent (0), first);
    EXPECT_TRUE (first->isVisible());
    EXPECT_EQ (first->getBounds(), juce::Rectangle<int> (0, 0, 312, 446));

    auto* second = new FlaggedView (secondDeleted);
    content.showView (second);

    EXPECT_TRUE (firstDeleted);
    EXPECT_FALSE (secondDeleted);
    ASSERT_EQ (content.getNumChildComponents(), 1);
    EXPECT_EQ (content.getChildComponent (0), second);
}

TEST_F (ContentCompTest, SameViewIsKeptAndLaidOutAgain)
{
    auto* view = new FlaggedView (firstDeleted);
    content.showView (view);

    // Knock it out of place and hide it: showing it again must restore both.
    view->setVisible (false);
    view->setBounds (5, 5, 10, 10);
    content.setSize (200, 300);
    // Repeated because setSize() may have laid the view out again; the view must be out of place
    // right before showView() for the last check to mean anything.
    view->setBounds (5, 5, 10, 10);

    content.showView (view);

    // Showing the same pointer again must not go down the replacing path, which would delete the
    // view and then show a dangling pointer.
    EXPECT_FALSE (firstDeleted);
    ASSERT_EQ (content.getNumChildComponents(), 1);
    EXPECT_EQ (content.getChildComponent (0), view);
    EXPECT_TRUE (view->isVisible());
    EXPECT_EQ (view->getBounds(), juce::Rectangle<int> (0, 0, 200, 300));
}

TEST (ContentCompLifetime, DeletesItsViewWithIt)
{
    LpNet net;
    ConsoleMirror mirror { net };
    bool deleted = false;

    {
        ContentComp content (mirror);
        content.showView (new FlaggedView (deleted));
        EXPECT_FALSE (deleted);
    }

    EXPECT_TRUE (deleted);
}

namespace
{
// A view that takes the keys it is handed when told to.
class KeyRecordingView final : public juce::Component
{
public:
    bool keyPressed (const juce::KeyPress& key) override
    {
        pressed.add (key);
        return takesKeys;
    }

    bool keyStateChanged (bool isKeyDown) override
    {
        // Records the change but returns false, so the test can see that content passes on the
        // view's refusal as well.
        changes.add (isKeyDown);
        return false;
    }

    bool takesKeys = true;
    juce::Array<juce::KeyPress> pressed;
    juce::Array<bool> changes;
};
} // namespace

TEST_F (ContentCompTest, KeysHandedToItGoToTheViewItShowsOnce)
{
    auto* view = new KeyRecordingView();
    content.showView (view);

    EXPECT_TRUE (content.keyPressed (juce::KeyPress ('t')));
    // The second press is refused by the view, so content must return false for it and yet have
    // delivered it.
    view->takesKeys = false;
    EXPECT_FALSE (content.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (content.keyStateChanged (false));

    // Exact arrays also catch a key delivered twice: two presses must give two entries, and one
    // state change one entry.
    EXPECT_EQ (view->pressed, (juce::Array<juce::KeyPress> { juce::KeyPress ('t'), juce::KeyPress (juce::KeyPress::escapeKey) }));
    EXPECT_EQ (view->changes, juce::Array<bool> { false });
}

TEST_F (ContentCompTest, KeysHandedToItReachTheLivePanel)
{
    // The window hands its keys on: P opens the panel's page picker (on the
    // page button's click, from the message loop), Escape closes it.
    auto* panel = dynamic_cast<LivePanelComponent*> (content.getChildComponent (0));
    ASSERT_NE (panel, nullptr);

    // Looks for the picker by component name among the panel's direct children, so it is evaluated
    // anew on each pass of the wait.
    auto pickerOpen = [panel]
    {
        for (auto* child : panel->getChildren())
            if (child->getName() == PagePickerComponent::componentName)
                return true;

        return false;
    };

    EXPECT_TRUE (content.keyPressed (juce::KeyPress ('p')));
    content.keyStateChanged (false);

    const auto deadline = juce::Time::getMillisecondCounter() + 15000;

    // Runs the message loop in 20 ms slices, because the click that opens the picker arrives as a
    // message; sleeping instead would keep it from being handled. The deadline ends the wait after
    // 15 seconds if it fails to open.
    while (! pickerOpen() && juce::Time::getMillisecondCounter() < deadline)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    EXPECT_TRUE (pickerOpen());
    EXPECT_TRUE (content.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    // Closing needs no wait: the picker must be gone by the time keyPressed() returns.
    EXPECT_FALSE (pickerOpen());
    EXPECT_FALSE (content.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey))) << "Escape with nothing open is no one's";
}
