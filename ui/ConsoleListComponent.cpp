#include "ConsoleListComponent.h"

namespace
{
const auto shadeColour = juce::Colour (0x50000000);
const auto boxColour = juce::Colour (0xf0202428);
const auto entryColour = juce::Colours::blue;
const auto connectedColour = juce::Colours::lightblue;
const auto silentColour = juce::Colour (0xff404448);

constexpr int margin = 8;
constexpr int titleHeight = 30;
constexpr int tallestRow = 36;
constexpr int widestBox = 420;
} // namespace

ConsoleListComponent::ConsoleListComponent (ConsoleMirror& mirrorToShow)
    : mirror (mirrorToShow)
{
    setName (componentName);
    setWantsKeyboardFocus (true); // takes the keyboard while open, so no key reaches a button under it

    anyButton.reset (makeButton (anyConsoleName));
    anyButton->onClick = [this]
    { choose (std::nullopt); };
    addAndMakeVisible (anyButton.get());

    closeButton.reset (makeButton (closeName));
    closeButton->setButtonText ("Close (Escape)");
    closeButton->onClick = [this]
    {
        juce::MessageManager::callAsync ([list = juce::Component::SafePointer<ConsoleListComponent> (this)]
            {
                if (list != nullptr && list->onDone)
                    list->onDone(); });
    };
    addAndMakeVisible (closeButton.get());

    entryView.setViewedComponent (&entryHolder, false);
    entryView.setScrollBarsShown (true, false);
    entryView.setWantsKeyboardFocus (false);
    addAndMakeVisible (entryView);
    entryView.setColour (juce::ScrollBar::thumbColourId, juce::Colours::lightgrey);

    countLabel = std::make_unique<juce::Label> ("count text", juce::String());
    countLabel->setColour (juce::Label::textColourId, juce::Colours::white);
    countLabel->setJustificationType (juce::Justification::centredLeft);
    addChildComponent (countLabel.get());

    emptyLabel = std::make_unique<juce::Label> ("empty text", juce::String());
    emptyLabel->setColour (juce::Label::textColourId, juce::Colours::white);
    emptyLabel->setJustificationType (juce::Justification::centredLeft);
    emptyLabel->setMinimumHorizontalScale (1.0f);
    addChildComponent (emptyLabel.get());

    refresh();
    startTimer (refreshMs);
}

ConsoleListComponent::~ConsoleListComponent() = default;

juce::TextButton* ConsoleListComponent::makeButton (const juce::String& name)
{
    auto* button = new juce::TextButton (name);
    button->setWantsKeyboardFocus (false);
    button->setConnectedEdges (0);
    button->setColour (juce::TextButton::buttonColourId, entryColour);
    button->setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    return button;
}

void ConsoleListComponent::timerCallback()
{
    refresh();
}

void ConsoleListComponent::refresh()
{
    const auto nowPolled = mirror.getPolledAddresses();
    const bool changed = rows.update (mirror.getConsoles(), mirror.getConnectedConsole(), mirror.getChosenConsole());

    if (! changed && nowPolled == polled && entryButtons.size() == (int) rows.getRows().size())
        return;

    polled = nowPolled;
    rebuildButtons();
}

void ConsoleListComponent::rebuildButtons()
{
    entryButtons.clear();

    for (const auto& row : rows.getRows())
    {
        auto* button = makeButton ("console " + juce::String (row.number));
        entryButtons.add (button);

        juce::String text;
        text << juce::String (row.number) << ".  " << row.console.describe();

        if (row.connected)
        {
            text << "  (connected)";
            button->setColour (juce::TextButton::buttonColourId, connectedColour);
            button->setColour (juce::TextButton::textColourOffId, juce::Colours::black);
        }
        else if (! row.answering)
        {
            text << "  (not answering)";
            button->setColour (juce::TextButton::buttonColourId, silentColour);
            button->setColour (juce::TextButton::textColourOffId, juce::Colours::grey);
        }

        button->setButtonText (text);
        button->setTitle (text);
        button->onClick = [this, console = row.console]
        { choose (console); };
        entryHolder.addAndMakeVisible (button);
    }

    juce::String anyText ("0.  Any console");

    if (! mirror.getChosenConsole().has_value())
        anyText << "  (in use)";

    anyButton->setButtonText (anyText);
    anyButton->setTitle (anyText);
    anyButton->setTooltip ("Connect to the first console that answers");

    countLabel->setText (getCountText(), juce::dontSendNotification);
    countLabel->setVisible (countLabel->getText().isNotEmpty());
    emptyLabel->setText (getEmptyText(), juce::dontSendNotification);
    emptyLabel->setVisible (rows.getRows().empty());

    // The rows stay where the operator scrolled them.
    const auto scrolledTo = entryView.getViewPosition();
    const bool scrolledBefore = connectedInView;
    resized();

    if (scrolledBefore)
        entryView.setViewPosition (scrolledTo);

    repaint();
}

juce::String ConsoleListComponent::getCountText() const
{
    return rows.describeCount();
}

juce::String ConsoleListComponent::getEmptyText() const
{
    if (! rows.getRows().empty())
        return {};

    juce::StringArray addresses;

    for (const auto& address : polled)
        addresses.add (address.toString());

    juce::String text ("No console has answered yet.\n");

    if (addresses.isEmpty())
        text << "No network interface to poll from.\n";
    else
        text << "Polled from " << addresses.joinIntoString (", ") << ".\n";

    text << "For a console on another subnet, start Corvel with --console HOST.";
    return text;
}

