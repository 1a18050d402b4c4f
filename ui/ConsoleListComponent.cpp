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

    emptyLabel = std::make_unique<juce::Label> ("empty text", juce::String());
    emptyLabel->setColour (juce::Label::textColourId, juce::Colours::white);
    emptyLabel->setJustificationType (juce::Justification::centredLeft);
    emptyLabel->setMinimumHorizontalScale (1.0f);
    addChildComponent (emptyLabel.get());

    refresh();
    startTimer (refreshMs);
}

ConsoleListComponent::~ConsoleListComponent() = default;

// The caller takes ownership: a unique_ptr for the two fixed buttons, the OwnedArray for the
// entries.
juce::TextButton* ConsoleListComponent::makeButton (const juce::String& name)
{
    auto* button = new juce::TextButton (name);
    // A click must not move the keyboard focus from the list to the button.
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
    auto consoles = mirror.getConsoles();

    if ((int) consoles.size() > maxShown)
        consoles.resize ((size_t) maxShown);

    const auto nowConnected = mirror.getSnapshot().console;
    const auto nowChosen = mirror.getChosenConsole();
    const auto nowPolled = mirror.getPolledAddresses();

    auto same = consoles.size() == shown.size() && nowConnected == connected && nowChosen == chosen && nowPolled == polled;

    for (size_t i = 0; same && i < consoles.size(); ++i)
        same = consoles[i].console == shown[i].console && consoles[i].answering == shown[i].answering;

    if (same)
        return;

    shown = std::move (consoles);
    connected = nowConnected;
    chosen = nowChosen;
    polled = nowPolled;
    rebuildButtons();
}

void ConsoleListComponent::rebuildButtons()
{
    // Deleting a button also removes it from this component.
    entryButtons.clear();

    for (size_t i = 0; i < shown.size(); ++i)
    {
        const auto& entry = shown[i];
        const auto described = entry.console.describe();
        auto* button = makeButton ("console " + juce::String (i + 1));
        entryButtons.add (button);

        juce::String text;
        text << juce::String (i + 1) << ".  " << described;

        // Tested before the answering flag, so a connected console that has fallen silent is still
        // marked as connected.
        if (described == connected)
        {
            text << "  (connected)";
            button->setColour (juce::TextButton::buttonColourId, connectedColour);
            button->setColour (juce::TextButton::textColourOffId, juce::Colours::black);
        }
        else if (! entry.answering)
        {
            text << "  (not answering)";
            button->setColour (juce::TextButton::buttonColourId, silentColour);
            button->setColour (juce::TextButton::textColourOffId, juce::Colours::grey);
        }

        button->setButtonText (text);
        button->setTitle (text);
        // The lambda keeps its own copy of the console, because shown is replaced by a later
        // refresh.
        button->onClick = [this, console = entry.console]
        { choose (console); };
        addAndMakeVisible (button);
    }

    juce::String anyText ("0.  Any console");

    if (! chosen.has_value())
        anyText << "  (in use)";

    anyButton->setButtonText (anyText);
    anyButton->setTitle (anyText);
    anyButton->setTooltip ("Connect to the first console that answers");

    emptyLabel->setText (getEmptyText(), juce::dontSendNotification);
    emptyLabel->setVisible (shown.empty());
    // The component's size has not changed, but the row count may have, which moves the buttons
    // and the painted box.
    resized();
    repaint();
}

juce::String ConsoleListComponent::getEmptyText() const
{
    if (! shown.empty())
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

// The posted call holds a copy of console, so it does not depend on the entry or button it came
// from.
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

    // False passes the key on to the parent, so shortcuts with these modifiers are not taken for
    // digits.
    if (mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown())
        return false;

    // The typed character counts, so a layout that needs Shift for digits works too.
    auto c = key.getTextCharacter();

    // If the typed character is no digit, the key code gets a second chance.
    if (c < '0' || c > '9')
        c = (juce::juce_wchar) key.getKeyCode();

    if (c == '0')
    {
        anyButton->triggerClick();
        return true;
    }

    if (c >= '1' && c <= '9')
    {
        // Key 3 asks for index 2; with two consoles the OwnedArray returns nullptr for it.
        if (auto* button = entryButtons[(int) (c - '1')])
            button->triggerClick();

        return true; // a digit without a console does nothing, but is not for the panel
    }

    return false;
}

// No consoles give 3 + 2 = 5 rows, four give 6, and twelve are capped at nine and give 11.
int ConsoleListComponent::countRows (int consoles) noexcept
{
    constexpr int textRows = 3;
    return (consoles == 0 ? textRows : juce::jmin (consoles, maxShown)) + 2;
}

// At height 240 with 11 rows, (240 - 32 - 30) / 11 gives 16. At height 480 the same rows would get
// 38 and are held to 36. Below 12 the rows stop shrinking, so in a very low component the box can
// be taller than the component. rows must not be zero.
int ConsoleListComponent::getRowHeight (int rows, int height) noexcept
{
    return juce::jlimit (12, tallestRow, (height - 4 * margin - titleHeight) / rows);
}

// At 320 x 480 with 5 rows the box is 304 wide and 30 + 5 * 36 + 8 = 218 high, with its top left
// corner at 8, 131.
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
    const auto box = getBoxBounds (countRows ((int) shown.size()), getWidth(), getHeight());
    g.fillAll (shadeColour);
    g.setColour (boxColour);
    g.fillRoundedRectangle (box.toFloat(), 6.0f);

    g.setColour (juce::Colours::white);
    g.setFont (juce::Font ((float) titleHeight * 0.6f, juce::Font::bold));
    g.drawText ("Consoles", box.withHeight (titleHeight).reduced (margin, 0), juce::Justification::centredLeft, true);
}

void ConsoleListComponent::resized()
{
    const int rows = countRows ((int) shown.size());
    const auto rowAt = [&] (int row)
    { return getRowBounds (row, rows, getWidth(), getHeight()); };
    int row = 0;

    if (shown.empty())
    {
        // Of the five rows an empty list has, the text takes rows 0 to 2, leaving 3 for "Any
        // console" and 4 for "Close".
        emptyLabel->setBounds (rowAt (0).getUnion (rowAt (rows - 3)));
        emptyLabel->setFont (juce::Font ((float) rowAt (0).getHeight() * 0.45f));
        row = rows - 2;
    }

    for (auto* button : entryButtons)
        button->setBounds (rowAt (row++).reduced (0, 2));

    anyButton->setBounds (rowAt (row++).reduced (0, 2));
    closeButton->setBounds (rowAt (row).reduced (0, 2));
}