void ConsoleListComponent::choose (std::optional<ConsoleRoster::Console> console)
{
    // Like the page picker: two quick choices make two calls, and the owner
    // has closed the list before the second arrives.
    juce::MessageManager::callAsync ([list = juce::Component::SafePointer<ConsoleListComponent> (this), console]
        {
            if (list != nullptr && list->onConsoleChosen)
                list->onConsoleChosen (console); });
}

bool ConsoleListComponent::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();

    if (mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown())
        return false;

    // The typed character counts, so a layout that needs Shift for digits works too.
    auto c = key.getTextCharacter();

    if (c < '0' || c > '9')
        c = (juce::juce_wchar) key.getKeyCode();

    if (c == '0')
    {
        anyButton->triggerClick();
        return true;
    }

    if (c >= '1' && c <= '0' + maxShown)
    {
        if (auto* button = entryButtons[(int) (c - '1')])
            button->triggerClick();

        return true; // a digit without a console does nothing, but is not for the panel
    }

    return false;
}

int ConsoleListComponent::countRows (int consoles) noexcept
{
    constexpr int textRows = 3;
    return (consoles == 0 ? textRows : juce::jmin (consoles, maxShown) + (consoles > maxShown ? 1 : 0)) + 2;
}

int ConsoleListComponent::getRowHeight (int rows, int height) noexcept
{
    return juce::jlimit (12, tallestRow, (height - 4 * margin - titleHeight) / rows);
}

juce::Rectangle<int> ConsoleListComponent::getBoxBounds (int rows, int width, int height) noexcept
{
    const int boxWidth = juce::jmin (width - 2 * margin, widestBox);
    const int boxHeight = titleHeight + rows * getRowHeight (rows, height) + margin;
    return juce::Rectangle<int> (boxWidth, boxHeight).withCentre ({ width / 2, height / 2 });
}

juce::Rectangle<int> ConsoleListComponent::getRowBounds (int row, int rows, int width, int height) noexcept
{
    const auto box = getBoxBounds (rows, width, height);
    const int rowHeight = getRowHeight (rows, height);
    return { box.getX() + margin, box.getY() + titleHeight + row * rowHeight, box.getWidth() - 2 * margin, rowHeight };
}

void ConsoleListComponent::paint (juce::Graphics& g)
{
    const auto box = getBoxBounds (countRows ((int) rows.getRows().size()), getWidth(), getHeight());
    g.fillAll (shadeColour);
    g.setColour (boxColour);
    g.fillRoundedRectangle (box.toFloat(), 6.0f);

    g.setColour (juce::Colours::white);
    g.setFont (juce::Font ((float) titleHeight * 0.6f, juce::Font::bold));
    g.drawText ("Consoles", box.withHeight (titleHeight).reduced (margin, 0), juce::Justification::centredLeft, true);
}

void ConsoleListComponent::resized()
{
    const int consoles = (int) rows.getRows().size();
    const int rowCount = countRows (consoles);
    const auto rowAt = [&] (int row)
    { return getRowBounds (row, rowCount, getWidth(), getHeight()); };
    int row = 0;

    if (consoles == 0)
    {
        emptyLabel->setBounds (rowAt (0).getUnion (rowAt (rowCount - 3)));
        emptyLabel->setFont (juce::Font ((float) rowAt (0).getHeight() * 0.45f));
        row = rowCount - 2;
        entryView.setBounds ({});
    }
    else
    {
        // The entries in view take the rows of the first maxShown; the rest scroll.
        const int inView = juce::jmin (consoles, maxShown);
        const auto area = rowAt (0).getUnion (rowAt (inView - 1));
        const int rowHeight = rowAt (0).getHeight();
        const bool scrolls = consoles > maxShown;
        const int width = area.getWidth() - (scrolls ? entryView.getScrollBarThickness() : 0);

        entryView.setBounds (area);
        entryHolder.setSize (width, rowHeight * consoles);

        for (int i = 0; i < entryButtons.size(); ++i)
            entryButtons[i]->setBounds (juce::Rectangle<int> (0, i * rowHeight, width, rowHeight).reduced (0, 2));

        row = inView;

        if (scrolls)
        {
            countLabel->setBounds (rowAt (row++));
            countLabel->setFont (juce::Font ((float) rowHeight * 0.45f));
        }
    }

    anyButton->setBounds (rowAt (row++).reduced (0, 2));
    closeButton->setBounds (rowAt (row).reduced (0, 2));

    if (! connectedInView)
        scrollToConnected();
}

void ConsoleListComponent::scrollToConnected()
{
    // Not before the list has its place: there is no view to scroll yet.
    if (getWidth() <= 0 || getHeight() <= 0 || entryView.getWidth() <= 0)
        return;

    for (const auto& r : rows.getRows())
    {
        if (! r.connected)
            continue;

        if (auto* button = entryButtons[r.number - 1])
        {
            const auto row = button->getBounds().expanded (0, 2);

            if (! entryView.getViewArea().contains (row))
                entryView.setViewPosition (0, row.getBottom() - entryView.getMaximumVisibleHeight());

            connectedInView = true;
        }
    }
}
